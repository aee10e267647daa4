#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <variant>

#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/tests/FakeDocuments.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "core/tables/tests/TableFixtures.h"
#include "core/tests/UnwritableSheetNames.h"
#include "display/tests/FakeMeasurer.h"
#include "platform/FileIO.h"

namespace tavlo::AIWriteToolsTests {
namespace {

namespace fs = std::filesystem;
using testing::FakeDocument;
using testing::FakeRegistry;

const auto callTime = std::chrono::system_clock::from_time_t(1'800'000'000) + std::chrono::milliseconds(700);
const auto callSecond = std::chrono::system_clock::from_time_t(1'800'000'000);

SheetRole aiRole() {
  return SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Codex"), {})));
}

// Budget.xlsx: five original sheets (Data has a little content and a merge)
// and the AI's Scratch, whose C3 and D3 hold texts the tests must not lose.
Workbook budget() {
  Sheet data(1, "Data");
  putRow(data, "A1", {number("5"), text("x")});
  data.merges.mutate() = {range("D1:E2")};
  Sheet third(3, "Third");
  put(third, "B2", number("7", dateStyle));
  Sheet scratch(6, "Scratch", aiRole());
  putRow(scratch, "C3", {text("keep"), text("keep too")});
  scratch.merges.mutate() = {range("F1:G2")};
  return workbookOf({data, Sheet(2, "Second"), third, Sheet(4, "Fourth"), Sheet(5, "Fifth"), scratch});
}

class AIWriteToolsTests : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-writetools-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    tools.registerWith(router);
    document = registry.add("/a/Budget.xlsx", {"x"});
    session()->replaceWorkbook(budget());
    session()->clock = [] { return callTime; };
    registry.front = document;
  }
  void TearDown() override { fs::remove_all(folder_); }

  SheetSession* session() const { return document->session().get(); }
  const Workbook& book() const { return session()->workbook(); }
  const Sheet& sheetNamed(const char* name) const { return book().sheet(*book().sheetIndex(name)); }

  // As the client Claude.
  std::string call(const std::string& tool, const std::string& arguments) {
    return testing::callTool(router, executor, tool, arguments, "Claude");
  }
  void check(const std::vector<testing::ToolCase>& cases) {
    testing::expectToolCases(router, executor, cases, "Claude");
  }
  // A file in the test folder, for from_csv.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    FileIO::replaceAtomically(path, bytes);
    return path;
  }

  std::string folder_;
  ManualExecutor executor;
  AISession ai{executor};
  FakeRegistry registry{executor};
  AIWorkbooks workbooks{registry, ai};
  AIWriteTools tools{workbooks, [] { return std::make_unique<testing::FakeMeasurer>(); }};
  AIToolRouter router{executor, ai};
  std::shared_ptr<FakeDocument> document;
};

// --- add_sheet -------------------------------------------------------------------------

TEST_F(AIWriteToolsTests, AddSheet) {
  const std::string longName(32, 'n');
  check({
      // Blanks around the name go; an empty sheet lands last and has no used range.
      {"add_sheet", R"j({"name":"  Plan\t"})j",
       R"j({"position":7,"role":"ai (you may write to it)","sheet":"Plan","used_range":null})j"},
      // The copy of the third of six sheets lands right after it.
      {"add_sheet", R"j({"name":"Third copy","copy_from":" third "})j",
       R"j({"position":4,"role":"ai (you may write to it)","sheet":"Third copy","used_range":"B2"})j"},
      {"add_sheet", R"j({"name":"Again","copy_from":"Scratch"})j",
       R"j({"position":8,"role":"ai (you may write to it)","sheet":"Again","used_range":"C3:D3"})j"},
      {"add_sheet", R"j({"name":")j" + longName.substr(1) + R"j("})j",
       R"j({"position":10,"role":"ai (you may write to it)","sheet":")j" + longName.substr(1) +
           R"j(","used_range":null})j"},
      {"add_sheet", R"j({"name":")j" + longName + R"j("})j",
       "error: Sheet names can be at most 31 characters long. Pick another name for the new sheet."},
      {"add_sheet", R"j({"name":"DATA"})j",
       "error: Another sheet already has this name. Pick another name for the new sheet."},
      {"add_sheet", R"j({"name":"a/b"})j",
       "error: Sheet names can't contain “/”. Pick another name for the new sheet."},
      {"add_sheet", R"j({"name":"'quoted'"})j",
       "error: Sheet names can't begin or end with an apostrophe. Pick another name for the new sheet."},
      {"add_sheet", R"j({"name":"History"})j",
       "error: “History” is a name Excel reserves for itself. Pick another name for the new sheet."},
      {"add_sheet", R"j({})j", "error: name is required."},
      {"add_sheet", R"j({"name":" "})j", "error: name is required."},
      {"add_sheet", R"j({"name":"m","model":true})j", "error: model must be a string."},
      {"add_sheet", R"j({"name":"c","copy_from":"Nope"})j",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: Data, Second, Third, Third copy, Fourth, "
       "Fifth, Scratch, Again, Plan, " +
           longName.substr(1) + "."},
      {"add_sheet", R"j({"name":"c","from_csv":")j" + folder_ + R"j(/missing.csv","copy_from":"Data"})j",
       "error: There is no file at " + folder_ + "/missing.csv."},
      {"add_sheet", R"j({"name":"c","workbook":"Other.xlsx"})j",
       "error: No open workbook is called Other.xlsx. Open workbooks: Budget.xlsx. Use open_file to open "
       "another."},
  });
}

