#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <optional>

#include "Tavlo/ai/AIReadTools.h"
#include "Tavlo/ai/tests/FakeDocuments.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "core/tables/tests/StandInWorkers.h"
#include "core/tables/tests/TableFixtures.h"
#include "platform/FileIO.h"
#include "platform/Text.h"

namespace tavlo::AIReadToolsTests {
namespace {

namespace fs = std::filesystem;
using testing::FakeRegistry;

SheetRole aiRole(const char* client, const char* model) {
  return SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai(client, model), {})));
}

// Budget.xlsx: a titled table with totals and stray cells (Sales), a block of
// numbers (Loan), a sheet whose name needs quotes, AI sheets with and without
// a structure lock, an empty sheet and content that starts at C3 (Box).
Workbook budget() {
  Sheet sales(1, "Sales");
  put(sales, "B1", text("Sales 2026"));
  putRow(sales, "A2", {text("Region"), text("Amount"), text("Date"), text("Flag"), text("Empty")});
  putRow(sales, "A3", {text("North"), number("10"), number("46023", dateStyle), boolean(true)});
  putRow(sales, "A4", {text("South"), number("20.5"), number("46024", dateStyle), text("n/a")});
  putRow(sales, "A5", {text("Total"), formula("SUM(B3:B4)", CellValue::number(*DecimalMath::parse("30.5")))});
  put(sales, "G20", text("stray note"));
  Cell old(CellValue::number(Decimal(20)),
           CellFormula("B3*2", CellValue::number(Decimal(20)), std::nullopt,
                       FormulaStatus::notRecalculated("function WEBSERVICE is not supported yet")));
  put(sales, "H40", old);
  sales.setColumnWidth(8.4333, {1, 1});
  sales.setColumnWidth(12, {3, 5});
  sales.setHidden(true, SheetAxis::columns, {9, 9});
  sales.setRowHeight(30, {11, 13});
  sales.setRowHeight(20, {14, 14});
  sales.setHidden(true, SheetAxis::rows, {6, 7});
  sales.setHidden(true, SheetAxis::rows, {9, 9});
  sales.freeze(2, 1);
  sales.merges.mutate() = {range("B1:D1")};

  Sheet loan(2, "Loan");
  for (int row = 0; row < 30; ++row)
    for (int column = 0; column < 4; ++column)
      loan.cells.set(CellAddress(row, column), Cell(CellValue::number(Decimal((row + 1) * 10 + column + 1))));

  Sheet quoted(3, "Q1 '23");
  put(quoted, "A1", number("5"));

  Sheet claude(4, "Claude", aiRole("Claude", "claude-sonnet-4"));
  putRow(claude, "A1", {text("x"), text("y")});
  putRow(claude, "A2", {number("1"), number("2")});
  Sheet scratch(5, "Scratch", aiRole("Claude", "claude-sonnet-4"));
  Sheet empty(6, "Empty");

  Sheet box(7, "Box");
  putRow(box, "C3", {text("a, b"), number("1.5"), boolean(true)});
  put(box, "E10", number("2"));

  return workbookOf({sales, loan, quoted, claude, scratch, empty, box});
}

