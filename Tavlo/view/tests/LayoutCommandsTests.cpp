/*
 * Checks the layout command helpers: reading size text typed by the user, formatting numbers with
 * a given decimal separator, the size dialog driven through a FakeWindow, the merge confirmation,
 * and the wording of structure-lock and structure-edit messages. The dialog tests answer each
 * alert shown by the fake window by button index and field text, then look at what the window
 * shows next and what the callbacks received.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Tavlo/view/LayoutCommands.h"
#include "Tavlo/view/tests/CommandFixture.h"

namespace tavlo::LayoutCommandsTests {
namespace {

using testing::FakeWindow;

// Only spaces and tabs are trimmed, and only a dot decimal, with an exponent allowed, is read.
// Commas, units, empty text, nan, inf and negatives give no value. Zero is accepted, and the upper
// bound is 255 for columns and 409 for rows.
TEST(LayoutDialogsTests, SizeTextsAreReadWithoutTheLocale) {
  struct Case {
    const char* text;
    SheetAxis axis;
    std::optional<double> size;
  };
  const Case cases[] = {
      {" 12.5\t", SheetAxis::columns, 12.5},
      {"255", SheetAxis::columns, 255},
      {"255.01", SheetAxis::columns, std::nullopt},
      {"0", SheetAxis::columns, 0},
      {"-0.5", SheetAxis::columns, std::nullopt},
      {"1e2", SheetAxis::rows, 100},
      {"409", SheetAxis::rows, 409},
      {"410", SheetAxis::rows, std::nullopt},
      {"8,43", SheetAxis::columns, std::nullopt},
      {"1,000", SheetAxis::rows, std::nullopt},
      {"abc", SheetAxis::rows, std::nullopt},
      {"12px", SheetAxis::rows, std::nullopt},
      {"", SheetAxis::rows, std::nullopt},
      {"   ", SheetAxis::rows, std::nullopt},
      {"nan", SheetAxis::rows, std::nullopt},
      {"inf", SheetAxis::rows, std::nullopt},
      {"\n12", SheetAxis::rows, std::nullopt},  // only spaces and tabs are trimmed
  };
  // The text is printed in quotes so that surrounding whitespace shows in a failure.
  for (const Case& c : cases) EXPECT_EQ(parseSize(c.text, c.axis), c.size) << "'" << c.text << "'";
}

// The arguments are the value, the least and most decimal digits, and the separator. 12.345 rounds
// to "12.35", 12 is padded to "12.00" by a minimum of 2, and 0.004 rounds to "0". Thousands are
// never grouped.
TEST(LayoutDialogsTests, NumbersShownInTheUsersNotation) {
  EXPECT_EQ(localizedNumber(8.43, 0, 2, "."), "8.43");
  EXPECT_EQ(localizedNumber(15, 0, 2, "."), "15");
  EXPECT_EQ(localizedNumber(8.43, 0, 2, ","), "8,43");
  EXPECT_EQ(localizedNumber(12, 2, 2, "."), "12.00");
  EXPECT_EQ(localizedNumber(12.345, 0, 2, "."), "12.35");
  EXPECT_EQ(localizedNumber(0.004, 0, 2, "."), "0");
  EXPECT_EQ(localizedNumber(1234567, 0, 2, "."), "1234567");  // no grouping
}

// Columns 1..3 are named B–D. The current 8.43 is shown with the comma separator as "8,43".
// Pressing OK with that text fails to parse, so a problem alert replaces the dialog. Answering it
// brings the dialog back with the same text, and " 8.43 " is then accepted once and closes
// everything. For rows, the given text "abc" fills the field, and Cancel (button 1) accepts
// nothing.
TEST(LayoutDialogsTests, ColumnDialogTextsAndRetryAfterAProblem) {
  FakeWindow window;
  std::vector<double> accepted;
  presentSizeDialog(
      SheetAxis::columns, {1, 3}, &window, std::nullopt, [&](double v) { accepted.push_back(v); }, 8.43, ",");
  ASSERT_EQ(window.shown.size(), 1u);
  const Alert& alert = window.shown[0].alert;
  EXPECT_EQ(alert.messageText, "Column Width");
  EXPECT_EQ(alert.informativeText,
            "Width of column B\u2013D, in characters of the default font (0\u2013255).");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(alert.textField, "8,43");
  // OK with the proposed comma text: the problem, then the dialog again.
  window.answer(0, "8,43");
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert.messageText, "Enter a column width between 0 and 255.");
  window.answer(0);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert.textField, "8,43");
  window.answer(0, " 8.43 ");
  EXPECT_EQ(accepted, std::vector<double>{8.43});
  EXPECT_TRUE(window.shown.empty());
  // Cancel ends it without a value.
  presentSizeDialog(
      SheetAxis::rows, {2, 2}, &window, "abc", [&](double v) { accepted.push_back(v); }, 15);
  EXPECT_EQ(window.shown[0].alert.informativeText, "Height of row 3, in points (0\u2013409).");
  EXPECT_EQ(window.shown[0].alert.textField, "abc");
  window.answer(1, "20");
  EXPECT_EQ(accepted.size(), 1u);
  // With no window, the call shows nothing, even with a null callback.
  presentSizeDialog(SheetAxis::rows, {2, 2}, nullptr, std::nullopt, nullptr, 15);  // no window: nothing
}

// CellAddress takes the row first, so (1, 2) is C2. A count of 1 reads "1 other cell". The alert
// has the warning style, and button 0 runs the merge callback once.
TEST(LayoutDialogsTests, MergeConfirmationCountsTheLostCells) {
  FakeWindow window;
  int merged = 0;
  presentMergeConfirmation(CellAddress(1, 2), 1, &window, [&] { ++merged; });
  EXPECT_EQ(window.shown[0].alert.messageText, "Merge these cells?");
  EXPECT_EQ(
      window.shown[0].alert.informativeText,
      "Only the value in C2 is kept; 1 other cell with content is cleared. You can undo this with Ctrl+Z.");
  EXPECT_EQ(window.shown[0].alert.style, Alert::Style::warning);
  window.answer(0);
  EXPECT_EQ(merged, 1);
}

// The message names the sheet in curly quotes. The informative text's first line gives the reason,
// and a blank line separates further text. A single OK button is offered.
TEST(LayoutDialogsTests, LockRefusalNamesTheSheetAndTheReason) {
  FakeWindow window;
  presentStructureLockRefusal(StructureLock::otherContent("x14:sparklineGroups"), "Budget", &window);
  const Alert& alert = window.shown[0].alert;
  EXPECT_EQ(alert.messageText,
            "Rows and columns can't be inserted or deleted in \u201C"
            "Budget\u201D");
  EXPECT_EQ(alert.informativeText.substr(0, alert.informativeText.find('\n')),
            "It has content Tavlo keeps but doesn't understand (x14:sparklineGroups).");
  EXPECT_NE(alert.informativeText.find("\n\nTavlo keeps these as they are"), std::string::npos);
  EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
  // The reason can be built from a lock value or from a bare kind.
  EXPECT_EQ(structureLockReason(StructureLock::referencedElsewhere("xl/charts/chart1.xml")),
            "Another part of the file (xl/charts/chart1.xml) points at its cells.");
  EXPECT_EQ(structureLockReason(StructureLock::Kind::dataValidation),
            "It has data validation (drop-down lists or input rules).");
}

// Each sentence names the formula cell, the defined name or the array range that blocked the edit,
// and ends with "Nothing was changed."
TEST(LayoutDialogsTests, StructureEditSentences) {
  EXPECT_EQ(structureEditMessage(StructureEditError::unreadableFormula("Data", CellAddress(1, 1))),
            "Tavlo can't read the formula in B2 on \u201C"
            "Data\u201D, so it couldn't keep its references right. "
            "Nothing was changed.");
  EXPECT_EQ(structureEditMessage(StructureEditError::unreadableName("Rates")),
            "Tavlo can't read the defined name \u201CRates\u201D, so it couldn't keep its references right. "
            "Nothing "
            "was changed.");
  EXPECT_EQ(structureEditMessage(StructureEditError::splitsArrayFormula(*CellRange::fromA1("B2:C4"))),
            "That would split the array formula in B2:C4. Nothing was changed.");
}

}  // namespace
}  // namespace tavlo::LayoutCommandsTests