// A name no file can carry is refused by add_sheet and by edit_sheet's
// rename, with the character's code: accepted, it made every later save of
// the workbook fail. The arguments are built as values: JSON text cannot
// carry every such name.
TEST_F(AIWriteToolsTests, NamesAFileCannotCarryAreRefused) {
  AISheetTools sheetTools{workbooks};
  sheetTools.registerWith(router);
  const Workbook before = book();
  for (const auto& [name, message] : testing::unwritableSheetNames()) {
    EXPECT_EQ(testing::callTool(router, executor, "add_sheet", JSONValue::object({{"name", name}})),
              "error: " + message + " Pick another name for the new sheet.");
    EXPECT_EQ(testing::callTool(router, executor, "edit_sheet",
                                JSONValue::object({{"sheet", "Scratch"}, {"rename", name}})),
              "error: " + message);
  }
  EXPECT_EQ(book(), before);
}

TEST_F(AIWriteToolsTests, ACopyOfAnOriginalSheetIsTheAIsAndTheSourceStaysAsItWas) {
  const Sheet source = sheetNamed("Data");
  EXPECT_EQ(call("add_sheet", R"j({"name":"Mine","copy_from":"Data","model":"claude-opus-4"})j"),
            R"j({"position":2,"role":"ai (you may write to it)","sheet":"Mine","used_range":"A1:B1"})j");
  const Sheet& copy = sheetNamed("Mine");
  EXPECT_EQ(copy.cells, source.cells);
  EXPECT_EQ(*copy.merges, *source.merges);
  EXPECT_EQ(copy.tabColor, "FFAF52DE");
  ASSERT_TRUE(copy.role.isAI());
  const AIAuthorship& authorship = *copy.role.authorship();
  const AIAuthorship::Mark byTheAI(AIAuthorship::Mark::Author::ai("Claude", "claude-opus-4"), callSecond);
  EXPECT_EQ(authorship.created, byTheAI);
  // The edit pipeline stamps every new or changed AI sheet with the edit's author.
  EXPECT_EQ(authorship.lastChanged, byTheAI);
  EXPECT_NE(copy.id, source.id);
  EXPECT_EQ(sheetNamed("Data"), source);
  EXPECT_FALSE(sheetNamed("Data").role.isAI());

  // One undo step of the AI's round; the user stays where they were.
  EXPECT_EQ(document->undo->undoActionName(), "AI: Add Sheet");
  EXPECT_EQ(ai.changeCount(), 1);
  EXPECT_EQ(ai.model(), "claude-opus-4");
  EXPECT_EQ(session()->sheetIndex(), 0u);
  EXPECT_TRUE(session()->aiTouched().empty());
  document->undo->undo();
  EXPECT_FALSE(book().sheetIndex("Mine"));
}

TEST_F(AIWriteToolsTests, ARefusedCallLeavesUndoAndTheRoundAlone) {
  // Refused while reading the arguments: no round, no undo step.
  EXPECT_EQ(call("add_sheet", R"j({"name":"x","copy_from":"Data","from_csv":")j" + file("t.csv", "a\n") +
                                  R"j(","model":"gpt-5"})j"),
            "error: Give copy_from or from_csv, not both.");
  EXPECT_EQ(ai.phase(), AISession::Phase::idle);
  EXPECT_FALSE(document->undo->canUndo());
  EXPECT_EQ(ai.model(), "gpt-5");  // kept although the call failed
  EXPECT_EQ(book(), budget());

  // Refused inside the edit: the round has begun, nothing else happened.
  EXPECT_EQ(call("add_sheet", R"j({"name":"second"})j"),
            "error: Another sheet already has this name. Pick another name for the new sheet.");
  EXPECT_EQ(ai.phase(), AISession::Phase::working);
  EXPECT_EQ(ai.changeCount(), 0);
  EXPECT_FALSE(document->undo->canUndo());
  EXPECT_EQ(document->undo->groupingLevel(), 0);
  EXPECT_EQ(book(), budget());
}