class AIReadToolsTests : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-readtools-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache) savedCache_ = cache;
    ::setenv("XDG_CACHE_HOME", folder_.c_str(), 1);

    tools.registerWith(router);
    auto document = registry.add("/a/Budget.xlsx", {"x"});
    document->session()->replaceWorkbook(budget());
    document->session()->structureLock = [](std::int64_t sheetID) -> std::optional<StructureLock> {
      if (sheetID == 4) return StructureLock(StructureLock::Kind::comments);
      return std::nullopt;
    };
    registry.front = document;
  }
  void TearDown() override {
    if (savedCache_) {
      ::setenv("XDG_CACHE_HOME", savedCache_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    fs::remove_all(folder_);
  }

  // The tool's result through the router: its text, with "error: " in front of an error.
  std::string call(const std::string& tool, const std::string& arguments) {
    return testing::callTool(router, executor, tool, arguments);
  }
  JSONValue decoded(const std::string& tool, const std::string& arguments) {
    std::string text = call(tool, arguments);
    EXPECT_FALSE(text.starts_with("error: ")) << text;
    return JSONValue::decode(text);
  }

  void check(const std::vector<testing::ToolCase>& cases) {
    testing::expectToolCases(router, executor, cases);
  }

  std::string folder_;
  std::optional<std::string> savedCache_;
  ManualExecutor executor;
  AISession ai{executor};
  FakeRegistry registry{executor};
  AIWorkbooks workbooks{registry, ai};
  AIReadTools tools{workbooks, executor};
  AIToolRouter router{executor, ai};
};

TEST_F(AIReadToolsTests, DescribeSheet) {
  check({
      // Title, header, data, totals; an all-empty column is left out of "columns";
      // a date column and a mixed one have no stats; stray cells outside the
      // block, the not-recalculated formula in both lists; the layout keys.
      {"describe_sheet", R"j({"sheet":"sales"})j",
       R"j({"blocks":[{"columns":[)j"
       R"j({"column":"A","count":2,"name":"Region","samples":["North","South"],"type":"text"},)j"
       R"j({"column":"B","count":2,"max":20.5,"min":10,"name":"Amount","samples":["10","20.5"],"sum":30.5,"type":"number"},)j"
       R"j({"column":"C","count":2,"format":"yyyy-mm-dd","name":"Date","samples":["2026-01-01","2026-01-02"],"type":"date"},)j"
       R"j({"column":"D","count":2,"name":"Flag","samples":["TRUE","n/a"],"type":"mixed"}],)j"
       R"j("data_rows":"3-4","header_row":2,)j"
       R"j("note":"The totals row is left out of the column stats and of the SQL table; read it with read_range.",)j"
       R"j("range":"A1:E5","table":"Sales","title":"Sales 2026","totals_row":5}],)j"
       R"j("column_widths":{"B":8.43,"D:F":12},"formulas":2,"frozen":{"columns":1,"rows":2},)j"
       R"j("hidden_columns":["J"],"hidden_rows":["7:8","10"],"merged":["B1:D1"],)j"
       R"j("not_recalculated":[{"cell":"H40","reason":"function WEBSERVICE is not supported yet","value_from_file":20}],)j"
       R"j("other_cells":[{"cell":"G20","value":"stray note"},{"cell":"H40","formula":"=B3*2","value":20}],)j"
       R"j("role":"original (read-only for you)","row_heights":{"12:14":30,"15":20},)j"
       R"j("sheet":"Sales","used_range":"A1:H40","workbook":"Budget.xlsx"})j"},
      // Empty sheets: no optional keys, but an AI sheet says who made it.
      {"describe_sheet", R"j({"sheet":"Empty"})j",
       R"j({"blocks":[],"formulas":0,"role":"original (read-only for you)","sheet":"Empty","used_range":null,)j"
       R"j("workbook":"Budget.xlsx"})j"},
      {"describe_sheet", R"j({"sheet":"Scratch"})j",
       R"j({"blocks":[],"by":"Claude (claude-sonnet-4)","formulas":0,"role":"ai (you may write to it)",)j"
       R"j("sheet":"Scratch","used_range":null,"workbook":"Budget.xlsx"})j"},
      // An AI sheet under a structure lock says why rows cannot be inserted.
      {"describe_sheet", R"j({"sheet":"Claude","workbook":"Budget.xlsx"})j",
       R"j({"blocks":[{"columns":[{"column":"A","count":1,"max":1,"min":1,"name":"x","samples":["1"],"sum":1,)j"
       R"j("type":"number"},{"column":"B","count":1,"max":2,"min":2,"name":"y","samples":["2"],"sum":2,)j"
       R"j("type":"number"}],"data_rows":"2-2","header_row":1,"range":"A1:B2","table":"Claude"}],)j"
       R"j("by":"Claude (claude-sonnet-4)","formulas":0,)j"
       R"j("insert_delete":"not possible: it has comments; copy the sheet with add_sheet copy_from to do it",)j"
       R"j("role":"ai (you may write to it)","sheet":"Claude","used_range":"A1:B2","workbook":"Budget.xlsx"})j"},
      {"describe_sheet", R"j({})j", "error: sheet is required."},
      {"describe_sheet", R"j({"sheet":"Nope"})j",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: Sales, Loan, Q1 '23, Claude, Scratch, "
       "Empty, Box."},
  });
}

TEST_F(AIReadToolsTests, DescribeSheetListsTheFirstTwentyStrayCellsInRowOrder) {
  Workbook book = budget();
  Sheet& sheet = book.mutableSheet(5);
  // Every cell alone between empty rows: none forms a block.
  for (int i = 0; i < 25; ++i)
    sheet.cells.set(CellAddress(2 * (24 - i), i % 3), Cell(CellValue::number(Decimal(i))));
  registry.front->session()->replaceWorkbook(book);
  JSONValue described = decoded("describe_sheet", R"j({"sheet":"Empty"})j");
  const JSONValue::Array& others = *described["other_cells"]->arrayValue();
  ASSERT_EQ(others.size(), 20u);
  EXPECT_EQ(*others[0]["cell"]->stringValue(), "A1");
  EXPECT_EQ(*others[19]["cell"]->stringValue(), "C39");
  EXPECT_EQ(*described["used_range"]->stringValue(), "A1:C49");
}

TEST_F(AIReadToolsTests, ReadRange) {
  check({
      // A cell range is never clipped, even on an empty sheet.
      {"read_range", R"j({"range":"B2","sheet":"Empty"})j",
       R"j({"range":"B2","sheet":"Empty","values":[[null]],"workbook":"Budget.xlsx"})j"},
      {"read_range", R"j({"range":"C:E","sheet":"Empty"})j", "error: Empty is empty in C:E."},
      {"read_range", R"j({"range":"3:5","sheet":"Empty"})j", "error: Empty is empty in 3:5."},
      // Whole lines shrink to A1 through the end of the content (A1:D30).
      {"read_range", R"j({"range":"Loan!A:A","sheet":"Sales"})j",
       R"j({"range":"A1:A30","sheet":"Loan","values":[[11],[21],[31],[41],[51],[61],[71],[81],[91],[101],)j"
       R"j([111],[121],[131],[141],[151],[161],[171],[181],[191],[201],[211],[221],[231],[241],[251],[261],)j"
       R"j([271],[281],[291],[301]],"workbook":"Budget.xlsx"})j"},
      {"read_range", R"j({"range":"2:3","sheet":"loan"})j",
       R"j({"range":"A2:D3","sheet":"Loan","values":[[21,22,23,24],[31,32,33,34]],"workbook":"Budget.xlsx"})j"},
      {"read_range", R"j({"range":"E:F","sheet":"Loan"})j", "error: Loan is empty in E:F."},
      // The current sheet when none is named; a quoted name with a doubled apostrophe.
      {"read_range", R"j({"range":"A1"})j",
       R"j({"range":"A1","sheet":"Sales","values":[[null]],"workbook":"Budget.xlsx"})j"},
      {"read_range", R"j({"range":"'Q1 ''23'!A1:B1"})j",
       R"j({"range":"A1:B1","sheet":"Q1 '23","values":[[5,null]],"workbook":"Budget.xlsx"})j"},
      // What the user sees, the formulas, and an empty stored cell against a missing one.
      {"read_range", R"j({"range":"A3:E3","include":["text","formulas","other"]})j",
       R"j({"formulas":[[null,null,null,null,null]],"range":"A3:E3","sheet":"Sales",)j"
       R"j("text":[["North","10","2026-01-01","TRUE",null]],"values":[["North",10,46023,true,null]],)j"
       R"j("workbook":"Budget.xlsx"})j"},
      {"read_range", R"j({"range":"B5","include":["formulas"]})j",
       R"j({"formulas":[["=SUM(B3:B4)"]],"range":"B5","sheet":"Sales","values":[[30.5]],"workbook":"Budget.xlsx"})j"},
      {"read_range", R"j({"range":"A1:B1001"})j",
       "error: A1:B1001 has 2002 cells; read_range returns at most 2000. Read a smaller range, or use query "
       "or "
       "export_sheet for whole tables."},
      // A range of cells keeps its size, however far it reaches.
      {"read_range", R"j({"range":"A1:Z100"})j",
       "error: A1:Z100 has 2600 cells; read_range returns at most 2000. Read a smaller range, or use "
       "query or export_sheet for whole tables."},
      {"read_range", R"j({"range":"A1:"})j",
       "error: A1: is not a cell or range like B2, A1:C10, C:E or 3:5."},
      {"read_range", R"j({"range":"Nope!A1"})j",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: Sales, Loan, Q1 '23, Claude, Scratch, "
       "Empty, Box."},
      {"read_range", R"j({"range":"A1","include":"text"})j", "error: include must be a list."},
  });
  // The whole sheet is whole columns: cut to the content.
  EXPECT_EQ(*decoded("read_range", R"j({"range":"A1:XFD1048576","sheet":"Loan"})j")["range"]->stringValue(),
            "A1:D30");
  EXPECT_EQ(*decoded("read_range", R"j({"range":"A:XFD"})j")["range"]->stringValue(), "A1:H40");
  // Exactly 2000 cells are allowed.
  JSONValue read = decoded("read_range", R"j({"range":"A1:B1000","sheet":"Loan"})j");
  EXPECT_EQ(read["values"]->arrayValue()->size(), 1000u);
}

// A data table's first cell: a formula with no text of its own (its file
// names what it is computed from beside it). The AI reads its value, never "=".
TEST_F(AIReadToolsTests, AFormulaWithoutTextReadsAsItsValue) {
  Workbook book = budget();
  put(book.mutableSheet(5), "B2",
      Cell(CellValue::number(Decimal(10)), CellFormula("", CellValue::number(Decimal(10)))));
  registry.front->session()->replaceWorkbook(book);
  check({
      {"read_range", R"j({"range":"Empty!B2","include":["formulas"]})j",
       R"j({"formulas":[[null]],"range":"B2","sheet":"Empty","values":[[10]],"workbook":"Budget.xlsx"})j"},
  });
  JSONValue described = decoded("describe_sheet", R"j({"sheet":"Empty"})j");
  const JSONValue::Array& others = *described["other_cells"]->arrayValue();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].encodedData(), R"j({"cell":"B2","value":10})j");
}

