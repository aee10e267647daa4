#pragma once
// Whole-file reading and crash-safe writing. A replaced file is either the old
// or the new bytes after a crash or power loss, never a mix; a file written "no
// clobber" never replaces one that is already there.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::FileIO {

// The whole file. Throws std::filesystem::filesystem_error on any failure.
std::string readFile(const std::string& path);
// The whole file, or nothing when no file is at `path` (ENOENT or ENOTDIR on the
// way). Every other failure (no permission, a folder, an I/O error) throws:
// callers must not take a file they cannot read for a missing one.
std::optional<std::string> readFileIfExists(const std::string& path);

// The whole file at `path` (symbolic links followed), only when it is a regular
// file of at most `maxBytes`: a named pipe, a device (a link to /dev/zero), a
// socket or a folder is refused at once, without blocking, and so is a larger
// file. Nothing when no file is at `path` (ENOENT or ENOTDIR on the way); every
// other failure throws std::filesystem::filesystem_error.
std::optional<std::string> readRegularFileIfExists(const std::string& path, std::size_t maxBytes);
// The same, but a missing file throws too.
std::string readRegularFile(const std::string& path, std::size_t maxBytes);

// Replaces (or creates) the file at `path` with `bytes`: written to a temporary
// file in the same folder, flushed to disk, given the old file's permission bits
// (or `newFileMode` when there was no file), renamed over the target, and the
// folder flushed. A symbolic link at `path` is replaced, not followed: resolve it
// first to write through it. Throws std::filesystem::filesystem_error; on failure
// the target is untouched and the temporary file removed.
void replaceAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode = 0600);

// Creates the file at `path` with `bytes` and permission bits `mode` unless
// something (a file, a link, a folder) is already there; true when written. The
// bytes are complete and on disk before the name appears. Throws
// std::filesystem::filesystem_error on other failures.
bool writeNewFile(const std::string& path, std::string_view bytes, mode_t mode);

// writeNewFile with the bytes of the file at `from`, copied without holding
// them in memory. Only a regular file is copied: anything else (a named pipe,
// a device) throws std::filesystem::filesystem_error without waiting on it.
bool copyToNewFile(const std::string& from, const std::string& path, mode_t mode);

// Creates a new file at `path` (never through a link, never over anything that
// is there) with `bytes` and permission bits `mode`, flushed to disk; false
// when no file could be made there (something is already at `path`, the
// folder takes no new files, the name is too long...). A failure to write the
// bytes throws std::filesystem::filesystem_error and leaves no file behind.
bool createExclusive(const std::string& path, std::string_view bytes, mode_t mode);

// Renames `from` to `to` unless something is at `to` (checked by the rename
// itself, so a file that appears meanwhile is never replaced); false then.
// Other failures throw std::filesystem::filesystem_error.
bool moveWithoutReplacing(const std::string& from, const std::string& to);

// Writes every byte to fd, retrying interrupted writes; throws filesystem_error naming path.
void writeAll(int fd, std::string_view bytes, const std::string& path);

}  // namespace tavlo::FileIO
