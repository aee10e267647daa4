#pragma once
// The write tools' test bench: one open workbook "Budget.xlsx" with an
// original sheet whose formulas point into an AI sheet ("My Data" and "Work"),
// a second, empty AI sheet ("Notes"), the router with format_cells,
// edit_rows_columns, edit_sheet and undo installed, and helpers for calls, the
// user's own typing and reading cells back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tavlo/ai/AIFormatTools.h"
#include "Tavlo/ai/AIRowColumnTools.h"
#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/tests/FakeDocuments.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "core/formula/Recalculator.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo::testing {

inline SheetRole aiSheetRole() {
  return SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Claude"), {})));
}

class AIEditTest : public ::testing::Test {
 protected:
  static constexpr std::size_t original = 0, work = 1, notes = 2;

  void SetUp() override {
    formatTools.registerWith(router);
    rowColumnTools.registerWith(router);
    sheetTools.registerWith(router);
    document = registry.add("/a/Budget.xlsx", {"x"});
    Workbook book = makeBook({"My Data", "Work", "Notes"});
    book.mutableSheet(work).role = aiSheetRole();
    book.mutableSheet(notes).role = aiSheetRole();
    for (int row = 1; row <= 5; ++row)
      type(book, work, ("A" + std::to_string(row)).c_str(), std::to_string(row));
    type(book, work, "B1", "total");
    type(book, work, "B2", "=SUM(A1:A5)");
    type(book, original, "A1", "=Work!A3");
    type(book, original, "A2", "=Work!B2");
    Recalculator::recalculate(book);
    document->session()->replaceWorkbook(std::move(book));
    registry.front = document;
  }

  SheetSession& session() { return *document->session(); }
  const Sheet& sheet(std::size_t index) { return session().workbook().sheet(index); }
  std::string text(std::size_t index, const char* a1) {
    const Cell* cell = sheet(index).cells.find(at(a1));
    return cell ? editText(*cell, *session().workbook().styles, session().workbook().dateSystem) : "";
  }
  std::vector<std::string> sheetNames() {
    std::vector<std::string> names;
    for (const Sheet& each : *session().workbook().sheets) names.push_back(each.name);
    return names;
  }

  // The user types into a cell of a sheet, as one turn of the event loop.
  void userTypes(std::size_t index, const char* a1, const std::string& value) {
    session().performEdit("Typing", std::nullopt, [&](Workbook& book) { type(book, index, a1, value); });
    executor.runPending();
  }

  std::string call(const std::string& tool, const std::string& arguments) {
    return callTool(router, executor, tool, arguments);
  }
  void check(const std::vector<ToolCase>& cases) { expectToolCases(router, executor, cases); }

  ManualExecutor executor;
  AISession ai{executor};
  FakeRegistry registry{executor};
  AIWorkbooks workbooks{registry, ai};
  AIToolRouter router{executor, ai};
  AIFormatTools formatTools{workbooks};
  AIRowColumnTools rowColumnTools{workbooks, [] { return std::make_unique<FakeMeasurer>(); }};
  AISheetTools sheetTools{workbooks};
  std::shared_ptr<FakeDocument> document;
};

}  // namespace tavlo::testing