TEST_F(AIWriteToolsTests, AddSheetImportsACSVFile) {
  const std::string csv = file("sales.csv", "Region,Date\nNorth,2026-01-05\nA long region name,2026-01-06\n");
  EXPECT_EQ(call("add_sheet", R"j({"name":"Sales","from_csv":")j" + csv + R"j("})j"),
            R"j({"position":7,"role":"ai (you may write to it)","sheet":"Sales","used_range":"A1:B3"})j");
  const Sheet& sheet = sheetNamed("Sales");
  EXPECT_EQ(sheet.tabColor, "FFAF52DE");
  EXPECT_EQ(sheet.cells.find(at("A3"))->value, CellValue::text("A long region name"));
  // Texts and plain numbers keep style 0; dates keep their date format, in a style of this workbook.
  EXPECT_EQ(sheet.cells.find(at("A2"))->styleIndex, 0);
  const int dates = sheet.cells.find(at("B2"))->styleIndex;
  EXPECT_EQ(book().styles->formatCode(dates), "yyyy-mm-dd");
  EXPECT_EQ(sheet.cells.find(at("B3"))->styleIndex, dates);
  // Columns are fitted to their texts: the long region names' column is the widest.
  ASSERT_EQ(sheet.columns->size(), 2u);
  EXPECT_EQ(sheet.columns->front().first, 0);
  EXPECT_GT(*sheet.columns->front().width, *sheet.columns->back().width);
  EXPECT_EQ(document->undo->undoActionName(), "AI: Add Sheet");

  // "~" is the home folder.
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::setenv("HOME", folder_.c_str(), 1);
  const std::string answer = call("add_sheet", R"j({"name":"Home","from_csv":"~/sales.csv"})j");
  ::setenv("HOME", savedHome.c_str(), 1);
  EXPECT_EQ(answer,
            R"j({"position":8,"role":"ai (you may write to it)","sheet":"Home","used_range":"A1:B3"})j");
}

TEST_F(AIWriteToolsTests, AddSheetImportsOnlyRegularFilesOfBoundedSize) {
  const std::string fifo = folder_ + "/pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = folder_ + "/zero.csv";
  fs::create_symlink("/dev/zero", link);
  fs::create_directory(folder_ + "/folder.csv");
  // A sparse file one byte over the cap: refused by its size, nothing read.
  const std::string large = folder_ + "/large.csv";
  {
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(AIWriteTools::maxImportBytes) + 1), 0);
    ::close(fd);
  }
  std::string cells;
  for (int i = 0; i < 100'000; ++i) cells += "1,2\n";
  const std::string most = file("most.csv", cells);
  const std::string tooMany = file("toomany.csv", cells + "3\n");

  check({
      {"add_sheet", R"j({"name":"p","from_csv":")j" + fifo + R"j("})j",
       "error: Tavlo could not import " + fifo + ": it is not a regular file."},
      {"add_sheet", R"j({"name":"z","from_csv":")j" + link + R"j("})j",
       "error: Tavlo could not import " + link + ": it is not a regular file."},
      {"add_sheet", R"j({"name":"d","from_csv":")j" + folder_ + R"j(/folder.csv"})j",
       "error: There is no file at " + folder_ + "/folder.csv."},
      {"add_sheet", R"j({"name":"l","from_csv":")j" + large + R"j("})j",
       "error: That file is larger than 256 MiB; Tavlo imports smaller tables."},
      {"add_sheet", R"j({"name":"t","from_csv":")j" + tooMany + R"j("})j",
       "error: That CSV has more than 200,000 cells; Tavlo imports smaller tables."},
      {"add_sheet", R"j({"name":"m","from_csv":")j" + most + R"j("})j",
       R"j({"position":7,"role":"ai (you may write to it)","sheet":"m","used_range":"A1:B100000"})j"},
  });
  EXPECT_EQ(book().sheetCount(), 7u);
}

TEST_F(AIWriteToolsTests, AnUndecodableCSVReportsTheReadersError) {
  const std::string bad = file("bad.csv", "\xff\xff\xff");
  EXPECT_TRUE(call("add_sheet", R"j({"name":"b","from_csv":")j" + bad + R"j("})j")
                  .starts_with("error: Tavlo could not do that: "));
  EXPECT_EQ(book(), budget());
}

