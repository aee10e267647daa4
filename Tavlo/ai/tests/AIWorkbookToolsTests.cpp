/*
 * Tests AIWorkbookTools through the router: get_status, open_file, show and save_copy, against
 * fake documents in a FakeRegistry and a fresh temporary folder per test. `call` returns a tool's
 * text, with "error: " before refusals. SaveCopyTests adds Budget.xlsx with a visible Data sheet
 * holding text, a number and a formula, and a hidden Secret sheet. The tests check the wording of
 * each refusal, that refused calls write nothing, the CSV and TSV encodings, the cell limit of
 * text files, an openpyxl read-back of an xlsx copy, and the exclusive create and no-replace move
 * behind the final file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/tests/FakeDocuments.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "platform/FileIO.h"

namespace tavlo::AIWorkbookToolsTests {
namespace {

namespace fs = std::filesystem;
using testing::FakeDocument;
using testing::FakeRegistry;

class AIWorkbookToolsTests : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-aitools-XXXXXX";
    // An ASSERT in SetUp ends the test early when no folder can be made.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    tools.registerWith(router);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The tool's result through the router: its text, with "error: " in front of an error.
  std::string call(const std::string& tool, const std::string& arguments = "{}") {
    return testing::callTool(router, executor, tool, arguments);
  }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
  ManualExecutor executor;
  AISession ai{executor};
  FakeRegistry registry{executor};
  AIWorkbooks workbooks{registry, ai};
  // The version in this info object is what get_status reports under "tavlo".
  AIWorkbookTools tools{workbooks, JSONValue::object({{"CFBundleShortVersionString", "1.2"}})};
  AIToolRouter router{executor, ai};
};

TEST_F(AIWorkbookToolsTests, GetStatusListsWorkbooksSheetsAndTheCurrentOne) {
  // With no documents, get_status returns guidance in next_step and an empty list. Keys are sorted
  // alphabetically.
  EXPECT_EQ(call("get_status"),
            R"({"next_step":"No workbook is open. Ask the user which file to use, then call open_file.",)"
            R"("tavlo":{"version":"1.2"},"workbooks":[]})");

  auto budget = registry.add("/a/Budget.xlsx", {"Data", "Claude sheet", "Hidden", "Styled"});
  auto session = budget->session();
  session->performEdit("set up", std::nullopt, [](Workbook& w) {
    type(w, 0, "B2", "5");
    // An AI author with a model name is reported as "Claude (claude-sonnet-4)".
    w.mutableSheet(1).role = SheetRole::ai(
        AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Claude", "claude-sonnet-4"), {})));
    // A very hidden sheet is listed with "hidden":true, and a user-authored AI sheet reads
    // "by":"the user".
    w.mutableSheet(2).visibility = SheetVisibility::veryHidden;
    w.mutableSheet(2).role =
        SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), {})));
  });
  // Zero-based row 6 and column 2 are C7, which is reported as "selection".
  session->setCursor(6, 2, false, false);  // C7
  // Makes get_status report unsaved_changes as true.
  budget->edited = true;
  // A document added without sheet names has one sheet, Sheet1, and kind csv.
  auto other = registry.add("/a/other.csv");
  // A whole-column selection is reported as B:D, not as a full A1 range.
  other->session()->select(*CellRange::parse("B:D"));

  // Two workbooks, neither used nor in front: none is current.
  EXPECT_EQ(
      call("get_status"),
      R"j({"tavlo":{"version":"1.2"},"workbooks":[{"current":false,"kind":"xlsx","path":"/a/Budget.xlsx",)j"
      R"j("selection":"C7","sheets":[{"name":"Data","role":"original","used_range":"B2"},)j"
      R"j({"by":"Claude (claude-sonnet-4)","name":"Claude sheet","role":"ai","used_range":null},)j"
      R"j({"by":"the user","hidden":true,"name":"Hidden","role":"ai","used_range":null},)j"
      R"j({"name":"Styled","role":"original","used_range":null}],)j"
      R"j("unsaved_changes":true,"user_is_on":"Data","workbook":"Budget.xlsx"},)j"
      R"j({"current":false,"kind":"csv","path":"/a/other.csv","selection":"B:D",)j"
      R"j("sheets":[{"name":"Sheet1","role":"original","used_range":null}],)j"
      R"j("unsaved_changes":false,"user_is_on":"Sheet1","workbook":"other.csv"}]})j");

  // Showing a sheet makes its workbook the current one.
  call("show", R"({"workbook":"other.csv","sheet":"Sheet1"})");
  std::string status = call("get_status");
  EXPECT_NE(status.find(R"({"current":true,"kind":"csv")"), std::string::npos) << status;
}

TEST_F(AIWorkbookToolsTests, OpenFileChecksThePathThenOpensTheDocument) {
  std::ofstream(path("Report.XLSX")) << "x";
  // A .txt file, used later to show that it opens with kind csv.
  std::ofstream(path("notes.txt")) << "a,b";
  std::ofstream(path("report.numbers")) << "x";
  // A named pipe with a .csv name, to test the regular-file check.
  ASSERT_EQ(::mkfifo(path("pipe.csv").c_str(), 0600), 0);
  const std::pair<std::string, std::string> table[] = {
      {R"({})", "error: path is required."},
      {R"({"path":"  "})", "error: path is required."},
      {R"({"path":")" + path("missing.xlsx") + R"("})",
       "error: There is no file at " + path("missing.xlsx") + "."},
      {R"({"path":")" + path("report.numbers") + R"("})",
       "error: Tavlo opens .xlsx, .csv and .tsv files; report.numbers is not one of them."},
      // A named pipe would block the reader: refused at once.
      {R"({"path":")" + path("pipe.csv") + R"("})",
       "error: Tavlo could not open that file: " + path("pipe.csv") + " is not a regular file."},
      // No file is named with a NUL byte; read up to it, the path would open Report.XLSX as a CSV.
      {R"({"path":")" + path("Report.XLSX") + R"(\u0000.csv"})",
       "error: There is no file at " + path("Report.XLSX") + std::string(1, '\0') + ".csv."},
  };
  // Streams the arguments so a failing row can be found.
  for (const auto& [arguments, expected] : table)
    EXPECT_EQ(call("open_file", arguments), expected) << arguments;
  // None of the refused calls reached the registry.
  EXPECT_TRUE(registry.opened.empty());

  // The "/./" is removed: the registry records the plain path.
  std::string opened = call("open_file", R"({"path":")" + folder_ + "/./Report.XLSX" + R"("})");
  EXPECT_NE(opened.find(R"("current":true)"), std::string::npos) << opened;
  // An upper-case extension is accepted.
  EXPECT_NE(opened.find(R"("workbook":"Report.XLSX")"), std::string::npos) << opened;
  EXPECT_EQ(registry.opened, (std::vector<std::string>{path("Report.XLSX")}));
  EXPECT_NE(call("open_file", R"({"path":")" + path("notes.txt") + R"("})").find(R"("kind":"csv")"),
            std::string::npos);
  // The file opened last is now the one a call without "workbook" goes to.
  EXPECT_EQ(call("show", R"({"sheet":"sheet1"})"), R"({"shown":"Sheet1!A1"})");
  EXPECT_EQ(registry.documents().back()->filePath(), path("notes.txt"));
}

TEST_F(AIWorkbookToolsTests, ShowSwitchesTheSheetSelectsTheRangeAndBringsTheWindowForward) {
  auto document = registry.add("/a/Budget.xlsx", {"Data", "Other"});
  // The sheet argument wins over the range's own "Other!" prefix, and the sheet name matches
  // regardless of case.
  EXPECT_EQ(call("show", R"({"sheet":"data","range":"Other!A1:B2"})"), R"({"shown":"Data!A1:B2"})");
  // The window is brought forward once per show.
  EXPECT_EQ(document->broughtToFront, 1);
  // Column ranges are shown in their C:E form.
  EXPECT_EQ(call("show", R"({"sheet":"Other","range":"C:E"})"), R"({"shown":"Other!C:E"})");
  EXPECT_EQ(call("show", R"({"sheet":"Data","range":"nowhere"})"),
            "error: nowhere is not a cell or range like B2, A1:C10, C:E or 3:5.");
  EXPECT_EQ(document->session()->sheetIndex(), 0u);  // the sheet stays switched
  // The refusal lists the workbook's sheets in order.
  EXPECT_EQ(call("show", R"({"sheet":"Nope"})"),
            "error: Budget.xlsx has no sheet named Nope. Its sheets: Data, Other.");
  EXPECT_EQ(call("show", R"({})"), "error: sheet is required.");
}

class SaveCopyTests : public AIWorkbookToolsTests {
 protected:
  void SetUp() override {
    // Runs the base SetUp first, so the folder exists before the document's path is formed.
    AIWorkbookToolsTests::SetUp();
    document = registry.add(path("Budget.xlsx"), {"Data", "Secret"});
    document->session()->performEdit("set up", std::nullopt, [](Workbook& w) {
      type(w, 0, "A1", "Name");
      type(w, 0, "B1", "Amount");
      type(w, 0, "A2", "Rent, flat");
      type(w, 0, "B2", "1200.5");
      // Saved to CSV this yields its computed value, 2401.
      type(w, 0, "B3", "=B2*2");
      type(w, 1, "A1", "hidden");
      type(w, 1, "B1", "tab");
      // A hidden sheet can still be copied by name.
      w.mutableSheet(1).visibility = SheetVisibility::hidden;
    });
  }
  // Sorted so comparisons do not depend on the order of directory iteration.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::shared_ptr<FakeDocument> document;
};

TEST_F(SaveCopyTests, RefusalsComeBeforeAnythingIsWritten) {
  const std::string relativeText =
      "path must be an absolute path or one starting with ~ (like ~/Documents/copy.xlsx).";
  std::ofstream(path("taken.xlsx")) << "mine";
  // "plain" is a regular file, so "plain/copy.xlsx" is reported as a folder that does not exist.
  std::ofstream(path("plain")) << "";
  const std::pair<std::string, std::string> table[] = {
      {R"({})", "error: path is required."},
      {R"({"path":")" + path("taken.xlsx") + R"("})",
       "error: There is already a file at " + path("taken.xlsx") +
           ". Tavlo never overwrites files for AI; pick a new name."},
      {R"({"path":")" + path("none/copy.xlsx") + R"("})",
       "error: The folder " + path("none") + " does not exist."},
      {R"({"path":")" + path("plain/copy.xlsx") + R"("})",
       "error: The folder " + path("plain") + " does not exist."},
      // Cut at the NUL byte, the path would have written a file named "copy".
      {R"({"path":")" + path("copy") + R"(\u0000.xlsx"})",
       "error: A file name can't contain a NUL character; pick a new name."},
      {R"({"path":")" + path("copy.txt") + R"("})", "error: save_copy writes .xlsx, .csv or .tsv files."},
      // In Tavlo's words, not the system's about a temporary file.
      {R"({"path":")" + path(std::string(251, 'n') + ".xlsx") + R"("})",
       "error: The file name " + std::string(100, 'n') +
           "\u2026 is too long: a file name can have at most 255 bytes. Pick a shorter name."},
      {R"({"path":")" + path("copy.csv") + R"(","sheet":["x"]})", "error: sheet must be a string."},
      {R"({"path":")" + path("copy.csv") + R"(","sheet":")" + std::string(5'000'000, 's') + R"("})",
       "error: Budget.xlsx has no sheet named " + std::string(100, 's') +
           "\u2026. Its sheets: Data, Secret."},
      {R"({"path":")" + path("copy.csv") + R"(","sheet":"Nope"})",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: Data, Secret."},
      // The application's working folder is nothing the AI can know (often "/").
      {R"({"path":"copy.xlsx"})", "error: " + relativeText},
      {R"({"path":"./plain/../copy.csv"})", "error: " + relativeText},
      {R"({"path":"~copy.xlsx"})", "error: " + relativeText},
  };
  // Were relative paths taken, they would land here.
  const fs::path working = fs::current_path();
  // Working from the test folder, any relative path that was accepted would create an entry there,
  // which folderEntries would show.
  fs::current_path(folder_);
  for (const auto& [arguments, expected] : table)
    EXPECT_EQ(call("save_copy", arguments), expected) << arguments;
  // Restores the process's working folder before checking, so later tests are unaffected.
  fs::current_path(working);
  // Only the two entries made before the calls exist: no copy and no temporary file.
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"plain", "taken.xlsx"}));
  // The existing file was not overwritten.
  EXPECT_EQ(FileIO::readFile(path("taken.xlsx")), "mine");
}

TEST_F(SaveCopyTests, CSVAndTSVCopiesOfTheShownOrANamedSheet) {
  const std::uint64_t revision = document->session()->revision();
  // Without "sheet", the shown sheet (Data) is copied.
  EXPECT_EQ(call("save_copy", R"({"path":")" + path("copy.csv") + R"("})"),
            R"({"note":"The user's own file is unchanged; only Ctrl+S in Tavlo writes to it.","saved_to":")" +
                path("copy.csv") + R"(","sheets":["Data"]})");
  // UTF-8 byte order mark, CRLF line ends, a quoted field that holds a comma, the formula's value
  // 2401, and an empty first field for the empty A3.
  EXPECT_EQ(FileIO::readFile(path("copy.csv")),
            "\xEF\xBB\xBFName,Amount\r\n\"Rent, flat\",1200.5\r\n,2401\r\n");
  // "secret" matches the hidden Secret sheet regardless of case, and the upper-case .TSV extension
  // gives tab-separated values.
  call("save_copy", R"({"path":")" + path("copy.TSV") + R"(","sheet":"secret"})");
  EXPECT_EQ(FileIO::readFile(path("copy.TSV")), "\xEF\xBB\xBFhidden\ttab\r\n");
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"copy.TSV", "copy.csv"}));  // no temporary file left
  // Copying leaves the session's revision and the document's edited flag unchanged.
  EXPECT_EQ(document->session()->revision(), revision);
  EXPECT_FALSE(document->edited);
}

// A sheet whose used range has more cells than a text file holds: the limit,
// and the ways out, with nothing left in the folder.
TEST_F(SaveCopyTests, ACSVCopyOfMoreThanATextFileHoldsSaysTheLimitAndTheWayOut) {
  document->session()->performEdit("grow", std::nullopt, [](Workbook& w) {
    // Makes the used range A1:XFD7000: 7000 rows by 16384 columns is 114688000 cells, over the
    // 100000000 limit.
    type(w, 0, "XFD7000", "1");
  });
  EXPECT_EQ(call("save_copy", R"({"path":")" + path("copy.csv") + R"("})"),
            "error: A1:XFD7000 of Data is too large for a text file: 7000 rows by 16384 columns, and a text "
            "file holds at most 100000000 cells. Save the copy as .xlsx, or write a part of the sheet with "
            "export_sheet and its range.");
  // The refusal leaves no partial or temporary file behind.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{});
}

// The copy must read back in another program with the same sheets and values.
TEST_F(SaveCopyTests, AnXLSXCopyReadsBackInOpenpyxl) {
  std::string result = call("save_copy", R"({"path":")" + path("Copy.XLSX") + R"("})");
  // An xlsx copy includes every sheet, the hidden one too.
  EXPECT_NE(result.find(R"("sheets":["Data","Secret"])"), std::string::npos) << result;
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"Copy.XLSX"}));
  std::string script =
      "import openpyxl, sys\n"
      "book = openpyxl.load_workbook(sys.argv[1])\n"
      "for sheet in book.worksheets:\n"
      "    print(sheet.title, sheet.sheet_state, [[c.value for c in row] for row in sheet.iter_rows()])\n";
  std::ofstream(path("read.py")) << script;
  // Standard error is joined to the output, so a Python failure shows up in the compared text.
  std::string command = "/usr/bin/python3 " + path("read.py") + " " + path("Copy.XLSX") + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  // openpyxl returns formulas as text by default, so B3 reads "=B2*2". The hidden state survives
  // the copy.
  EXPECT_EQ(output,
            "Data visible [['Name', 'Amount'], ['Rent, flat', 1200.5], [None, '=B2*2']]\n"
            "Secret hidden [['hidden', 'tab']]\n");
}

TEST(SaveCopyFileTests, TheFinalMoveNeverReplacesAFileThatAppearedMeanwhile) {
  char pattern[] = "/tmp/tavlo-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  // Creation succeeds only while no file exists at the path.
  ASSERT_TRUE(FileIO::createExclusive(folder + "/.tavlo-x.csv", "copy", 0644));
  // A second exclusive create at the same path fails.
  EXPECT_FALSE(FileIO::createExclusive(folder + "/.tavlo-x.csv", "again", 0644));
  std::ofstream(folder + "/target.csv") << "appeared";
  // The move refuses a target that already exists and leaves the target's content intact.
  EXPECT_FALSE(FileIO::moveWithoutReplacing(folder + "/.tavlo-x.csv", folder + "/target.csv"));
  EXPECT_EQ(FileIO::readFile(folder + "/target.csv"), "appeared");
  // Moving to a free name works and carries the content.
  EXPECT_TRUE(FileIO::moveWithoutReplacing(folder + "/.tavlo-x.csv", folder + "/new.csv"));
  EXPECT_EQ(FileIO::readFile(folder + "/new.csv"), "copy");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavlo::AIWorkbookToolsTests