TEST_F(AIReadToolsTests, ReadRangeReadsTheSheetOfTheRangeOverTheSheetArgument) {
  EXPECT_EQ(call("read_range", R"j({"range":"Loan!B1","sheet":"Nope"})j"),
            R"j({"range":"B1","sheet":"Loan","values":[[12]],"workbook":"Budget.xlsx"})j");
}

TEST_F(AIReadToolsTests, Evaluate) {
  check({
      {"evaluate", R"j({"formula":"1/0"})j", R"j({"formula":"=1/0","value":"#DIV/0!"})j"},
      {"evaluate", R"j({"formula":"=2/3"})j",
       R"j({"formula":"=2/3","text":"0.666666666666667","value":0.6666666666666666})j"},
      {"evaluate", R"j({"formula":"A1*2","sheet":"loan"})j",
       R"j({"formula":"=A1*2","text":"22","value":22})j"},
      {"evaluate", R"j({"formula":"SUM(Loan!A1:A3)+B3"})j",
       R"j({"formula":"=SUM(Loan!A1:A3)+B3","text":"73","value":73})j"},
      {"evaluate", R"j({"formula":"A3&\"!\""})j", R"j({"formula":"=A3&\"!\"","value":"North!"})j"},
      {"evaluate", R"j({"formula":"FOOBAR(1)"})j",
       "error: Tavlo can't calculate this formula: function FOOBAR is not supported yet."},
      {"evaluate", R"j({"formula":" "})j", "error: formula is required."},
      {"evaluate", R"j({"formula":"1","sheet":"Nope"})j",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: Sales, Loan, Q1 '23, Claude, Scratch, "
       "Empty, Box."},
  });
  // Why a formula cannot be read is said in words, not by an internal name.
  check({
      {"evaluate", R"j({"formula":"SUM(("})j",
       "error: Tavlo can't calculate this formula: could not read the formula: it ends too early (a value, "
       "an argument or a closing parenthesis is missing)."},
      {"evaluate", R"j({"formula":"1+@"})j",
       "error: Tavlo can't calculate this formula: could not read the formula: the character \"@\" cannot be "
       "used there."},
      {"evaluate", R"j({"formula":"{1,2}"})j",
       "error: Tavlo can't calculate this formula: could not read the formula: an array constant is not "
       "supported."},
      // A token where it cannot stand is quoted as it is written.
      {"evaluate", R"j({"formula":"A1 $B$2:C3"})j",
       "error: Tavlo can't calculate this formula: could not read the formula: \"$B$2:C3\" is not expected "
       "there."},
      {"evaluate", R"j({"formula":"1 2.5"})j",
       "error: Tavlo can't calculate this formula: could not read the formula: \"2.5\" is not expected "
       "there."},
  });
}

// The decimal type holds numbers up to 10^400, beyond what JSON's numbers (doubles)
// hold; such a number became an answer that could not be written at all.
TEST_F(AIReadToolsTests, NumbersBeyondDoublesAreNull) {
  Workbook book = budget();
  Sheet& huge = book.mutableSheet(5);
  putRow(huge, "A1", {text("n"), text("m")});
  putRow(huge, "A2", {number("1E308"), formula("10^400", CellValue::number(*DecimalMath::parse("1E400")))});
  putRow(huge, "A3", {number("1E308"), number("1")});
  registry.front->session()->replaceWorkbook(book);
  check({
      {"evaluate", R"j({"formula":"10^400"})j", R"j({"formula":"=10^400","text":"1E+400","value":null})j"},
      {"read_range", R"j({"range":"B2","sheet":"Empty"})j",
       R"j({"range":"B2","sheet":"Empty","values":[[null]],"workbook":"Budget.xlsx"})j"},
  });
  const JSONValue described = decoded("describe_sheet", R"j({"sheet":"Empty"})j");
  const JSONValue& columns = *(*described["blocks"]->arrayValue())[0]["columns"];
  EXPECT_EQ(
      columns.encodedData(),
      R"j([{"column":"A","count":2,"max":1e+308,"min":1e+308,"name":"n","samples":["1E+308"],"sum":null,)j"
      R"j("type":"number"},{"column":"B","count":2,"max":null,"min":1,"name":"m","samples":["1E+400","1"],)j"
      R"j("sum":null,"type":"number"}])j");
}

TEST_F(AIReadToolsTests, Query) {
  const std::string tables =
      "Tables: Sales(_row, Region, Amount, Date, Flag, Empty); Loan(_row, A, B, C, D); Claude(_row, x, y); "
      "Box(_row, C, D, E).";
  check({
      {"query", R"j({"sql":"SELECT Region, Amount, Date, Flag, Empty FROM Sales ORDER BY Amount DESC"})j",
       R"j({"columns":["Region","Amount","Date","Flag","Empty"],"row_count":2,)j"
       R"j("rows":[["South",20.5,"2026-01-02","n/a",null],["North",10,"2026-01-01",1,null]],"truncated":false})j"},
      {"query", R"j({"sql":"SELECT count(*) AS n, sum(A) FROM loan WHERE _row <= 3"})j",
       R"j({"columns":["n","sum(A)"],"row_count":1,"rows":[[3,63]],"truncated":false})j"},
      // A named table in other letter case replaces the block for this query only.
      {"query", R"j({"sql":"SELECT * FROM sales","tables":{"SALES":"Loan!A1:B3"}})j",
       R"j({"columns":["_row","A","B"],"row_count":2,"rows":[[2,21,22],[3,31,32]],"truncated":false})j"},
      // Whole columns load only the content's part.
      {"query", R"j({"sql":"SELECT count(*), max(_row) FROM t","tables":{"t":"A:XFD"}})j",
       R"j({"columns":["count(*)","max(_row)"],"row_count":1,"rows":[[39,40]],"truncated":false})j"},
      {"query", R"j({"sql":"SELECT Nope FROM Sales"})j",
       "error: The query failed: no such column: Nope. " + tables},
      {"query", R"j({"sql":"DELETE FROM Sales"})j",
       "error: The query failed: only SELECT queries are allowed. " + tables},
      {"query", R"j({"sql":"ATTACH 'file:)j" + folder_ + R"j(/x.db?mode=rwc' AS x"})j",
       "error: The query failed: not authorized. " + tables},
      {"query", R"j({"sql":"SELECT 1","tables":{"t":5}})j",
       "error: tables.t must be a range like Loan!A1:J20."},
      {"query", R"j({"sql":"SELECT 1","tables":{"t":"A1:"}})j",
       "error: A1: is not a cell or range like B2, A1:C10, C:E or 3:5."},
      {"query", R"j({"sql":"SELECT 1","tables":{"t":"Nope!A1:B2"}})j",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: Sales, Loan, Q1 '23, Claude, Scratch, "
       "Empty, Box."},
      {"query", R"j({"sql":"SELECT 1","tables":[]})j", "error: tables must be an object."},
      {"query", R"j({})j", "error: sql is required."},
  });
  EXPECT_FALSE(fs::exists(folder_ + "/x.db"));

  JSONValue many = decoded(
      "query",
      R"j({"sql":"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<600) SELECT x FROM c"})j");
  EXPECT_EQ(many["rows"]->arrayValue()->size(), 500u);
  EXPECT_EQ(*many["row_count"]->intValue(), 500);
  EXPECT_EQ(*many["truncated"]->boolValue(), true);
}

// A statement runs and is waited for off the main thread: the main thread
// keeps turning while it runs, the router's calls wait their turn behind it,
// and its answer is over the workbook as it was when the call came, even when
// the workbook changes or its document closes meanwhile.
TEST_F(AIReadToolsTests, QueryLeavesTheMainThreadFreeWhileItsStatementRuns) {
  auto started = std::make_shared<std::promise<void>>();
  auto gate = std::make_shared<std::promise<void>>();
  tools.runStatement = [started, opened = gate->get_future().share()](
                           std::string_view sql, const std::vector<SQLQuery::TableSource>& tables,
                           const SQLQuery::Limits& limits, const SQLQuery::Stop* stop) {
    started->set_value();
    opened.wait();
    return SQLQuery::run(sql, tables, limits, stop);
  };
  std::optional<JSONValue> answer;
  std::optional<JSONValue> next;
  router.handle(
      MCPBridge::Request("1", "query", JSONValue::decode(R"j({"sql":"SELECT sum(Amount) AS s FROM Sales"})j"),
                         "claude-code"),
      [&](JSONValue result) { answer = std::move(result); });
  executor.runPending();
  started->get_future().wait();

  bool turned = false;
  executor.post([&] { turned = true; });
  router.handle(
      MCPBridge::Request("2", "read_range", JSONValue::decode(R"j({"range":"Sales!B1"})j"), "codex"),
      [&](JSONValue result) { next = std::move(result); });
  executor.runPending();
  EXPECT_TRUE(turned);
  EXPECT_FALSE(answer);
  EXPECT_FALSE(next);

  auto document = std::static_pointer_cast<testing::FakeDocument>(registry.front);
  Workbook changed = budget();
  put(changed.mutableSheet(0), "B3", number("1000"));
  document->session()->replaceWorkbook(changed);
  registry.close(document);
  registry.front = nullptr;
  document.reset();

  gate->set_value();
  ASSERT_TRUE(testing::runUntil(executor, [&] { return answer && next; }));
  EXPECT_EQ(testing::resultText(*answer),
            R"j({"columns":["s"],"row_count":1,"rows":[[30.5]],"truncated":false})j");
  EXPECT_TRUE(testing::resultText(*next).starts_with("error: ")) << testing::resultText(*next);
}

// Read tools that go while a statement runs stop it and wait for its thread,
// and its answer is never given: nothing of the call outlives them, and going
// does not wait out the statement, here one that would never end.
TEST_F(AIReadToolsTests, AQueryRunningWhenItsToolsGoIsStoppedAndNeverAnswered) {
  auto started = std::make_shared<std::promise<void>>();
  AIToolRouter ownRouter{executor, ai};
  auto ownTools = std::make_unique<AIReadTools>(workbooks, executor);
  ownTools->registerWith(ownRouter);
  ownTools->runStatement = [started](std::string_view sql, const std::vector<SQLQuery::TableSource>& tables,
                                     const SQLQuery::Limits& limits, const SQLQuery::Stop* stop) {
    SQLQuery::Limits endless = limits;
    endless.timeout = std::numeric_limits<double>::infinity();
    started->set_value();
    return SQLQuery::run(sql, tables, endless, stop);
  };
  bool answered = false;
  ownRouter.handle(
      MCPBridge::Request(
          "1", "query",
          JSONValue::decode(
              R"j({"sql":"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"})j")),
      [&](JSONValue) { answered = true; });
  executor.runPending();
  started->get_future().wait();
  ownTools.reset();
  executor.runPending();
  EXPECT_FALSE(answered);
}

// Quitting while a query runs ends it whatever its process does or fails to
// do at any step, with its rows or its request filling the socket's buffer:
// the read tools go within a guard far above any wait of the statement, no
// process is left behind, running or waiting to be reaped, and the query is
// never answered.
TEST_F(AIReadToolsTests, QuittingEndsAQueryWhateverItsProcessDoes) {
  for (const StandInWorkers::Named& named : StandInWorkers::parts) {
    SCOPED_TRACE(named.name);
    const StandInWorkers::Gate gate;
    const std::string program = StandInWorkers::programFor(named.part);
    AIToolRouter ownRouter{executor, ai};
    auto ownTools = std::make_unique<AIReadTools>(workbooks, executor);
    ownTools->registerWith(ownRouter);
    // The tables of the workbook give way to ones larger than a socket's buffer.
    ownTools->runStatement = [&](std::string_view sql, const std::vector<SQLQuery::TableSource>&,
                                 const SQLQuery::Limits& limits, const SQLQuery::Stop* stop) {
      return SQLQuery::run(sql, StandInWorkers::largeTables(StandInWorkers::whileLoading(named.part, gate)),
                           limits, stop, program);
    };
    bool answered = false;
    ownRouter.handle(
        MCPBridge::Request("1", "query", JSONValue::decode(R"j({"sql":"SELECT count(*) FROM t"})j")),
        [&](JSONValue) { answered = true; });
    executor.runPending();
    EXPECT_TRUE(gate.wait(std::chrono::seconds(60)));
    auto gone = std::async(std::launch::async, [&] { ownTools.reset(); });
    // A guard far above the moment it takes: a process that is never killed
    // is killed here, so that the test ends.
    const bool quit = gone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!quit) StandInWorkers::killChildren();
    EXPECT_TRUE(quit);
    gone.get();
    executor.runPending();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(StandInWorkers::noChildLeft());
  }
}

