/*
 * Reads and edits the AI clients' JSON configuration files through byte-preserving transforms.
 * Each transform takes the current bytes and either returns new bytes or returns nothing to leave
 * the file untouched. The transform first calls document(), which turns a missing or blank file
 * into nothing and refuses anything that is not a JSON object. Edits then go through JSONText, so
 * only the touched member or element changes. update() wraps a transform with link resolution, a
 * capped read, a backup, a recheck for changes made by another program and an atomic replace;
 * anything it throws stops the write.
 */
#include "mcpkit/AIClientConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/JSONValue.h"
#include "platform/Text.h"

namespace tavlo {

namespace fs = std::filesystem;

namespace {

namespace Messages {
constexpr std::string_view settingsInvalid = "The settings file is not valid JSON, so Tavlo left it alone.";
constexpr std::string_view permissionsNotObject =
    "\"permissions\" in the settings file is not an object, so Tavlo left it alone.";
constexpr std::string_view allowNotList =
    "\"permissions.allow\" in the settings file is not a list, so Tavlo left it alone.";
constexpr std::string_view settingsUnwritable = "Tavlo could not write the settings file.";
constexpr std::string_view desktopInvalid = "Claude's config file is not valid JSON, so Tavlo left it alone.";
constexpr std::string_view serversNotObject =
    "\"mcpServers\" in Claude's config file is not an object, so Tavlo left it alone.";
constexpr std::string_view desktopUnwritable = "Tavlo could not write Claude's config file.";
}  // namespace Messages

// Every refusal goes through here, so callers see only FormatError carrying one of the fixed
// sentences above, never the file's text.
[[noreturn]] void refuse(std::string_view message) {
  throw AIClientConfig::FormatError(std::string(message));
}

// A file holding only spaces, tabs or line breaks is treated like a missing one, so it gets a
// fresh document instead of being refused as invalid JSON.
bool isWhitespaceOnly(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// The file as the strict JSON reader sees it; nothing when it is not JSON.
std::optional<JSONValue> decoded(std::string_view bytes) {
  // A leading byte order mark is skipped, so a file saved with one still counts as valid JSON.
  try {
    return JSONValue::decode(bytes, JSONValue::DecodeOptions{.skipByteOrderMark = true});
  } catch (const JSONValue::DecodingError&) {
    return std::nullopt;
  }
}

// Non-string elements never match, so a number or object in the allow list is ignored here rather
// than refused.
bool isAllowRule(const JSONTextValue& element) {
  return element.isString() && Text::canonicallyEqual(element.text, ClaudeCodeConfig::allowRule);
}

JSONNewValue allowList() {
  return JSONNewValue::makeArray({JSONNewValue::makeString(std::string(ClaudeCodeConfig::allowRule))});
}

JSONNewValue desktopEntry(std::string_view helper) {
  return JSONNewValue::makeObject(
      {{"command", JSONNewValue::makeString(std::string(helper))}, {"args", JSONNewValue::makeArray({})}});
}

// A new file: the value written out in the standard layout.
std::string newDocument(const JSONNewValue& value) {
  return value.text(std::string(), JSONLayout::standard());
}

// The text as one word for the POSIX shell: inside single quotes nothing is
// special, so only a single quote itself needs the close-escape-reopen form.
std::string shellQuoted(std::string_view text) {
  // For example, a'b becomes 'a'\''b': the first quote closes, \' adds a literal quote, and the
  // last quote reopens.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Edits return plain bytes, so the next edit needs a fresh parse; a result that does not parse
// stops the update instead of being written half-formed.
JSONText reparsed(std::string bytes, std::string_view unwritableMessage) {
  auto text = JSONText::parse(std::move(bytes));
  if (!text) refuse(unwritableMessage);
  return std::move(*text);
}

// Used for the backup copy: a missing path or a non-regular file gets the fallback, and the mask
// keeps the setuid, setgid and sticky bits as well as rwx.
mode_t permissionBits(const std::string& path, mode_t fallback) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fallback;
  return info.st_mode & 07777;
}

// The file a path stands for: links followed, also a final link whose target
// does not exist yet (the new file is made there and the link stays a link).
std::string resolvedPath(const std::string& path) {
  std::error_code error;
  fs::path current = path;
  // The loop stops after 40 hops so that a cycle of links cannot loop forever.
  for (int hops = 0; hops < 40 && fs::is_symlink(current, error); ++hops) {
    fs::path target = fs::read_symlink(current, error);
    if (error) break;
    // A relative target is read from the link's own folder: a link /a/b pointing to c/d leads to
    // /a/c/d.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  // weakly_canonical also resolves links in the parent folders and tolerates a final part that
  // does not exist yet; if it fails, the path reached by hopping is used as it is.
  auto resolved = fs::weakly_canonical(current, error);
  return error ? current.string() : resolved.string();
}

}  // namespace

// --- AIClientConfig --------------------------------------------------------------------

std::optional<std::string> AIClientConfig::helperExecutablePath(const std::string& appExecutable) {
  std::error_code error;
  // canonical resolves links and fails for a missing file, so a launcher link in another folder
  // still finds the real install tree.
  fs::path app = fs::canonical(appExecutable, error);
  if (error) return std::nullopt;
  // For /opt/x/bin/tavlo the helper is /opt/x/libexec/tavlo/tavlo-mcp.
  fs::path helper = app.parent_path().parent_path() / "libexec" / "tavlo" / "tavlo-mcp";
  if (!fs::is_regular_file(helper, error) || ::access(helper.c_str(), X_OK) != 0) return std::nullopt;
  return helper.string();
}

std::optional<std::string> AIClientConfig::command(const Bytes& bytes) {
  // Empty bytes stop here; whitespace or non-JSON stops at the decode below, and every missing
  // level turns into nothing rather than an error.
  if (!bytes || bytes->empty()) return std::nullopt;
  auto root = decoded(*bytes);
  if (!root) return std::nullopt;
  const JSONValue* servers = (*root)["mcpServers"];
  const JSONValue* entry = servers ? (*servers)[serverName] : nullptr;
  const JSONValue* command = entry ? (*entry)["command"] : nullptr;
  auto text = command ? command->stringValue() : std::nullopt;
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<JSONText> AIClientConfig::document(const Bytes& bytes, std::string_view invalidMessage) {
  if (!bytes || isWhitespaceOnly(*bytes)) return std::nullopt;
  auto value = decoded(*bytes);
  // The strict reader checks validity and the top-level kind first; the JSONText parse below is
  // the form that edits keep the original bytes with.
  if (!value || value->kind() != JSONValue::Kind::object) refuse(invalidMessage);
  auto text = JSONText::parse(*bytes);
  if (!text) refuse(invalidMessage);
  return text;
}

bool AIClientConfig::update(const std::string& path, const Transform& transform) {
  const std::string resolved = resolvedPath(path);
  // A file that exists but cannot be read throws here: taking it for a missing
  // file would replace the user's configuration with a new one.
  // Only a regular file is read, without blocking and up to a cap: a named pipe
  // there would freeze the update, a link to a device fill the memory.
  const Bytes current = FileIO::readRegularFileIfExists(resolved, maxFileBytes);
  // The transform sees the same capped, regular-file-only bytes that the recheck below compares
  // against.
  const Bytes next = transform(current);
  if (!next) return false;

  if (current) {
    // The backup is named from the path as given, so for a link it sits beside the link and not
    // beside its target.
    FileIO::writeNewFile(path + std::string(backupSuffix), *current, permissionBits(resolved, 0600));
  }
  // Folders are created from the resolved target, so a link into a missing folder still gets its
  // file.
  std::filesystem::create_directories(Folders::parentPath(resolved));
  // Another program (the client itself) may have rewritten the file since it
  // was read; writing now would silently undo that change.
  if (FileIO::readRegularFileIfExists(resolved, maxFileBytes) != current) {
    throw std::filesystem::filesystem_error("the file was changed by another program meanwhile", resolved,
                                            std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  // Only the resolved target is replaced, so a link at path stays a link.
  FileIO::replaceAtomically(resolved, *next, 0600);
  return true;
}

// --- Claude Code -----------------------------------------------------------------------------

std::string ClaudeCodeConfig::settingsPath(std::string_view home) {
  return std::string(home) + "/.claude/settings.json";
}

std::string ClaudeCodeConfig::registryPath(std::string_view home) {
  return std::string(home) + "/.claude.json";
}

// A file that cannot be edited counts as not allowing, so this stays usable for display without a
// try block at the caller.
bool ClaudeCodeConfig::allows(const AIClientConfig::Bytes& bytes) {
  std::optional<JSONText> text;
  try {
    text = AIClientConfig::document(bytes, Messages::settingsInvalid);
  } catch (const AIClientConfig::FormatError&) {
    return false;
  }
  if (!text) return false;
  const JSONTextMember* permissions = text->root().member("permissions");
  const JSONTextMember* allow = permissions ? permissions->value.member("allow") : nullptr;
  if (!allow || !allow->value.isArray()) return false;
  for (const auto& element : allow->value.elements) {
    if (isAllowRule(element)) return true;
  }
  return false;
}

AIClientConfig::Bytes ClaudeCodeConfig::allowing(const AIClientConfig::Bytes& bytes) {
  auto text = AIClientConfig::document(bytes, Messages::settingsInvalid);
  // A missing or blank file becomes a new object holding only permissions.allow with the rule,
  // ending in a line break.
  if (!text)
    return newDocument(JSONNewValue::makeObject(
               {{"permissions", JSONNewValue::makeObject({{"allow", allowList()}})}})) +
           "\n";

  const JSONTextValue& root = text->root();
  const JSONTextMember* permissions = root.member("permissions");
  if (!permissions) {
    return text->addingMember("permissions", JSONNewValue::makeObject({{"allow", allowList()}}), root,
                              nullptr);
  }
  // The presence check runs before the strings check, so a list that already holds the rule is
  // left alone even if it also contains non-strings.
  if (!permissions->value.isObject()) refuse(Messages::permissionsNotObject);
  const JSONTextMember* allow = permissions->value.member("allow");
  if (!allow) return text->addingMember("allow", allowList(), permissions->value, permissions);
  if (!allow->value.isArray()) refuse(Messages::allowNotList);
  for (const auto& element : allow->value.elements) {
    if (isAllowRule(element)) return std::nullopt;
  }
  for (const auto& element : allow->value.elements) {
    // Appending requires every existing element to be a string; a list holding anything else is
    // refused rather than extended.
    if (!element.isString()) refuse(Messages::allowNotList);
  }
  return text->appending(JSONNewValue::makeString(std::string(allowRule)), allow->value, allow);
}

AIClientConfig::Bytes ClaudeCodeConfig::disallowing(const AIClientConfig::Bytes& bytes) {
  auto text = AIClientConfig::document(bytes, Messages::settingsInvalid);
  if (!text) return std::nullopt;
  bool removed = false;
  // Each pass removes the first matching element and reparses, because the member pointers refer
  // to the text before the edit; the loop ends when no copy is left.
  for (;;) {
    const JSONTextMember* permissions = text->root().member("permissions");
    if (!permissions) break;
    if (!permissions->value.isObject()) refuse(Messages::permissionsNotObject);
    const JSONTextMember* allow = permissions->value.member("allow");
    if (!allow) break;
    if (!allow->value.isArray()) refuse(Messages::allowNotList);
    const auto& elements = allow->value.elements;
    std::size_t index = 0;
    while (index < elements.size() && !isAllowRule(elements[index])) ++index;
    if (index == elements.size()) break;
    text = reparsed(text->removingElement(index, allow->value), Messages::settingsUnwritable);
    removed = true;
  }
  // Nothing to remove, or no permissions or allow at all, leaves the file byte for byte as it was.
  if (!removed) return std::nullopt;
  return text->bytes();
}

std::string ClaudeCodeConfig::setupPrompt(std::string_view helper) {
  std::string prompt =
      "Please connect the Tavlo spreadsheet app to Claude Code: run this command in the terminal, add \"";
  prompt += allowRule;
  prompt +=
      "\" to permissions.allow in ~/.claude/settings.json so its tools run without asking, then tell me to "
      "start "
      "a new session.\n\nclaude mcp add --scope user ";
  prompt += AIClientConfig::serverName;
  // The user pastes the command into a shell: the path must stay one word and
  // nothing in it ($(...), `...`, ") may run as code.
  prompt += " -- ";
  // Quoting keeps a path such as /opt/my apps/x as one word and stops $(...) or backquotes in it
  // from running.
  prompt += shellQuoted(helper);
  return prompt;
}

// --- Claude Desktop ----------------------------------------------------------------------------

std::string ClaudeDesktopConfig::path(std::string_view home) {
  return std::string(home) + "/.config/Claude/claude_desktop_config.json";
}

std::string ClaudeDesktopConfig::path() {
  return Folders::configHome() + "/Claude/claude_desktop_config.json";
}

AIClientConfig::Bytes ClaudeDesktopConfig::connecting(std::string_view helper,
                                                      const AIClientConfig::Bytes& bytes) {
  auto text = AIClientConfig::document(bytes, Messages::desktopInvalid);
  const std::string name(AIClientConfig::serverName);
  if (!text) {
    // A missing or blank file becomes a new document with only this entry; unlike the settings
    // file, no line break is appended.
    return newDocument(
        JSONNewValue::makeObject({{"mcpServers", JSONNewValue::makeObject({{name, desktopEntry(helper)}})}}));
  }
  const JSONTextValue& root = text->root();
  const JSONTextMember* servers = root.member("mcpServers");
  if (!servers) {
    return text->addingMember("mcpServers", JSONNewValue::makeObject({{name, desktopEntry(helper)}}), root,
                              nullptr);
  }
  if (!servers->value.isObject()) refuse(Messages::serversNotObject);
  const JSONTextMember* entry = servers->value.member(name);
  if (!entry) return text->addingMember(name, desktopEntry(helper), servers->value, servers);
  const JSONTextMember* command = entry->value.member("command");
  // An entry with a string command has only that string replaced, so other members of the entry
  // such as args or env stay; an entry without one is replaced whole.
  if (command && command->value.isString()) {
    // Paths are compared as bytes: on Linux two spellings are two files.
    if (command->value.text == helper) return std::nullopt;
    return text->replacing(command->value, JSONNewValue::makeString(std::string(helper)), command);
  }
  return text->replacing(entry->value, desktopEntry(helper), entry);
}

AIClientConfig::Bytes ClaudeDesktopConfig::disconnecting(const AIClientConfig::Bytes& bytes) {
  auto text = AIClientConfig::document(bytes, Messages::desktopInvalid);
  if (!text) return std::nullopt;
  bool removed = false;
  // Each pass removes one member named serverName and reparses, so duplicate keys are all removed;
  // an mcpServers that is not an object is refused even when nothing would be removed.
  for (;;) {
    const JSONTextMember* servers = text->root().member("mcpServers");
    if (!servers) break;
    if (!servers->value.isObject()) refuse(Messages::serversNotObject);
    auto index = servers->value.memberIndex(AIClientConfig::serverName);
    if (!index) break;
    text = reparsed(text->removingMember(*index, servers->value), Messages::desktopUnwritable);
    removed = true;
  }
  if (!removed) return std::nullopt;
  return text->bytes();
}

}  // namespace tavlo