// --- write_cells -----------------------------------------------------------------------

TEST_F(AIWriteToolsTests, WriteCells) {
  check({
      // A shorter row leaves the cells beyond it alone; "written" spans the longest row.
      {"write_cells", R"j({"sheet":"scratch","start":"B2","rows":[[1,2,3],[4]]})j",
       R"j({"sheet":"Scratch","written":"B2:D3"})j"},
      // Strings are typed: a formula, a forced text, a boolean, a percentage; null and "" clear.
      {"write_cells", R"j({"sheet":"Scratch","start":"A5","rows":[["=B2*2","'=A1","TRUE","50%",null,""]]})j",
       R"j({"formula_values":[{"cell":"A5","value":2}],"sheet":"Scratch","written":"A5:F5"})j"},
      {"write_cells",
       R"j({"sheet":"Scratch","start":"A6","rows":[["=1/0","=FOOBAR(1)","=A6&\"!\"","=SUM(("],[1.5,"#N/A"]]})j",
       R"j({"errors":[{"cell":"A6","error":"#DIV/0!","formula":"=1/0"},)j"
       R"j({"cell":"B6","error":"not calculated: function FOOBAR is not supported yet"},)j"
       R"j({"cell":"C6","error":"#DIV/0!","formula":"=A6&\"!\""},)j"
       R"j({"cell":"D6","error":"not calculated: could not read the formula: it ends too early (a value, an )j"
       R"j(argument or a closing parenthesis is missing)"}],"sheet":"Scratch","written":"A6:D7"})j"},
      // The last written row is filled down with its references moved.
      {"write_cells",
       R"j({"sheet":"Scratch","start":"H1","rows":[["n","double"],[1,"=H2*2"]],"fill_down_to":4})j",
       R"j({"formula_values":[{"cell":"I2","value":2},{"cell":"I3","value":2},{"cell":"I4","value":2}],)j"
       R"j("sheet":"Scratch","written":"H1:I4"})j"},
      // Writing into a merge writes its top-left cell, and the answer says so.
      {"write_cells", R"j({"sheet":"Scratch","start":"G2","rows":[["merged"]]})j",
       R"j({"merged":[{"cell":"G2","merged_area":"F1:G2","went_to":"F1"}],"sheet":"Scratch","written":"G2"})j"},
  });
  const Sheet& sheet = sheetNamed("Scratch");
  auto value = [&](const char* a1) {
    const Cell* cell = sheet.cells.find(at(a1));
    return cell ? cell->value : CellValue::empty();
  };
  EXPECT_EQ(value("D2"), CellValue::number(Decimal(3)));
  EXPECT_EQ(value("B3"), CellValue::number(Decimal(4)));
  EXPECT_EQ(value("C3"), CellValue::text("keep"));
  EXPECT_EQ(value("D3"), CellValue::text("keep too"));
  EXPECT_EQ(value("B5"), CellValue::text("=A1"));
  EXPECT_EQ(value("C5"), CellValue::boolean(true));
  EXPECT_EQ(value("D5"), CellValue::number(*DecimalMath::parse("0.5")));
  EXPECT_EQ(book().styles->formatCode(sheet.cells.find(at("D5"))->styleIndex), "0%");
  EXPECT_EQ(value("B7"), CellValue::text("#N/A"));  // as typed: an error code is no error
  ASSERT_TRUE(sheet.cells.find(at("I4"))->formula());
  EXPECT_EQ(sheet.cells.find(at("I4"))->formula()->source, "H4*2");
  EXPECT_EQ(value("F1"), CellValue::text("merged"));
  EXPECT_EQ(document->undo->undoActionName(), "AI: Write Cells");
  EXPECT_EQ(ai.changeCount(), 5);
  // The whole affected block is marked, also where a shorter row wrote nothing.
  const std::set<CellAddress>& touched = session()->aiTouched().at(6);
  EXPECT_TRUE(touched.contains(at("D3")));
  EXPECT_TRUE(touched.contains(at("H4")));
  EXPECT_FALSE(touched.contains(at("E2")));
  // The user stays on the sheet they were on.
  EXPECT_EQ(session()->sheetIndex(), 0u);
}