// Table names are read ignoring letter case, as SQL reads them, whether or not
// the statement reads a column of the table: a count that read 0 rows was
// taken for the answer.
TEST_F(AIReadToolsTests, QueryTableNamesIgnoreLetterCase) {
  struct Table {
    std::string name;
    std::string tables;  // the "tables" argument that makes it, if any
    int rows;
  };
  const Table tables[] = {{"Loan", "", 30}, {"Extra", R"j(,"tables":{"Extra":"Loan!A1:B5"})j", 4}};
  for (const Table& table : tables) {
    const std::string lower = Text::lowercased(table.name), upper = Text::uppercased(table.name);
    const std::string spellings[] = {
        table.name, lower, upper, "\\\"" + upper + "\\\"", "[" + lower + "]", "`" + upper + "`"};
    for (const std::string& t : spellings) {
      const std::pair<std::string, int> statements[] = {
          {"SELECT count(*) FROM " + t, table.rows},
          {"SELECT count(*) FROM (SELECT 1 FROM " + t + ")", table.rows},
          {"SELECT count(*) FROM " + t + " WHERE EXISTS (SELECT 1 FROM " + t + ")", table.rows},
          {"SELECT count(*) FROM " + t + " AS a, " + t + " AS b", table.rows * table.rows},
          {"SELECT count(_row) FROM " + t, table.rows},
      };
      for (const auto& [sql, count] : statements) {
        EXPECT_EQ(call("query", R"j({"sql":")j" + sql + "\"" + table.tables + "}"),
                  R"j({"columns":[")j" + sql.substr(7, sql.find(" FROM") - 7) +
                      R"j("],"row_count":1,"rows":[[)j" + std::to_string(count) + "]],\"truncated\":false}")
            << sql;
      }
    }
  }
}

