/*
 * Tests the config-file edits that register a helper command with an AI client and allow its
 * tools, and the routine that applies them to disk. Each transform takes a file's bytes, or
 * nothing when there is no file, and returns new bytes, nothing (meaning leave the file alone), or
 * throws FormatError; run and describe turn all three into one comparable string. The fixture
 * points HOME at a temporary folder so that update() can be driven on real files. Those tests
 * cover backups, modes, links, unreadable or odd paths, the size cap and a file changed during an
 * edit. The setup-prompt tests run the quoted command through /bin/sh.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <variant>

#include "mcpkit/AIClientConfig.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"

namespace tavlo::AIClientConfigTests {
namespace {

namespace fs = std::filesystem;
using AIClientConfig::Bytes;
using AIClientConfig::FormatError;

// The command path that every connecting case expects to find written into the entry.
const std::string helper = "/opt/tavlo/libexec/tavlo/tavlo-mcp";

// Refusal messages are compared word for word with FormatError::message, so a change of wording in
// the library must be copied here.
const std::string settingsInvalid = "The settings file is not valid JSON, so Tavlo left it alone.";
const std::string permissionsNotObject =
    "\"permissions\" in the settings file is not an object, so Tavlo left it alone.";
const std::string allowNotList =
    "\"permissions.allow\" in the settings file is not a list, so Tavlo left it alone.";
const std::string desktopInvalid = "Claude's config file is not valid JSON, so Tavlo left it alone.";
const std::string serversNotObject =
    "\"mcpServers\" in Claude's config file is not an object, so Tavlo left it alone.";

// What a transform gives: new bytes, nothing (leave the file alone), or a refusal.
struct Refused {
  std::string message;
};
using Outcome = std::variant<Bytes, Refused>;

// Turns a FormatError into a Refused value so a refusal can sit in a case table like any other
// result; any other exception escapes and fails the test.
Outcome run(const AIClientConfig::Transform& transform, const Bytes& before) {
  try {
    return transform(before);
  } catch (const FormatError& error) {
    return Refused{error.message};
  }
}

// Gives each outcome a distinct prefix, so new bytes that happen to be empty ("bytes: ") never
// compare equal to "unchanged". A mismatch also prints as readable text.
std::string describe(const Outcome& outcome) {
  if (auto* refused = std::get_if<Refused>(&outcome)) return "refused: " + refused->message;
  const Bytes& bytes = std::get<Bytes>(outcome);
  return bytes ? "bytes: " + *bytes : "unchanged";
}

// One row of a transform table: `before` is nothing for a missing file, and `name` labels the
// failure message.
struct TransformCase {
  const char* name;
  Bytes before;
  Outcome expected;
};

// Uses EXPECT rather than ASSERT, so every row is checked even after an earlier one fails.
void expectOutcomes(const AIClientConfig::Transform& transform, const std::vector<TransformCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(describe(run(transform, c.before)), describe(c.expected)) << c.name;
  }
}

// What connecting writes when there is no object to edit (no file, only whitespace, or {}):
// two-space indentation and an empty args list, with no final newline.
const std::string newDesktopFile = "{\n  \"mcpServers\": {\n    \"tavlo\": {\n      \"command\": \"" +
                                   helper + "\",\n      \"args\": []\n    }\n  }\n}";

// Edits follow the file's existing layout. In a multi-line file the entry is inserted with line
// breaks and a comma is added after the previous member. An entry with the same command gives
// "unchanged". A different command has only its string replaced, so args and env survive. With
// duplicate mcpServers keys, only the last one is edited.
TEST(ClaudeDesktopConfigTest, Connecting) {
  // The entry as it is laid out at the depth of a member of a multi-line mcpServers object.
  const std::string entryLines =
      "\"tavlo\": {\n      \"command\": \"" + helper + "\",\n      \"args\": []\n    }";
  // The entry as it is written when the surrounding object is on one line, or when a non-object
  // value is replaced.
  const std::string oneLineEntry = "{\"command\": \"" + helper + "\", \"args\": []}";
  expectOutcomes(
      [](const Bytes& b) { return ClaudeDesktopConfig::connecting(helper, b); },
      {
          {"no file", std::nullopt, Bytes(newDesktopFile)},
          {"whitespace only", Bytes(" \n\t\r\n"), Bytes(newDesktopFile)},
          {"empty object", Bytes("{}"), Bytes(newDesktopFile)},
          {"no servers yet", Bytes("{\n  \"globalShortcut\": \"\"\n}\n"),
           Bytes("{\n  \"globalShortcut\": \"\",\n  \"mcpServers\": {\n    " + entryLines + "\n  }\n}\n")},
          {"beside another server",
           Bytes("{\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\", \"env\": {\"TOKEN\": \"s\"}}\n "
                 " }\n}"),
           Bytes("{\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\", \"env\": {\"TOKEN\": "
                 "\"s\"}},\n    " +
                 entryLines + "\n  }\n}")},
          {"same command", Bytes("{\"mcpServers\": {\"tavlo\": {\"command\": \"" + helper + "\"}}}"),
           Bytes()},
          {"other command: only the string changes",
           Bytes("{\"mcpServers\": {\"tavlo\": {\"command\": \"/old\", \"args\": [\"-v\"], \"env\": {\"A\": "
                 "\"b\"}}}}"),
           Bytes("{\"mcpServers\": {\"tavlo\": {\"command\": \"" + helper +
                 "\", \"args\": [\"-v\"], \"env\": {\"A\": \"b\"}}}}")},
          {"entry not an object", Bytes("{\"mcpServers\": {\"tavlo\": \"x\"}}"),
           Bytes("{\"mcpServers\": {\"tavlo\": " + oneLineEntry + "}}")},
          {"command not a string", Bytes("{\"mcpServers\":{\"tavlo\":{\"command\":1}}}"),
           Bytes("{\"mcpServers\":{\"tavlo\":{\"command\":\"" + helper + "\",\"args\":[]}}}")},
          {"the last of two mcpServers", Bytes("{\"mcpServers\": {}, \"mcpServers\": {\"x\": 1}}"),
           Bytes("{\"mcpServers\": {}, \"mcpServers\": {\"x\": 1, \"tavlo\": " + oneLineEntry + "}}")},
          {"servers not an object", Bytes("{\"mcpServers\": []}"), Refused{serversNotObject}},
          {"top-level array", Bytes("[]"), Refused{desktopInvalid}},
          {"misspelt literal", Bytes("{\"a\": tru}"), Refused{desktopInvalid}},
          {"trailing comma", Bytes("{\"a\": 1,}"), Refused{desktopInvalid}},
          {"text after the object", Bytes("{} x"), Refused{desktopInvalid}},
      });
}

// Every key with the helper's name is removed, whatever its value, and the separating comma goes
// with it. Unlike connecting, an empty file is left alone, since there is nothing to remove.
TEST(ClaudeDesktopConfigTest, Disconnecting) {
  expectOutcomes(
      ClaudeDesktopConfig::disconnecting,
      {
          {"no file", std::nullopt, Bytes()},
          {"empty file", Bytes(""), Bytes()},
          {"no servers", Bytes("{\"a\": 1}"), Bytes()},
          {"not registered", Bytes("{\"mcpServers\": {\"other\": {}}}"), Bytes()},
          {"the last of several",
           Bytes("{\n  \"mcpServers\": {\n    \"a\": {},\n    \"tavlo\": {\"command\": \"/x\"}\n  }\n}"),
           Bytes("{\n  \"mcpServers\": {\n    \"a\": {}\n  }\n}")},
          {"the only one, whatever its value", Bytes("{\"mcpServers\": {\"tavlo\": 5}}"),
           Bytes("{\"mcpServers\": {}}")},
          {"every copy", Bytes("{\"mcpServers\": {\"tavlo\": 1, \"b\": 2, \"tavlo\": 3}}"),
           Bytes("{\"mcpServers\": {\"b\": 2}}")},
          {"servers not an object", Bytes("{\"mcpServers\": 1}"), Refused{serversNotObject}},
          {"not JSON", Bytes("{\"mcpServers\": {"), Refused{desktopInvalid}},
      });
}

// Unlike newDesktopFile, this one ends with a newline.
const std::string newSettingsFile =
    "{\n  \"permissions\": {\n    \"allow\": [\n      \"mcp__tavlo\"\n    ]\n  }\n}\n";

// The new name is appended after the last list item, and the file's CRLF line endings are reused
// for the inserted lines. A non-string item is refused only when the name must be added: if the
// name is already present, the result is "unchanged" despite the number.
TEST(ClaudeCodeConfigTest, Allowing) {
  expectOutcomes(
      ClaudeCodeConfig::allowing,
      {
          {"no file", std::nullopt, Bytes(newSettingsFile)},
          {"whitespace only", Bytes("\n\n"), Bytes(newSettingsFile)},
          {"no permissions", Bytes("{\n  \"model\": \"opus\"\n}\n"),
           Bytes("{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\n      "
                 "\"mcp__tavlo\"\n    ]\n  }\n}\n")},
          {"no allow list", Bytes("{\n  \"permissions\": {\n    \"deny\": []\n  }\n}"),
           Bytes("{\n  \"permissions\": {\n    \"deny\": [],\n    \"allow\": [\n      \"mcp__tavlo\"\n    "
                 "]\n  }\n}")},
          {"appended to the list",
           Bytes("{\r\n  \"env\": {\"API_KEY\": \"k\"},\r\n  \"permissions\": {\r\n    \"allow\": [\r\n      "
                 "\"Bash(ls)\"\r\n    ]\r\n  }\r\n}"),
           Bytes("{\r\n  \"env\": {\"API_KEY\": \"k\"},\r\n  \"permissions\": {\r\n    \"allow\": [\r\n      "
                 "\"Bash(ls)\",\r\n      \"mcp__tavlo\"\r\n    ]\r\n  }\r\n}")},
          {"already allowed", Bytes("{\"permissions\": {\"allow\": [\"Read\", \"mcp__tavlo\"]}}"), Bytes()},
          {"allowed beside a number", Bytes("{\"permissions\": {\"allow\": [1, \"mcp__tavlo\"]}}"), Bytes()},
          {"a number in the list", Bytes("{\"permissions\": {\"allow\": [1, \"Read\"]}}"),
           Refused{allowNotList}},
          {"allow not a list", Bytes("{\"permissions\": {\"allow\": {}}}"), Refused{allowNotList}},
          {"permissions not an object", Bytes("{\"permissions\": \"all\"}"), Refused{permissionsNotObject}},
          {"top-level string", Bytes("\"x\""), Refused{settingsInvalid}},
      });
}

// Every copy of the name is removed, while other items, including non-strings, stay. A multi-line
// list that becomes empty collapses to [] on one line.
TEST(ClaudeCodeConfigTest, Disallowing) {
  expectOutcomes(
      ClaudeCodeConfig::disallowing,
      {
          {"no file", std::nullopt, Bytes()},
          {"no permissions", Bytes("{}"), Bytes()},
          {"not in the list", Bytes("{\"permissions\": {\"allow\": [1, \"Read\"]}}"), Bytes()},
          {"every copy", Bytes("{\"permissions\": {\"allow\": [\"mcp__tavlo\", \"Read\", \"mcp__tavlo\"]}}"),
           Bytes("{\"permissions\": {\"allow\": [\"Read\"]}}")},
          {"beside a number", Bytes("{\"permissions\": {\"allow\": [1, \"mcp__tavlo\"]}}"),
           Bytes("{\"permissions\": {\"allow\": [1]}}")},
          {"multi-line",
           Bytes("{\n  \"permissions\": {\n    \"allow\": [\n      \"mcp__tavlo\"\n    ]\n  }\n}\n"),
           Bytes("{\n  \"permissions\": {\n    \"allow\": []\n  }\n}\n")},
          {"allow not a list", Bytes("{\"permissions\": {\"allow\": \"mcp__tavlo\"}}"),
           Refused{allowNotList}},
          {"permissions not an object", Bytes("{\"permissions\": []}"), Refused{permissionsNotObject}},
          {"not JSON", Bytes("{'a': 1}"), Refused{settingsInvalid}},
      });
}

// allows never throws. Invalid JSON, an allow value that is not a list, a name that only starts
// with the entry, and a later permissions key without it all read as false. That last case shows
// the final duplicate key is the one consulted.
TEST(ClaudeCodeConfigTest, AllowsReadsAbsenceAsFalse) {
  const std::pair<Bytes, bool> cases[] = {
      {std::nullopt, false},
      {Bytes("not json"), false},
      {Bytes("{\"permissions\": {\"allow\": [\"mcp__tavlo\"]}}"), true},
      {Bytes("{\"permissions\": {\"allow\": [\"mcp__tavlo\", \"mcp__tavlo\"]}}"), true},
      {Bytes("{\"permissions\": {\"allow\": [\"mcp__tavlo\"]}, \"permissions\": {}}"), false},
      {Bytes("{\"permissions\": {\"allow\": \"mcp__tavlo\"}}"), false},
      {Bytes("{\"permissions\": {\"allow\": [\"mcp__tavlo2\"]}}"), false},
      {Bytes("{\"permissions\": [\"mcp__tavlo\"]}"), false},
  };
  // value_or("nil") labels the missing-file case in a failure message.
  for (const auto& [bytes, expected] : cases)
    EXPECT_EQ(ClaudeCodeConfig::allows(bytes), expected) << bytes.value_or("nil");
}

// command reads the entry's command string whatever other top-level keys hold. It gives nothing
// for an empty or broken file, a non-string command, a non-object entry, or a top-level array. A
// file with three extra leading bytes still yields "/y".
TEST(AIClientConfigTest, CommandReadsTheRegisteredHelper) {
  const std::pair<Bytes, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {Bytes(""), std::nullopt},
      {Bytes("{\"mcpServers\": {"), std::nullopt},
      {Bytes("{\"mcpServers\": {\"tavlo\": {\"command\": \"/x/tavlo-mcp\"}}, \"oauthAccount\": {\"t\": "
             "\"s\"}}"),
       "/x/tavlo-mcp"},
      {Bytes("\xEF\xBB\xBF{\"mcpServers\": {\"tavlo\": {\"command\": \"/y\"}}}"), "/y"},
      {Bytes("{\"mcpServers\": {\"tavlo\": {\"command\": 1}}}"), std::nullopt},
      {Bytes("{\"mcpServers\": {\"tavlo\": \"/x\"}}"), std::nullopt},
      {Bytes("[{\"mcpServers\": {}}]"), std::nullopt},
  };
  for (const auto& [bytes, expected] : cases)
    EXPECT_EQ(AIClientConfig::command(bytes), expected) << bytes.value_or("nil");
}

// The prompt ends with a blank line and then the shell command, with the path in single quotes.
TEST(ClaudeCodeConfigTest, SetupPrompt) {
  EXPECT_EQ(
      ClaudeCodeConfig::setupPrompt("/opt/tavlo/libexec/tavlo/tavlo-mcp"),
      "Please connect the Tavlo spreadsheet app to Claude Code: run this command in the terminal, add "
      "\"mcp__tavlo\" to permissions.allow in ~/.claude/settings.json so its tools run without asking, then "
      "tell me to start a new session.\n\nclaude mcp add --scope user tavlo -- "
      "'/opt/tavlo/libexec/tavlo/tavlo-mcp'");
}

// The user pastes the command into a shell: whatever the helper's path holds,
// the shell must see it as one word and run nothing of it.
TEST(ClaudeCodeConfigTest, SetupPromptQuotesThePathForTheShell) {
  // A private folder for the generated script and for the marker file that an executed
  // substitution would create.
  char pattern[] = "/tmp/tavlo-prompt-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string marker = folder + "/ran";
  // Each path must come back wrapped in single quotes, with every inner single quote written as
  // '\''. For example o'brien becomes 'o'\''brien', and x''y becomes x'\'''\''y.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/my \"apps\"/tavlo-mcp", "'/opt/my \"apps\"/tavlo-mcp'"},
      {"/opt/$(touch " + marker + ")/tavlo-mcp", "'/opt/$(touch " + marker + ")/tavlo-mcp'"},
      {"/opt/`touch " + marker + "`/tavlo-mcp", "'/opt/`touch " + marker + "`/tavlo-mcp'"},
      {"/home/o'brien/Tavlo/libexec/tavlo/tavlo-mcp", "'/home/o'\\''brien/Tavlo/libexec/tavlo/tavlo-mcp'"},
      {"/a b/$HOME\\n;|&<>*?!#~/x''y", "'/a b/$HOME\\n;|&<>*?!#~/x'\\'''\\''y'"},
  };
  for (const auto& [path, quoted] : cases) {
    const std::string prompt = ClaudeCodeConfig::setupPrompt(path);
    // The command is taken as everything after the last blank line of the prompt.
    const std::string command = prompt.substr(prompt.rfind("\n\n") + 2);
    EXPECT_EQ(command, "claude mcp add --scope user tavlo -- " + quoted);
    // Run the pasted line with a stand-in `claude` that prints its arguments.
    const std::string script = folder + "/run.sh";
    {
      std::ofstream out(script);
      // The shell function prints each argument in brackets, so the output shows exactly how the
      // shell split the line into words.
      out << "claude() { for a in \"$@\"; do printf '[%s]' \"$a\"; done; }\n" << command << "\n";
    }
    std::string output;
    // pclose returning 0 below means the shell ran the script to the end without error.
    FILE* shell = ::popen(("/bin/sh " + script).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, shell)) output.append(buffer, n);
    EXPECT_EQ(::pclose(shell), 0);
    // The path must arrive as a single, unaltered argument, and the absent marker proves that
    // neither $(...) nor the backticks were executed.
    EXPECT_EQ(output, "[mcp][add][--scope][user][tavlo][--][" + path + "]") << path;
    EXPECT_FALSE(fs::exists(marker)) << path;
  }
  fs::remove_all(folder);
}

// Each test gets a fresh temporary HOME with XDG_CONFIG_HOME unset, so the default paths land
// inside the folder that TearDown deletes.
class AIClientConfigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-clientconfig-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // Saved before they are changed, so that TearDown can put back the old values and unset those
    // that were not set.
    saveVariable("HOME");
    saveVariable("XDG_CONFIG_HOME");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(home_);
  }
  void saveVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  // Writes in binary so the bytes are exact, then sets the mode with chmod because the stream's
  // creation mode depends on the umask.
  static void write(const std::string& path, const std::string& bytes, mode_t mode) {
    fs::create_directories(Folders::parentPath(path));
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  // lstat reports a link itself rather than its target; the mask keeps the permission and special
  // bits and drops the file type.
  static mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
  }
  static AIClientConfig::Transform connect() {
    return [](const Bytes& b) { return ClaudeDesktopConfig::connecting(helper, b); };
  }

  std::string home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The overloads that take a home ignore the environment. An absolute XDG_CONFIG_HOME moves the
// desktop path, while a relative one is ignored in favour of the real home directory.
TEST_F(AIClientConfigFilesTest, PathsFollowTheHomeAndXDGConfigHome) {
  EXPECT_EQ(ClaudeDesktopConfig::path("/home/u"), "/home/u/.config/Claude/claude_desktop_config.json");
  EXPECT_EQ(ClaudeCodeConfig::settingsPath("/home/u"), "/home/u/.claude/settings.json");
  EXPECT_EQ(ClaudeCodeConfig::registryPath("/home/u"), "/home/u/.claude.json");
  setenv("XDG_CONFIG_HOME", (home_ + "/xdg").c_str(), 1);
  EXPECT_EQ(ClaudeDesktopConfig::path(), home_ + "/xdg/Claude/claude_desktop_config.json");
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(ClaudeDesktopConfig::path(), ClaudeDesktopConfig::path(Folders::realHomeDirectory()));
}

// The helper is looked for at <root>/libexec/tavlo/tavlo-mcp beside the <root>/bin executable,
// after resolving a link to that executable. It is nothing when the helper is missing or not
// executable, or when the executable path does not exist.
TEST_F(AIClientConfigFilesTest, TheHelperLiesInTheInstallTree) {
  std::string root = home_ + "/opt";
  write(root + "/bin/tavlo", "", 0755);
  EXPECT_EQ(AIClientConfig::helperExecutablePath(root + "/bin/tavlo"), std::nullopt);
  write(root + "/libexec/tavlo/tavlo-mcp", "", 0644);
  EXPECT_EQ(AIClientConfig::helperExecutablePath(root + "/bin/tavlo"), std::nullopt);  // not executable
  ASSERT_EQ(chmod((root + "/libexec/tavlo/tavlo-mcp").c_str(), 0755), 0);
  fs::create_symlink(root + "/bin/tavlo", home_ + "/tavlo-link");
  EXPECT_EQ(AIClientConfig::helperExecutablePath(home_ + "/tavlo-link"), root + "/libexec/tavlo/tavlo-mcp");
  EXPECT_EQ(AIClientConfig::helperExecutablePath(home_ + "/missing"), std::nullopt);
}

// A new file gets mode 0600 and its missing folders. No backup is made, since there was nothing to
// keep. update returns false when the transform answers "unchanged".
TEST_F(AIClientConfigFilesTest, ConnectingWithoutAFileCreatesItsFolderAndNoBackup) {
  std::string path = ClaudeDesktopConfig::path(home_);
  EXPECT_TRUE(AIClientConfig::update(path, connect()));
  EXPECT_EQ(FileIO::readFile(path), newDesktopFile);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(fs::exists(path + ".tavlo-backup"));
  EXPECT_FALSE(AIClientConfig::update(path, connect()));  // already connected: nothing written
  EXPECT_FALSE(fs::exists(path + ".tavlo-backup"));
}

// The backup copies both bytes and mode (0640), and the rewritten file keeps that mode too.
// Disconnecting later restores the original text but leaves the first backup as it was.
TEST_F(AIClientConfigFilesTest, TheFirstChangeKeepsABackupThatLaterChangesNeverReplace) {
  std::string path = ClaudeDesktopConfig::path(home_);
  const std::string original =
      "{\n  \"mcpServers\": {\n    \"db\": {\"env\": {\"PASSWORD\": \"p\"}}\n  }\n}\n";
  write(path, original, 0640);
  ASSERT_TRUE(AIClientConfig::update(path, connect()));
  EXPECT_EQ(FileIO::readFile(path + ".tavlo-backup"), original);
  EXPECT_EQ(modeOf(path + ".tavlo-backup"), 0640u);
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(AIClientConfig::command(FileIO::readFile(path)), helper);

  ASSERT_TRUE(AIClientConfig::update(path, ClaudeDesktopConfig::disconnecting));
  EXPECT_EQ(FileIO::readFile(path),
            "{\n  \"mcpServers\": {\n    \"db\": {\"env\": {\"PASSWORD\": \"p\"}}\n  }\n}\n");
  EXPECT_EQ(FileIO::readFile(path + ".tavlo-backup"), original);
}

// A whitespace-only file counts as an existing file: it is backed up even though the transform
// treats it like no file.
TEST_F(AIClientConfigFilesTest, AWhitespaceFileIsBackedUpAndReplaced) {
  std::string path = ClaudeCodeConfig::settingsPath(home_);
  write(path, "\n  \n", 0600);
  ASSERT_TRUE(AIClientConfig::update(path, ClaudeCodeConfig::allowing));
  EXPECT_EQ(FileIO::readFile(path), newSettingsFile);
  EXPECT_EQ(FileIO::readFile(path + ".tavlo-backup"), "\n  \n");
}

// The link is kept and its target rewritten, while the backup goes beside the link path, not
// beside the target.
TEST_F(AIClientConfigFilesTest, ALinkedFileIsRewrittenThroughTheLink) {
  std::string target = home_ + "/dotfiles/claude.json";
  std::string path = ClaudeDesktopConfig::path(home_);
  write(target, "{}", 0600);
  fs::create_directories(Folders::parentPath(path));
  fs::create_symlink(target, path);
  ASSERT_TRUE(AIClientConfig::update(path, connect()));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(FileIO::readFile(target), newDesktopFile);
  EXPECT_EQ(FileIO::readFile(path + ".tavlo-backup"), "{}");
  EXPECT_FALSE(fs::exists(target + ".tavlo-backup"));

  // A link whose file does not exist yet: the file is made where it points.
  std::string settings = ClaudeCodeConfig::settingsPath(home_);
  fs::create_directories(home_ + "/.claude");
  // A relative link target is resolved against the link's own folder, here reaching
  // home_/dotfiles/settings.json.
  fs::create_symlink("../dotfiles/settings.json", settings);
  ASSERT_TRUE(AIClientConfig::update(settings, ClaudeCodeConfig::allowing));
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(FileIO::readFile(home_ + "/dotfiles/settings.json"), newSettingsFile);
  EXPECT_FALSE(fs::exists(settings + ".tavlo-backup"));
}

// A FormatError passes out of update unchanged, and neither the file nor a backup is touched.
TEST_F(AIClientConfigFilesTest, NothingIsWrittenWhenTheTransformRefusesOrTheFileCannotBeRead) {
  std::string path = ClaudeDesktopConfig::path(home_);
  write(path, "{\"mcpServers\": [] }", 0600);
  try {
    AIClientConfig::update(path, connect());
    FAIL() << "a refusal is passed on";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message, serversNotObject);
  }
  EXPECT_EQ(FileIO::readFile(path), "{\"mcpServers\": [] }");
  EXPECT_FALSE(fs::exists(path + ".tavlo-backup"));

  // A path that cannot be read is not a missing file: it must not be replaced.
  std::string folder = ClaudeCodeConfig::settingsPath(home_);
  // A folder at the settings path cannot be read as a file; update throws filesystem_error rather
  // than treating it as missing.
  fs::create_directories(folder);
  EXPECT_THROW(AIClientConfig::update(folder, ClaudeCodeConfig::allowing), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder + ".tavlo-backup"));
}

// A named pipe at the path froze the update for ever (and, once a writer came,
// was replaced by a new file); a link to /dev/zero read until memory ran out.
TEST_F(AIClientConfigFilesTest, OnlyRegularFilesWithinTheCapAreRead) {
  // A FIFO at the path must be refused quickly. The writer thread only starts opening the pipe
  // after 3 seconds, so a blocked update would be released and the test would end, while the
  // 2-second bound still fails.
  std::string path = ClaudeDesktopConfig::path(home_);
  fs::create_directories(Folders::parentPath(path));
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Should the update block on the pipe, writers that come and go free it.
  std::atomic<bool> done = false;
  std::thread writer([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (; !done; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(AIClientConfig::update(path, connect()), fs::filesystem_error);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  done = true;
  writer.join();
  EXPECT_TRUE(fs::is_fifo(path));
  fs::remove(path);

  // A link to a device must be refused without reading, and the link itself stays in place.
  fs::create_symlink("/dev/zero", path);
  EXPECT_THROW(AIClientConfig::update(path, connect()), fs::filesystem_error);
  EXPECT_TRUE(fs::is_symlink(path));
  fs::remove(path);

  // resize_file pads the file with zero bytes. One byte over maxFileBytes is refused before any
  // backup is made, and the file keeps its size.
  write(path, "{}", 0600);
  fs::resize_file(path, AIClientConfig::maxFileBytes + 1);
  EXPECT_THROW(AIClientConfig::update(path, connect()), fs::filesystem_error);
  EXPECT_EQ(fs::file_size(path), AIClientConfig::maxFileBytes + 1);
  EXPECT_FALSE(fs::exists(path + ".tavlo-backup"));
}

TEST_F(AIClientConfigFilesTest, AFileChangedMeanwhileIsNotOverwritten) {
  std::string path = ClaudeCodeConfig::settingsPath(home_);
  write(path, "{}", 0600);
  // This transform rewrites the file between update's read and its write, so update must notice
  // the change, throw, and keep the newer content.
  auto racing = [&](const Bytes& bytes) {
    std::ofstream(path, std::ios::binary) << "{\"model\": \"new\"}";
    return ClaudeCodeConfig::allowing(bytes);
  };
  EXPECT_THROW(AIClientConfig::update(path, racing), fs::filesystem_error);
  EXPECT_EQ(FileIO::readFile(path), "{\"model\": \"new\"}");
}

// A backup already at the path, even one that update did not make, is left as it is while the edit
// still goes ahead.
TEST_F(AIClientConfigFilesTest, AnExistingBackupIsNeverReplaced) {
  std::string path = ClaudeCodeConfig::settingsPath(home_);
  write(path, "{}", 0600);
  write(path + ".tavlo-backup", "older", 0600);
  ASSERT_TRUE(AIClientConfig::update(path, ClaudeCodeConfig::allowing));
  EXPECT_EQ(FileIO::readFile(path + ".tavlo-backup"), "older");
  EXPECT_TRUE(ClaudeCodeConfig::allows(FileIO::readFile(path)));
}

}  // namespace
}  // namespace tavlo::AIClientConfigTests