// A fill down takes the road of written cells: a filled cell inside a merged
// area gives its content to the area's top-left cell and is listed in
// "merged", so nothing is hidden behind a merge, and the answer says what each
// filled cell holds. Only in the merge's first column: elsewhere the top-left
// cell would get another column's formula, and the fill is refused.
TEST_F(AIWriteToolsTests, FillingDownOverAMergeTakesTheRoadOfWrittenCells) {
  struct Case {
    const char* arguments;
    const char* answer;
    // The formulas left in column B and C, rows 1 to 6 ("" for no stored cell).
    std::vector<std::string> columnB, columnC;
  } cases[] = {
      // From inside the merge, in its first column: what was written went to
      // B2, and the filled B3 and B4 went there too.
      {R"j({"sheet":"Scratch","start":"B2","rows":[["=1+1"]],"fill_down_to":6})j",
       R"j({"formula_values":[{"cell":"B2","value":2},{"cell":"B5","value":2},{"cell":"B6","value":2}],)j"
       R"j("merged":[{"cell":"B3","merged_area":"B2:D4","went_to":"B2"},)j"
       R"j({"cell":"B4","merged_area":"B2:D4","went_to":"B2"}],)j"
       R"j("sheet":"Scratch","written":"B2:B6"})j",
       {"", "1+1", "", "", "1+1", "1+1"},
       {"", "", "", "", "", ""}},
      // From above the merge: nothing goes behind it.
      {R"j({"sheet":"Scratch","start":"B1","rows":[["=ROW()"]],"fill_down_to":6})j",
       R"j({"formula_values":[{"cell":"B1","value":1},{"cell":"B2","value":2},{"cell":"B5","value":5},)j"
       R"j({"cell":"B6","value":6}],)j"
       R"j("merged":[{"cell":"B3","merged_area":"B2:D4","went_to":"B2"},)j"
       R"j({"cell":"B4","merged_area":"B2:D4","went_to":"B2"}],)j"
       R"j("sheet":"Scratch","written":"B1:B6"})j",
       {"ROW()", "ROW()", "", "", "ROW()", "ROW()"},
       {"", "", "", "", "", ""}},
      // In another column of the merge, the filled cells would give column C's
      // formula to B2.
      {R"j({"sheet":"Scratch","start":"C2","rows":[["=1+1"]],"fill_down_to":6})j",
       "error: fill_down_to cannot fill C3:C4: it lies in the merged range B2:D4, which keeps only its "
       "top-left cell B2, so a column would get another column's formula. Unmerge it first, or keep the fill "
       "out of its rows.",
       {"", "", "", "", "", ""},
       {"", "", "", "", "", ""}},
      {R"j({"sheet":"Scratch","start":"C1","rows":[["=ROW()"]],"fill_down_to":6})j",
       "error: fill_down_to cannot fill C2:C4: it lies in the merged range B2:D4, which keeps only its "
       "top-left cell B2, so a column would get another column's formula. Unmerge it first, or keep the fill "
       "out of its rows.",
       {"", "", "", "", "", ""},
       {"", "", "", "", "", ""}},
  };
  for (const Case& fill : cases) {
    SCOPED_TRACE(fill.arguments);
    Workbook book = budget();
    book.mutableSheet(5).merges.mutate() = {range("B2:D4")};
    book.mutableSheet(5).cells = {};
    session()->replaceWorkbook(book);
    EXPECT_EQ(call("write_cells", fill.arguments), fill.answer);
    const Sheet& sheet = sheetNamed("Scratch");
    for (int row = 0; row < 6; ++row) {
      for (auto [column, expected] : {std::pair{1, &fill.columnB}, std::pair{2, &fill.columnC}}) {
        const Cell* cell = sheet.cells.find(CellAddress(row, column));
        EXPECT_EQ(cell && cell->formula() ? cell->formula()->source : std::string(), (*expected)[row])
            << CellAddress(row, column).a1();
      }
    }
  }
}