std::string longCase(int arms) {
  std::string text;
  for (int i = 0; i < arms; ++i) text += " WHEN " + std::to_string(i) + " THEN " + std::to_string(i);
  return text;
}

// Common table expressions each reading the one before twice: every level
// doubles the work of SQLite's code generation.
std::string doublingLevels(int levels) {
  std::string text = "WITH a0 AS (SELECT 1 AS v)";
  for (int level = 1; level < levels; ++level) {
    const std::string below = "a" + std::to_string(level - 1);
    text += ", a" + std::to_string(level) + " AS (SELECT v FROM " + below + " UNION ALL SELECT v FROM " +
            below + ")";
  }
  return text + " SELECT count(*) FROM a" + std::to_string(levels - 1);
}

// Hostile statements and arguments get a safe answer and create no file; those
// that need the time-out (a recursive query, a LIKE of long texts) are run with
// a short one in the query library's own tests.
TEST_F(AIReadToolsTests, QueryAttacksGetTheSafeAnswer) {
  Workbook book = budget();
  put(book.mutableSheet(5), "A1", text("a"));
  put(book.mutableSheet(5), "T100001", number("1"));
  registry.front->session()->replaceWorkbook(book);
  const std::string tables =
      " Tables: Sales(_row, Region, Amount, Date, Flag, Empty); Loan(_row, A, B, C, D); Claude(_row, x, y); "
      "Box(_row, C, D, E).";
  const std::string file = folder_ + "/x.db";
  const std::string tooComplex =
      "the statement is too complex to prepare: it needed more than 16 MiB of memory; write a simpler one.";
  check({
      {"query", R"j({"sql":"ATTACH 'file:)j" + file + R"j(?mode=rwc' AS x"})j",
       "error: The query failed: not authorized." + tables},
      {"query", R"j({"sql":"VACUUM INTO ')j" + file + R"j('"})j",
       "error: The query failed: only SELECT queries are allowed." + tables},
      {"query", R"j({"sql":"PRAGMA writable_schema = 1"})j",
       "error: The query failed: not authorized." + tables},
      {"query", R"j({"sql":"SELECT load_extension('/tmp/x.so')"})j",
       "error: The query failed: not authorized to use function: load_extension." + tables},
      {"query", R"j({"sql":"SELECT length(zeroblob(3000000000))"})j",
       "error: The query failed: string or blob too big." + tables},
      {"query", R"j({"sql":"SELECT 1e999 AS a, -1e999 AS b, CAST(x'61ff' AS TEXT) AS c"})j",
       R"j({"columns":["a","b","c"],"row_count":1,"rows":[[null,null,"a)j"
       "\xef\xbf\xbd"
       R"j("]],"truncated":false})j"},
      {"query", R"j({"sql":"SELECT count(*) FROM t","tables":{"t":"Empty!A:XFD"}})j",
       "error: tables.t covers A1:T100001, 2000020 cells after clipping to the sheet's content; the tables "
       "you name may load at most 2000000 cells together. Name a smaller range, or query the detected "
       "tables."},
      // A CASE of 50,000 arms (about 1 MB) took SQLite seconds to prepare, out of the time-out's reach.
      {"query", R"j({"sql":"SELECT CASE 1)j" + longCase(50000) + R"j( END"})j",
       "error: The query failed: the statement is longer than 100 KB; write a shorter one." + tables},
      // 2 KB that kept the application busy for ever, taking every byte of the machine; 1.7 KB that
      // held it for seconds before the memory cap for running a query stopped its preparation.
      {"query", R"j({"sql":")j" + doublingLevels(40) + R"j("})j",
       "error: The query failed: " + tooComplex + tables},
      {"query", R"j({"sql":")j" + doublingLevels(31) + R"j("})j",
       "error: The query failed: " + tooComplex + tables},
      {"query", R"j({"sql":"SELECT 1 \u0000"})j",
       "error: The query failed: the statement holds a NUL character, and text after a NUL is not read "
       "as SQL." +
           tables},
  });
  EXPECT_TRUE(fs::is_empty(folder_));
}

