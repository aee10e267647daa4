/*
 * Tests of AIWorkbooks: resolving a workbook argument to an open document, finding sheets by name,
 * refusing writes to original sheets, and turning an AI edit into one counted undo step. The
 * fixture feeds a ManualExecutor to an AISession and a FakeRegistry, and both feed the AIWorkbooks
 * under test. The helpers fold either the resolved document's display name or the AIToolError
 * message into one string, so each case compares a single value. Call order matters in the first
 * test: a targetWorkbook call makes Budget.xlsx the last used workbook, which later resolutions
 * prefer over the front one.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "Tavlo/ai/tests/FakeDocuments.h"

namespace tavlo::AIWorkbooksTests {
namespace {

using testing::FakeDocument;
using testing::FakeRegistry;

class AIWorkbooksTests : public ::testing::Test {
 protected:
  // The name of the resolved document, or the error's message.
  std::string resolved(std::optional<std::string> argument) {
    try {
      return AIWorkbooks::aiDisplayName(*workbooks.resolveWorkbook(argument));
    } catch (const AIToolError& error) {
      return error.message;
    }
  }
  // Like resolved, but reads the optional "workbook" key from a tool's JSON arguments, so a
  // non-string value is refused there.
  std::string target(const JSONValue& arguments) {
    try {
      return AIWorkbooks::aiDisplayName(*workbooks.targetWorkbook(arguments).document);
    } catch (const AIToolError& error) {
      return error.message;
    }
  }

  // Members are built in declaration order, and each later one takes an earlier one, so executor
  // must stay first and workbooks last.
  ManualExecutor executor;
  AISession ai{executor};
  FakeRegistry registry{executor};
  AIWorkbooks workbooks{registry, ai};
};

TEST_F(AIWorkbooksTests, WithoutAnArgumentTheLastUsedThenTheFrontThenTheOnlyWorkbook) {
  EXPECT_EQ(resolved(std::nullopt),
            "No workbook is open in Tavlo. Ask the user which file to use, then call open_file.");
  auto budget = registry.add("/home/u/Budget.xlsx");
  EXPECT_EQ(resolved(std::nullopt), "Budget.xlsx");
  auto sales = registry.add("/home/u/sales.csv");
  // A blank argument counts as none; with two open and neither front nor last used, the message
  // lists every open name.
  EXPECT_EQ(resolved(" "),
            "Several workbooks are open (Budget.xlsx, sales.csv); pass workbook to say which one.");
  registry.front = sales;
  EXPECT_EQ(resolved(std::nullopt), "sales.csv");
  // The name matches regardless of case.
  EXPECT_EQ(target(JSONValue::object({{"workbook", "budget.XLSX"}})), "Budget.xlsx");
  EXPECT_EQ(resolved(std::nullopt), "Budget.xlsx");  // used last wins over the front
  registry.close(budget);
  budget.reset();  // closed and released: the memory empties itself
  EXPECT_EQ(resolved(std::nullopt), "sales.csv");
}

TEST_F(AIWorkbooksTests, TheArgumentNamesAPathOrAName) {
  const char* home = std::getenv("HOME");
  std::string savedHome = home ? home : "";
  ::setenv("HOME", "/home/u", 1);
  registry.add("/home/u/Documents/Budget.xlsx");
  registry.add("/srv/a/report.xlsx");
  registry.add("/srv/b/report.xlsx");
  // A document with no path is found by its display name alone.
  registry.add(std::nullopt, {"Sheet1"}, "Recovered 1");
  // Paths are normalised ("~", ".."), names are trimmed and matched regardless of case, and a name
  // shared by two documents needs the full path.
  const std::pair<const char*, const char*> table[] = {
      {"~/Documents/Budget.xlsx", "Budget.xlsx"},
      {"/home/u/Documents/../Documents/Budget.xlsx", "Budget.xlsx"},
      {"  BUDGET.xlsx ", "Budget.xlsx"},
      {"/srv/b/report.xlsx", "report.xlsx"},
      {"report.xlsx", "Several open workbooks are called report.xlsx; pass the full path instead."},
      {"recovered 1", "Recovered 1"},
      {"/home/u/Other.xlsx",
       "No open workbook is called /home/u/Other.xlsx. Open workbooks: Budget.xlsx, report.xlsx, "
       "report.xlsx, "
       "Recovered 1. Use open_file to open another."},
  };
  for (const auto& [argument, expected] : table) EXPECT_EQ(resolved(argument), expected) << argument;
  EXPECT_EQ(target(JSONValue::object({{"workbook", true}})), "workbook must be a string.");
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(AIWorkbooksTests, DocumentsWithoutAWindowAreNotOffered) {
  auto document = registry.add("/a/x.xlsx");
  // Without a session the document is skipped even as the front one.
  document->dropSession();
  registry.front = document;
  EXPECT_EQ(resolved(std::nullopt),
            "No workbook is open in Tavlo. Ask the user which file to use, then call open_file.");
}

TEST_F(AIWorkbooksTests, SheetsByNameAndTheWriteGuard) {
  auto document = registry.add("/a/Budget.xlsx", {"Sheet1", "Q1 '23"});
  auto session = document->session();
  // Sheet names are trimmed and matched regardless of case; indices start at 0.
  EXPECT_EQ(workbooks.sheetIndex(" sheet1 ", *document, *session), 0u);
  EXPECT_EQ(workbooks.sheetIndex("q1 '23", *document, *session), 1u);
  try {
    workbooks.sheetIndex(" Nope ", *document, *session);
    ADD_FAILURE();
  } catch (const AIToolError& error) {
    // The message quotes the argument untrimmed, blanks included.
    EXPECT_EQ(error.message, "Budget.xlsx has no sheet named  Nope . Its sheets: Sheet1, Q1 '23.");
  }
  try {
    // Sheet1 keeps the role it was added with, and that role is refused here.
    workbooks.requireAISheet(0, *session);
    ADD_FAILURE();
  } catch (const AIToolError& error) {
    EXPECT_EQ(
        error.message,
        "Sheet1 is original data, which is read-only for you. Use add_sheet with copy_from=\"Sheet1\" and "
        "change the copy instead.");
  }
  // Giving the sheet an ai role is enough for the guard, even though its mark names the user as
  // author.
  session->performEdit("Let AI Edit", std::nullopt, [](Workbook& w) {
    w.mutableSheet(1).role =
        SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), {})));
  });
  EXPECT_NO_THROW(workbooks.requireAISheet(1, *session));
}

TEST_F(AIWorkbooksTests, AnAIEditIsOneUndoGroupAuthoredByTheAIAndCounted) {
  auto document = registry.add("/a/Budget.xlsx", {"Data"});
  auto session = document->session();
  ai.setClientName("Claude");
  ai.setModel("claude-sonnet");
  auto write = [&](const char* a1, const char* text) {
    workbooks.performAIEdit(
        "AI: Write Cells", session, [&](Workbook& w) { type(w, 0, a1, text); },
        [&](const Workbook&) {
          return SheetSession::AITouched{{1, {at(a1)}}};
        });
  };
  write("A1", "1");
  write("A2", "2");  // same event-loop turn: still its own undo step
  // Each performAIEdit counts as its own change and step, even within one event-loop turn.
  EXPECT_EQ(ai.changeCount(), 2);
  EXPECT_EQ(ai.aiSteps(session), 2);
  EXPECT_EQ(session->aiTouched(), (SheetSession::AITouched{{1, {at("A1"), at("A2")}}}));
  // Level 0 with event grouping back on shows the edit's explicit group was closed and the
  // manager's normal grouping restored.
  EXPECT_EQ(document->undo->groupingLevel(), 0);
  EXPECT_TRUE(document->undo->groupsByEvent());
  // One undo removes only the second write, so each write was its own group.
  document->undo->undo();
  EXPECT_NE(session->workbook().sheet(0).cells.find(at("A1")), nullptr);
  EXPECT_EQ(session->workbook().sheet(0).cells.find(at("A2")), nullptr);

  // An edit that changes nothing begins the round but records nothing.
  write("A1", "1");
  EXPECT_EQ(ai.changeCount(), 2);

  // An edit that throws leaves the undo manager as it was.
  EXPECT_THROW(
      workbooks.performAIEdit("AI: Edit Sheet", session, [](Workbook&) { throw std::runtime_error("no"); }),
      std::runtime_error);
  EXPECT_EQ(document->undo->groupingLevel(), 0);
  EXPECT_TRUE(document->undo->groupsByEvent());
  EXPECT_EQ(ai.changeCount(), 2);

  // A change handler that fails as the group closes after an edit that
  // succeeded: the failure reaches the caller, and grouping is put back.
  int failing = document->undo->addChangeHandler([](UndoManager::Change change) {
    if (change == UndoManager::Change::done) throw std::runtime_error("handler");
  });
  EXPECT_THROW(write("A3", "3"), std::runtime_error);
  // Removed so that later undo changes in this test don't throw.
  document->undo->removeChangeHandler(failing);
  EXPECT_EQ(document->undo->groupingLevel(), 0);
  EXPECT_TRUE(document->undo->groupsByEvent());
}

}  // namespace
}  // namespace tavlo::AIWorkbooksTests