// Each filled column copies the formula the AI wrote in that column, and no
// filled cell holds another column's formula, however merges lie over the
// fill: a source row that one merge shows as one cell across several of the
// fill's columns is refused, and so is a merge among the filled rows that
// would take a filled cell into another column's top-left cell; the answer
// says which, and nothing changes. Every column reads its source as it was
// before the fill. One to three columns, with a merge above the source row,
// around it, over it only, in its column only, reaching left of the fill,
// across the whole fill, and among the filled rows only, in the fill's first
// column, across its columns and reaching left of it.
TEST_F(AIWriteToolsTests, EachFilledColumnCopiesItsOwnSourceWhateverTheMerges) {
  // The formulas of A1:D6, column by column, as written or filled ("" for none).
  using Columns = std::vector<std::vector<std::string>>;
  const Columns plain = {{"", "", "", "", "", ""},
                         {"", "X2", "X3", "X4", "X5", "X6"},
                         {"", "Y2", "Y3", "Y4", "Y5", "Y6"},
                         {"", "Z2", "Z3", "Z4", "Z5", "Z6"}};
  const Columns nothing(4, std::vector<std::string>(6));
  // The formulas, or the refusal.
  using Outcome = std::variant<Columns, std::string>;
  const auto sourceRefused = [](const std::string& merge, const std::string& covered) -> Outcome {
    return "error: fill_down_to cannot copy row 2: the merged range " + merge + " covers " + covered +
           ", which shows one cell for several columns, so each column would not keep its own formula. "
           "Unmerge it first, or end the written rows below the merge.";
  };
  const auto fillRefused = [](const std::string& filled, const std::string& merge,
                              const std::string& topLeft) -> Outcome {
    return "error: fill_down_to cannot fill " + filled + ": it lies in the merged range " + merge +
           ", which keeps only its top-left cell " + topLeft +
           ", so a column would get another column's formula. Unmerge it first, or keep the fill out of "
           "its rows.";
  };
  struct Case {
    std::optional<std::string> merge;
    int width;
    Outcome outcome;
  };
  std::vector<Case> cases;
  for (int width = 1; width <= 3; ++width) {
    Columns none = nothing;
    for (int c = 1; c <= width; ++c) none[c] = plain[c];
    // What was written into a merge went to its top-left cell, B1, and the
    // filled B3 inside it went there too; the other columns are plain.
    Columns inB1 = none;
    inB1[1] = {"X3", "", "", "X4", "X5", "X6"};
    const std::string last = width == 3 ? "D" : "C";
    cases.push_back({std::nullopt, width, none});
    cases.push_back({"B1:D1", width, none});
    cases.push_back({"B1:C3", width, width == 1 ? Outcome(inB1) : sourceRefused("B1:C3", "B2:C2")});
    cases.push_back({"B2:C2", width, width == 1 ? Outcome(none) : sourceRefused("B2:C2", "B2:C2")});
    cases.push_back({"B1:D3", width, width == 1 ? Outcome(inB1) : sourceRefused("B1:D3", "B2:" + last + "2")});
    cases.push_back({"B1:B3", width, inB1});
    // The filled B3 would go to A1.
    cases.push_back({"A1:B3", width, fillRefused("B3", "A1:B3", "A1")});
    // Among the filled rows only: in the fill's first column, the filled cells
    // inside give their content to B4, the last one written wins, and the
    // answer lists them under "merged".
    Columns below = none;
    below[1][3] = "X5";
    below[1][4] = "";
    cases.push_back({"B4:B5", width, below});
    cases.push_back({"B4:C5", width, width == 1 ? Outcome(below) : fillRefused("B4:C5", "B4:C5", "B4")});
    cases.push_back({"A4:B5", width, fillRefused("B4:B5", "A4:B5", "A4")});
  }
  const std::string sources[] = {"\"=X2\"", "\"=Y2\"", "\"=Z2\""};
  for (const Case& fill : cases) {
    std::string row;
    for (int c = 0; c < fill.width; ++c) row += (c ? "," : "") + sources[c];
    const std::string arguments =
        R"j({"sheet":"Scratch","start":"B2","rows":[[)j" + row + R"j(]],"fill_down_to":6})j";
    SCOPED_TRACE(arguments + " over " + fill.merge.value_or("no merge"));
    Workbook workbook = budget();
    Sheet& scratch = workbook.mutableSheet(5);
    scratch.merges.mutate() =
        fill.merge ? std::vector<CellRange>{range(fill.merge->c_str())} : std::vector<CellRange>{};
    scratch.cells = {};
    session()->replaceWorkbook(workbook);
    const std::string answer = call("write_cells", arguments);
    const auto* refusal = std::get_if<std::string>(&fill.outcome);
    if (refusal) {
      EXPECT_EQ(answer, *refusal);
      EXPECT_EQ(book(), workbook);
    }
    const Sheet& sheet = sheetNamed("Scratch");
    const Columns& expected = refusal ? nothing : std::get<Columns>(fill.outcome);
    for (int column = 0; column < 4; ++column) {
      for (int r = 0; r < 6; ++r) {
        const CellAddress address(r, column);
        const Cell* cell = sheet.cells.find(address);
        EXPECT_EQ(cell && cell->formula() ? cell->formula()->source : std::string(), expected[column][r])
            << address.a1();
      }
    }
  }
}

