// The paths an AI gives the tools that read and write files: every refusal is
// a sentence that says what to do instead, never a library's text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Tavlo/ai/AIReadTools.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/tests/FakeDocuments.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "display/tests/FakeMeasurer.h"
#include "platform/Text.h"

namespace tavlo::AIToolPathTests {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable while it lives.
class ScopedVariable {
 public:
  // Saves any value the variable already has, so the destructor can put it back. The final 1 lets
  // setenv overwrite it.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* saved = std::getenv(name)) saved_ = saved;
    ::setenv(name, value.c_str(), 1);
  }
  // Restores the saved value, or removes the variable if it was not set before.
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object. The fixture passes string
  // literals.
  const char* name_;
  // Empty when the variable was not set on construction.
  std::optional<std::string> saved_;
};

// Members are built in declaration order: folder_ is made first, then HOME and XDG_CACHE_HOME
// point into it, so "~" in a tool path resolves to the test's own folder.
class AIToolPathTests : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place and returns null on failure, in which case this gives an
  // empty string.
  static std::string madeFolder() {
    char pattern[] = "/tmp/tavlo-paths-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
  }
  // All three tool sets share one router. Budget.xlsx with a single sheet, Data, is made the front
  // document, so it is the default workbook for calls without "workbook".
  void SetUp() override {
    workbookTools.registerWith(router);
    readTools.registerWith(router);
    writeTools.registerWith(router);
    registry.front = registry.add(folder_ + "/Budget.xlsx", {"Data"});
  }
  // Removes the temporary folder with everything the tools wrote into it.
  void TearDown() override { fs::remove_all(folder_); }

  // Gives the tool's answer as text, with "error: " in front of a refusal.
  std::string call(const std::string& tool, const std::string& arguments) {
    return testing::callTool(router, executor, tool, arguments);
  }

  // Must be declared before home_ and cache_, which read it while they are built.
  const std::string folder_ = madeFolder();
  ScopedVariable home_{"HOME", folder_};
  ScopedVariable cache_{"XDG_CACHE_HOME", folder_ + "/cache"};
  ManualExecutor executor;
  AISession ai{executor};
  testing::FakeRegistry registry{executor};
  AIWorkbooks workbooks{registry, ai};
  AIWorkbookTools workbookTools{workbooks, JSONValue::object({{"CFBundleShortVersionString", "1.2"}})};
  AIReadTools readTools{workbooks, executor};
  // Write tools get a factory, so each use can create a fresh FakeMeasurer.
  AIWriteTools writeTools{workbooks, [] { return std::make_unique<testing::FakeMeasurer>(); }};
  AIToolRouter router{executor, ai};
};

TEST_F(AIToolPathTests, PathsThatCannotBeUsedAreRefusedWithTheReason) {
  // Starts with the zip signature but holds no real package; it serves only the from_csv refusal.
  std::ofstream(folder_ + "/Book.xlsx") << "PK\x03\x04 not really a package";
  std::ofstream(folder_ + "/data.csv") << "a,b\n1,2\n";
  // Relative paths would be taken from the application's working folder, which
  // the AI cannot know: they are refused, as save_copy refuses them.
  testing::expectToolCases(
      router, executor,
      {
          {"save_copy", R"({"path":"/proc/self/mem.csv"})",
           "error: Tavlo cannot create files in /proc/self. Pick another folder, such as ~/Documents."},
          {"save_copy", R"({"path":"~"})",
           "error: " + folder_ + " is a folder. Give the path of a new file in it, like " + folder_ +
               "/copy.xlsx."},
          {"save_copy", R"({"path":"/tmp/"})",
           "error: /tmp is a folder. Give the path of a new file in it, like /tmp/copy.xlsx."},
          {"open_file", R"({"path":"Book.xlsx"})",
           "error: path must be an absolute path or one starting with ~ (like ~/Documents/Budget.xlsx)."},
          {"add_sheet", R"({"name":"x","from_csv":"data.csv"})",
           "error: from_csv must be an absolute path or one starting with ~ (like ~/Downloads/data.csv)."},
          {"add_sheet", R"({"name":"x","from_csv":")" + folder_ + R"(/Book.xlsx"})",
           "error: from_csv imports .csv and .tsv files, and Book.xlsx is a workbook: open it with open_file "
           "instead."},
          {"add_sheet", R"({"name":"x","from_csv":"~/data.csv"})",
           R"j({"position":2,"role":"ai (you may write to it)","sheet":"x","used_range":"A1:B2"})j"},
      });
}

// The export's file name is cut to what a file system takes (255 bytes), from
// the workbook's name first and between characters; the rest stays readable.
TEST_F(AIToolPathTests, AnExportNameTooLongForTheFileSystemIsCut) {
  // 120 two-byte characters give a 240-byte name before ".xlsx".
  std::string workbook;
  for (int i = 0; i < 120; ++i) workbook += "\xC3\xA9";  // é, two bytes
  workbook += ".xlsx";
  std::string sheet;
  // 31 four-byte characters make a 124-byte sheet name. Together with the workbook name, the
  // export's file name would exceed 255 bytes.
  for (int i = 0; i < 31; ++i) sheet += "\xF0\x9F\x98\x80";  // four bytes each
  auto document = registry.add(folder_ + "/" + workbook, {sheet});
  // One value in A1 gives the exported file a first line to check.
  document->session()->performEdit("fill", std::nullopt, [](Workbook& w) { type(w, 0, "A1", "5"); });

  const std::string result =
      call("export_sheet", R"({"workbook":")" + workbook + R"(","sheet":")" + sheet + R"("})");
  // Stops before decoding when the tool refused, because a refusal is "error: " text and not an
  // object.
  ASSERT_TRUE(result.starts_with("{")) << result;
  const std::string path(*JSONValue::decode(result)["path"]->stringValue());
  const std::string name = fs::path(path).filename().string();
  // NAME_MAX is the system's limit for one path component.
  EXPECT_LE(name.size(), std::size_t{NAME_MAX});
  // The cut falls between characters, so no multi-byte sequence is split.
  EXPECT_TRUE(Text::isValidUTF8(name));
  // The first six two-byte characters of the workbook name (12 bytes) must survive the cut.
  EXPECT_TRUE(name.starts_with(workbook.substr(0, 10) + "\xC3\xA9")) << name;
  // The sheet name appears whole between hyphens, so the workbook's name is the part that gave
  // way.
  EXPECT_NE(name.find("-" + sheet + "-"), std::string::npos) << name;
  // The extension is kept after the cut.
  EXPECT_TRUE(name.ends_with(".csv")) << name;
  std::ifstream file(path);
  std::string line;
  EXPECT_TRUE(std::getline(file, line));
  EXPECT_EQ(line, "5");
}

}  // namespace
}  // namespace tavlo::AIToolPathTests