// A query names at most 100 tables: each is made in the query's database, so a
// "tables" argument of thousands of members kept the application busy for minutes.
TEST_F(AIReadToolsTests, QueryNamesAtMostAHundredTables) {
  auto withTables = [](int count) {
    std::string tables;
    for (int i = 0; i < count; ++i) tables += (i ? ",\"t" : "\"t") + std::to_string(i) + "\":\"Loan!A1:B3\"";
    return R"j({"sql":"SELECT count(*) FROM t99","tables":{)j" + tables + "}}";
  };
  check({
      {"query", withTables(100),
       R"j({"columns":["count(*)"],"row_count":1,"rows":[[2]],"truncated":false})j"},
      {"query", withTables(101),
       "error: tables names 101 tables; a query may name at most 100. Name only the ranges the query reads."},
  });
}

TEST_F(AIReadToolsTests, QueryOnAWorkbookWithoutTablesListsNone) {
  registry.add("/a/plain.csv");
  EXPECT_EQ(call("query", R"j({"sql":"SELECT * FROM t","workbook":"plain.csv"})j"),
            "error: The query failed: no such table: t. Tables: none.");
}

TEST_F(AIReadToolsTests, ExportSheet) {
  tools.clock = [] { return std::chrono::system_clock::from_time_t(1'800'000'000); };
  const std::string file =
      AIReadTools::exportFolder() + "/" + AIReadTools::exportFileName("Budget.xlsx", "Box", tools.clock());
  EXPECT_TRUE(file.starts_with(folder_ + "/app.tavlo.Tavlo/exports/Budget.xlsx-Box-")) << file;
  const std::string everything =
      ",,,,\n,,,,\n,,\"a, b\",1.5,TRUE\n,,,,\n,,,,\n,,,,\n,,,,\n,,,,\n,,,,\n,,,,2\n";
  struct ExportCase {
    const char* arguments;
    std::string expected;
    std::string csv;
  };
  const ExportCase cases[] = {
      // Without a range, or with one beyond the content: A1 through the end of the content.
      {R"j({"sheet":"box"})j",
       R"j({"columns":5,"first_row":[null,null,null,null,null],"path":")j" + file +
           R"j(","range":"A1:E10","rows":10})j",
       everything},
      {R"j({"sheet":"Box","range":"Z:Z"})j",
       R"j({"columns":5,"first_row":[null,null,null,null,null],"path":")j" + file +
           R"j(","range":"A1:E10","rows":10})j",
       everything},
      // A cell range is exported exactly; a sheet written in front of it is ignored.
      {R"j({"sheet":"Box","range":"Loan!B2:C3"})j",
       R"j({"columns":2,"first_row":[null,null],"path":")j" + file + R"j(","range":"B2:C3","rows":2})j",
       ",\n,\"a, b\"\n"},
      {R"j({"sheet":"Box","range":"3:4"})j",
       R"j({"columns":5,"first_row":[null,null,"a, b",1.5,true],"path":")j" + file +
           R"j(","range":"A3:E4","rows":2})j",
       ",,\"a, b\",1.5,TRUE\n,,,,\n"},
  };
  for (const ExportCase& c : cases) {
    EXPECT_EQ(call("export_sheet", c.arguments), c.expected) << c.arguments;
    EXPECT_EQ(FileIO::readFile(file), c.csv) << c.arguments;
    std::filesystem::remove(file);  // the next case's export takes the name again
  }
  // Dates as year-month-day, the totals row's formula by its value.
  EXPECT_FALSE(call("export_sheet", R"j({"sheet":"Sales","range":"A3:C5"})j").starts_with("error"));
  EXPECT_EQ(FileIO::readFile(AIReadTools::exportFolder() + "/" +
                             AIReadTools::exportFileName("Budget.xlsx", "Sales", tools.clock())),
            "North,10,2026-01-01\nSouth,20.5,2026-01-02\nTotal,30.5,\n");

  check({
      {"export_sheet", R"j({"sheet":"Empty"})j", "error: Empty is empty: there is nothing to export."},
      {"export_sheet", R"j({"sheet":"Empty","range":"A1:B2"})j",
       "error: Empty is empty: there is nothing to export."},
      {"export_sheet", R"j({})j", "error: sheet is required."},
      {"export_sheet", R"j({"sheet":"Box","range":"nonsense"})j",
       "error: nonsense is not a cell or range like B2, A1:C10, C:E or 3:5."},
  });
}