// The merged list names at most 50 cells and says how many more went into merges.
TEST_F(AIWriteToolsTests, TheMergedListSaysHowManyItLeavesOut) {
  Workbook workbook = budget();
  workbook.mutableSheet(5).merges.mutate() = {range("A10:J20")};
  session()->replaceWorkbook(workbook);
  std::string rows;
  for (int r = 0; r < 11; ++r) rows += std::string(r ? "," : "") + "[1,2,3,4,5,6,7,8,9,10]";
  const JSONValue answer =
      JSONValue::decode(call("write_cells", R"j({"sheet":"Scratch","start":"A10","rows":[)j" + rows + "]}"));
  ASSERT_NE(answer["merged"], nullptr);
  EXPECT_EQ(answer["merged"]->arrayValue()->size(), 50u);
  // 110 cells, the top-left one holds what went into the others.
  ASSERT_NE(answer["merged_not_listed"], nullptr);
  EXPECT_EQ(answer["merged_not_listed"]->encodedData(), "59");
  // None is said when the list holds them all.
  EXPECT_EQ(JSONValue::decode(call(
                "write_cells", R"j({"sheet":"Scratch","start":"A10","rows":[[1,2]]})j"))["merged_not_listed"],
            nullptr);
}

TEST_F(AIWriteToolsTests, WriteCellsChecksBeforeWriting) {
  std::string tenByTen = "[";
  for (int i = 0; i < 10; ++i) tenByTen += i ? ",[1,2,3,4,5,6,7,8,9,10]" : "[1,2,3,4,5,6,7,8,9,10]";
  tenByTen += "]";
  check({
      {"write_cells", R"j({"sheet":"Data","start":"A1","rows":[[1]]})j",
       "error: Data is original data, which is read-only for you. Use add_sheet with copy_from=\"Data\" and "
       "change the copy instead."},
      {"write_cells", R"j({"start":"A1","rows":[[1]]})j", "error: sheet is required."},
      {"write_cells", R"j({"sheet":"Nope","start":"A1","rows":[[1]]})j",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: Data, Second, Third, Fourth, Fifth, "
       "Scratch."},
      {"write_cells", R"j({"sheet":"Scratch","rows":[[1]]})j", "error: start is required."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A0","rows":[[1]]})j",
       "error: A0 is not a cell like B2."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1:B2","rows":[[1]]})j",
       "error: A1:B2 is not a cell like B2."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1"})j", "error: rows is required."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":null})j", "error: rows is required."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[]})j", "error: rows is required."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":"1,2"})j", "error: rows must be a list."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1],2]})j",
       "error: rows[1] must be a list of values."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1,[2]]]})j",
       "error: rows[0][1] must be a string, number, boolean or null."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1],[{}]]})j",
       "error: rows[1][0] must be a string, number, boolean or null."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1]],"fill_down_to":2.5})j",
       "error: fill_down_to must be a whole number."},
      // fill_down_to must reach below the last written row (here row 2).
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1],[2]],"fill_down_to":2})j",
       "error: fill_down_to (2) must be below the last written row (2)."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1],[2]],"fill_down_to":-4})j",
       "error: fill_down_to (-4) must be below the last written row (2)."},
      {"write_cells", R"j({"sheet":"Scratch","start":"XFD1","rows":[[1,2]]})j",
       "error: Nothing to write, or the cells would go past the edge of the sheet."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[]]})j",
       "error: Nothing to write, or the cells would go past the edge of the sheet."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1048576","rows":[[1],[2]]})j",
       "error: Nothing to write, or the cells would go past the edge of the sheet."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1]],"fill_down_to":1048577})j",
       "error: Nothing to write, or the cells would go past the edge of the sheet."},
      // Ten rows of ten filled down to row 1001: 1001 rows of 10 cells.
      {"write_cells",
       R"j({"sheet":"Scratch","start":"A1","rows":)j" + tenByTen + R"j(,"fill_down_to":1001})j",
       "error: That is more than 10000 cells in one call; write in smaller parts."},
      // A formula no file can hold would stop every save of the workbook.
      {"write_cells", R"j({"sheet":"Scratch","start":"B2","rows":[[1,"=SUBSTITUTE(A1,\"\u000b\",\" \")"]]})j",
       "error: Formulas can't contain the character U+000B, which a saved file can't hold (the formula for "
       "C2). Delete it from the formula."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[["=\"a\uffff\""]]})j",
       "error: Formulas can't contain the character U+FFFF, which a saved file can't hold (the formula for "
       "A1). Delete it from the formula."},
  });
  EXPECT_EQ(book(), budget());
  EXPECT_FALSE(document->undo->canUndo());
  EXPECT_EQ(ai.phase(), AISession::Phase::idle);
}

