#pragma once
// Replacing a user's file without ever putting it at risk: the new bytes go to
// a new temporary file in the target's folder (created exclusively, with the
// target's permission bits), are flushed to disk, read back and verified, and
// only then renamed over the target; the folder is flushed last. The target
// itself is never opened for writing, and a file the user may not write (or
// marked read-only) is refused. A symbolic link at the target is followed
// so that the file it names is replaced and the link stays a link. On every
// failure the temporary file is removed and the target keeps its bytes.

#include <functional>
#include <string>
#include <string_view>

namespace tavlo::SafeReplace {

// The steps a replacement takes, for fault injection in tests.
enum class Step { createTemporary, write, flush, readBack, verify, rename };

// Called before each step (for write: after half the bytes); a throw fails the step.
using FaultHook = std::function<void(Step)>;

// Checks the bytes read back from the temporary file; throws to refuse them.
using Verify = std::function<void(std::string_view readBack)>;

// The file a write to `path` lands in: symbolic links followed, also when the
// file itself does not exist yet.
std::string resolvedTarget(const std::string& path);

// The name prefix of the temporary files beside a target: "." + its name + this.
inline constexpr std::string_view temporaryTail = ".tavlo-save-";

// Replaces (or creates) the file. Throws std::filesystem::filesystem_error for
// file failures, and whatever `verify` throws.
void replace(const std::string& path, std::string_view bytes, const Verify& verify,
             const FaultHook& faults = nullptr);

}  // namespace tavlo::SafeReplace