TEST_F(AIReadToolsTests, ExportsOfOneSecondEachKeepTheirOwnFile) {
  tools.clock = [] { return std::chrono::system_clock::from_time_t(1'800'000'000); };
  const std::string first = call("export_sheet", R"j({"sheet":"Sales","range":"A3:A5"})j");
  const std::string second = call("export_sheet", R"j({"sheet":"Sales","range":"B3:B5"})j");
  const std::string name = AIReadTools::exportFileName("Budget.xlsx", "Sales", tools.clock());
  const std::string folder = AIReadTools::exportFolder() + "/";
  EXPECT_NE(first.find(folder + name), std::string::npos) << first;
  const std::string secondName = AIReadTools::exportFileName("Budget.xlsx", "Sales", tools.clock(), 2);
  EXPECT_EQ(secondName, name.substr(0, name.size() - 4) + "-2.csv");
  EXPECT_NE(second.find(folder + secondName), std::string::npos) << second;
  EXPECT_EQ(FileIO::readFile(folder + name), "North\nSouth\nTotal\n");
  EXPECT_EQ(FileIO::readFile(folder + secondName), "10\n20.5\n30.5\n");
}

TEST_F(AIReadToolsTests, ExportFileNamesKeepSlashesAndColonsOutAndUseLocalTime) {
  const char* savedTZ = std::getenv("TZ");
  std::optional<std::string> saved = savedTZ ? std::optional<std::string>(savedTZ) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2027-01-15 08:00:00 UTC.
  auto time = std::chrono::system_clock::from_time_t(1'800'000'000);
  EXPECT_EQ(AIReadTools::exportFileName("Budget.xlsx", "Sheet1", time),
            "Budget.xlsx-Sheet1-20270115-080000.csv");
  EXPECT_EQ(AIReadTools::exportFileName("a/b:c", "x:y/z", time), "a-b-c-x-y-z-20270115-080000.csv");
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// A sheet whose used range has more cells than a text file holds is refused
// with the limit and the way out: a part of it, by range.
TEST_F(AIReadToolsTests, ExportingMoreThanATextFileHoldsSaysTheLimitAndRange) {
  std::shared_ptr<SheetSession> session = registry.front->session();
  Workbook book = session->workbook();
  put(book.mutableSheet(*book.sheetIndex("Empty")), "XFD7000", number("1"));
  session->replaceWorkbook(book);
  EXPECT_EQ(call("export_sheet", R"j({"sheet":"Empty"})j"),
            "error: A1:XFD7000 of Empty is too large for a text file: 7000 rows by 16384 columns, and a text "
            "file holds at most 100000000 cells. Give range to export a part of it.");
  EXPECT_FALSE(call("export_sheet", R"j({"sheet":"Empty","range":"XFA6991:XFD7000"})j").starts_with("error"));
}

}  // namespace
}  // namespace tavlo::AIReadToolsTests