// A JSON number with no finite decimal cannot come through the decoder; the
// router takes arguments as values, so one is handed over directly.
TEST_F(AIWriteToolsTests, WriteCellsRefusesANumberThatIsNotFinite) {
  JSONValue arguments = JSONValue::object(
      {{"sheet", "Scratch"},
       {"start", "A1"},
       {"rows", JSONValue::array({JSONValue::array({1, std::numeric_limits<double>::infinity()})})}});
  std::optional<JSONValue> result;
  router.handle(MCPBridge::Request("id", "write_cells", arguments), [&](JSONValue value) { result = value; });
  executor.runPending();
  ASSERT_TRUE(result);
  EXPECT_EQ(*(*(*result)["content"]->arrayValue())[0]["text"]->stringValue(),
            "rows[0][1] is not a finite number.");
  EXPECT_EQ(book(), budget());
}

TEST_F(AIWriteToolsTests, WriteCellsLimits) {
  auto rowsOf = [](int count, int width, const std::string& value) {
    std::string rows = "[";
    for (int i = 0; i < count; ++i) {
      rows += i ? ",[" : "[";
      for (int j = 0; j < width; ++j) rows += (j ? "," : "") + value;
      rows += "]";
    }
    return rows + "]";
  };
  check({
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":)j" + rowsOf(100, 101, "1") + "}",
       "error: That is more than 10000 cells in one call; write in smaller parts."},
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":)j" + rowsOf(100, 100, "1") + "}",
       // Scratch's merge F1:G2 holds three of them: their values went to F1.
       R"j({"merged":[{"cell":"G1","merged_area":"F1:G2","went_to":"F1"},)j"
       R"j({"cell":"F2","merged_area":"F1:G2","went_to":"F1"},{"cell":"G2","merged_area":"F1:G2","went_to":"F1"}],)j"
       R"j("sheet":"Scratch","written":"A1:CV100"})j"},
      // Exactly 10000 cells with a fill-down: rows 1 to 1000 of ten columns,
      // filled from row 3, below the merge.
      {"write_cells",
       R"j({"sheet":"Scratch","start":"A1","rows":[[1,2,3,4,5,6,7,8,9,10],[1,2,3,4,5,6,7,8,9,10],)j"
       R"j([1,2,3,4,5,6,7,8,9,10]],"fill_down_to":1000})j",
       R"j({"merged":[{"cell":"G1","merged_area":"F1:G2","went_to":"F1"},)j"
       R"j({"cell":"F2","merged_area":"F1:G2","went_to":"F1"},{"cell":"G2","merged_area":"F1:G2","went_to":"F1"}],)j"
       R"j("sheet":"Scratch","written":"A1:J1000"})j"},
      // One more than the last written row is accepted.
      {"write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[1],[2]],"fill_down_to":3})j",
       R"j({"sheet":"Scratch","written":"A1:A3"})j"},
  });

  // 101 formulas: the first 100 values. 60 errors: the first 50 (below Scratch's merge).
  JSONValue formulas = JSONValue::decode(
      call("write_cells", R"j({"sheet":"Scratch","start":"A3","rows":)j" + rowsOf(1, 101, "\"=1+1\"") + "}"));
  EXPECT_EQ((*formulas["formula_values"]->arrayValue()).size(), 100u);
  EXPECT_EQ(*(*formulas["formula_values"]->arrayValue())[99]["cell"]->stringValue(), "CV3");
  EXPECT_EQ(formulas["errors"], nullptr);
  JSONValue errors = JSONValue::decode(
      call("write_cells", R"j({"sheet":"Scratch","start":"A4","rows":)j" + rowsOf(6, 10, "\"=1/0\"") + "}"));
  EXPECT_EQ((*errors["errors"]->arrayValue()).size(), 50u);
  // Formula cells past the error limit are listed by their values instead.
  EXPECT_EQ((*errors["formula_values"]->arrayValue()).size(), 10u);
  EXPECT_EQ(*(*errors["formula_values"]->arrayValue())[0]["value"]->stringValue(), "#DIV/0!");
}

TEST_F(AIWriteToolsTests, WritingWhatIsThereChangesNothingButAnswers) {
  EXPECT_EQ(call("write_cells", R"j({"sheet":"Scratch","start":"A1","rows":[[null,null],[null]]})j"),
            R"j({"sheet":"Scratch","written":"A1:B2"})j");
  EXPECT_EQ(book(), budget());
  EXPECT_FALSE(document->undo->canUndo());
  EXPECT_EQ(ai.changeCount(), 0);
  EXPECT_TRUE(session()->aiTouched().empty());
}

}  // namespace
}  // namespace tavlo::AIWriteToolsTests
