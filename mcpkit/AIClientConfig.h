#pragma once
// The AI clients' configuration files: registering tavlo-mcp with Claude Desktop
// ("mcpServers" / "tavlo" in claude_desktop_config.json) and allowing its tools
// in Claude Code (~/.claude/settings.json, "permissions" / "allow"). Claude
// Code's own registry (~/.claude.json) is only read.
//
// The transforms are pure: current bytes (nothing when there is no file) in,
// new bytes out, or nothing to leave the file exactly as it is. They edit
// through JSONText, so the rest of the user's file keeps its bytes. A file that
// does not read as expected is never changed: the transform throws FormatError
// with a sentence for the user. AIClientConfig::update does the reading, the
// one-time backup and the atomic write around a transform.

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/JSONText.h"

namespace tavlo {

namespace AIClientConfig {

// The key under "mcpServers" in both clients' registries, and the server name
// given to `claude mcp add` and `claude mcp remove`.
inline constexpr std::string_view serverName = "tavlo";
// Appended to a configuration file's path to name its backup copy.
inline constexpr std::string_view backupSuffix = ".tavlo-backup";

// A configuration file that Tavlo will not change; `message` is a whole
// sentence for the user (it never quotes the file's content).
struct FormatError : std::exception {
  explicit FormatError(std::string message) : message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }
  friend bool operator==(const FormatError& a, const FormatError& b) { return a.message == b.message; }

  std::string message;
};

// The largest configuration file read; Claude Code's registry keeps its
// project history inside and grows to megabytes.
inline constexpr std::size_t maxFileBytes = 64u << 20;

using Bytes = std::optional<std::string>;
// Current bytes in; new bytes, or nothing to leave the file alone. Throws FormatError.
using Transform = std::function<Bytes(const Bytes&)>;

// The helper installed beside an application executable: <root>/libexec/tavlo/tavlo-mcp
// for <root>/bin/<program> (symbolic links resolved first), the path written into
// the clients' configurations; nothing unless an executable file is there.
std::optional<std::string> helperExecutablePath(const std::string& appExecutable);

// The string at "mcpServers" -> "tavlo" -> "command", or nothing for any other
// shape or text that is not JSON. Never throws.
std::optional<std::string> command(const Bytes& bytes);

// The document to edit: nothing for no bytes or whitespace only; FormatError
// with `invalidMessage` unless the bytes are valid JSON with an object at the top.
std::optional<JSONText> document(const Bytes& bytes, std::string_view invalidMessage);

// Runs `transform` on the file at `path` (symbolic links followed: the target is
// read and rewritten, the link stays) and writes its result. Before the first
// change of an existing file its bytes are kept at `path` + ".tavlo-backup"
// (never replaced later, same permission bits). The file's folder is created
// when missing; the write is atomic and keeps the file's permission bits (a new
// file gets 0600). True when the file was written.
// Throws the transform's FormatError, or std::filesystem::filesystem_error when
// the file exists but cannot be read (also when it is not a regular file, such
// as a named pipe or a device, or is larger than maxFileBytes), the backup cannot be made, the file was
// changed by another program meanwhile, or the write fails; nothing is written then.
bool update(const std::string& path, const Transform& transform);

}  // namespace AIClientConfig

namespace ClaudeCodeConfig {

// The "permissions" / "allow" entry that lets every tool of the server run
// without asking.
inline constexpr std::string_view allowRule = "mcp__tavlo";

// <home>/.claude/settings.json: the file whose allow list is edited.
std::string settingsPath(std::string_view home);
// <home>/.claude.json: Claude Code's registry, read only.
std::string registryPath(std::string_view home);

// True when the settings hold the allow rule. Never throws.
bool allows(const AIClientConfig::Bytes& bytes);
// Transforms that add the allow rule, or remove every copy of it.
AIClientConfig::Bytes allowing(const AIClientConfig::Bytes& bytes);
AIClientConfig::Bytes disallowing(const AIClientConfig::Bytes& bytes);

// The text the user hands to Claude Code so that it connects Tavlo itself. The
// command in it quotes the helper's path for the POSIX shell (single quotes).
std::string setupPrompt(std::string_view helper);

}  // namespace ClaudeCodeConfig

namespace ClaudeDesktopConfig {

inline constexpr std::string_view bundleIdentifier = "com.anthropic.claudefordesktop";

// <home>/.config/Claude/claude_desktop_config.json.
std::string path(std::string_view home);
// The same below $XDG_CONFIG_HOME when it is set to an absolute path (else below
// the real home's .config).
std::string path();

// Transforms that register the helper under "mcpServers" / "tavlo" (changing
// only the command string of an existing entry), or remove that entry.
AIClientConfig::Bytes connecting(std::string_view helper, const AIClientConfig::Bytes& bytes);
AIClientConfig::Bytes disconnecting(const AIClientConfig::Bytes& bytes);

}  // namespace ClaudeDesktopConfig

}  // namespace tavlo
