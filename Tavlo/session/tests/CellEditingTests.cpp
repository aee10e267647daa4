/*
 * Tests how the session turns cells into editable text and back, and how it commits typed entries.
 * They also cover refusing formulas no saved file can hold, merges, clearing, and copy and paste
 * with relative references moving. The remaining cases check block caps, sheet edges, and the
 * clip's JSON form. Each test builds a workbook with makeBook, merge or type, then drives a
 * SessionHarness whose session and undo manager are inspected.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace tavlo::CellEditingTests {
namespace {

// Dereferences the parse result unchecked, so each literal passed in here must parse.
Decimal number(const char* text) {
  return *Decimal::fromString(text);
}

// Texts that would read back as another kind get a leading apostrophe: "123", "TRUE" and "=A1"
// stay text, and "'x" needs a second one. Style 1 shows serial 45356 as 2024/3/5 under the 1900
// system but as 2028/3/6 under 1904. A half day adds 12:00:00. A formula cell shows its formula,
// not its value of 3.
TEST(CellEditingTests, EditTexts) {
  StyleTable styles = makeBook().styles.get();
  styles.cellFormats.push_back(CellFormat{.numberFormatID = 14});  // a date format, style 1
  struct Case {
    Cell cell;
    DateSystem system;
    const char* text;
  };
  const Case cases[] = {
      {Cell(CellValue::number(number("1234.5"))), DateSystem::from1900, "1234.5"},
      {Cell(CellValue::number(number("0.1"))), DateSystem::from1900, "0.1"},
      {Cell(CellValue::number(number("45356")), std::nullopt, 1), DateSystem::from1900, "2024/3/5"},
      {Cell(CellValue::number(number("45356")), std::nullopt, 1), DateSystem::from1904, "2028/3/6"},
      {Cell(CellValue::number(number("45356.5")), std::nullopt, 1), DateSystem::from1900,
       "2024/3/5 12:00:00"},
      {Cell(CellValue::text("123")), DateSystem::from1900, "'123"},
      {Cell(CellValue::text("TRUE")), DateSystem::from1900, "'TRUE"},
      {Cell(CellValue::text("=A1")), DateSystem::from1900, "'=A1"},
      {Cell(CellValue::text("'x")), DateSystem::from1900, "''x"},
      {Cell(CellValue::text("abc")), DateSystem::from1900, "abc"},
      {Cell(CellValue::text("")), DateSystem::from1900, ""},
      {Cell(CellValue::boolean(false)), DateSystem::from1900, "FALSE"},
      {Cell(CellValue::error(CellError::div0())), DateSystem::from1900, "#DIV/0!"},
      {Cell(CellValue::error(CellError::circular())), DateSystem::from1900, "#CIRC!"},
      {Cell(CellValue::empty(), std::nullopt, 1), DateSystem::from1900, ""},
      {Cell(CellValue::number(number("3")), CellFormula("SUM(A1:A2)")), DateSystem::from1900, "=SUM(A1:A2)"},
  };
  // The expected text is streamed so a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(editText(c.cell, styles, c.system), c.text) << c.text;
}

// A date-formatted number whose date text would read back as text (a time of
// day, the 1900 leap day, a number outside the calendar) shows as a plain
// number, so editing, copying and pasting it keep the number.
TEST(CellEditingTests, DateFormattedNumbersThatNoDateTextReadsBackShowPlainly) {
  StyleTable styles = makeBook().styles.get();
  styles.cellFormats.push_back(CellFormat{.numberFormatID = 14});  // m/d/yyyy, style 1
  styles.cellFormats.push_back(CellFormat{.numberFormatID = 21});  // h:mm:ss, style 2
  struct Case {
    const char* number;
    int style;
    DateSystem system;
    const char* text;
  };
  // Serial 60 is the 1900 leap day and stays a plain number, while 61 still reads back as
  // 1900/3/1. Serial 0 is a plain 0 under 1900 but 1904/1/1 under 1904.
  const Case cases[] = {
      {"0.5", 2, DateSystem::from1900, "0.5"},
      {"0.75", 1, DateSystem::from1900, "0.75"},
      {"0", 1, DateSystem::from1900, "0"},
      {"60", 1, DateSystem::from1900, "60"},
      {"-1", 1, DateSystem::from1900, "-1"},
      {"2958466", 1, DateSystem::from1900, "2958466"},
      {"2958465", 1, DateSystem::from1904, "2958465"},
      {"61", 1, DateSystem::from1900, "1900/3/1"},  // the dates that read back keep the rule
      {"45356.5", 2, DateSystem::from1900, "2024/3/5 12:00:00"},
      {"0", 1, DateSystem::from1904, "1904/1/1"},
  };
  for (const Case& c : cases) {
    const Cell cell(CellValue::number(number(c.number)), std::nullopt, c.style);
    EXPECT_EQ(editText(cell, styles, c.system), c.text) << c.number;
  }

  // 0.375 under the time style is copied from A1 and pasted into B1; B1 must hold the number, not
  // text.
  Workbook book = makeBook();
  book.styles.mutate() = styles;
  book.mutableSheet(0).cells.set(at("A1"), Cell(CellValue::number(number("0.375")), std::nullopt, 2));
  SessionHarness h(book);
  const auto clip = h.session.copySelection();
  ASSERT_TRUE(clip);
  h.session.setCursor(0, 1, false, false);
  h.session.paste(clip->rows, CellAddress(clip->originRow, clip->originColumn), "Paste");
  ASSERT_NE(h.session.currentSheet().cells.find(at("B1")), nullptr);
  EXPECT_EQ(h.session.currentSheet().cells.find(at("B1"))->value, CellValue::number(number("0.375")));
}

// Each text is stored as a text cell, then the text the editor opens with is typed back into A1;
// the workbook must be unchanged. setEditing(nullopt) closes the entry first, so the retype meets
// no open edit.
TEST(CellEditingTests, TextsTypedBackGiveTheSameTextCell) {
  for (const char* text : {"123", "TRUE", "=A1", "'x", "abc", "2024/3/5", "50%"}) {
    SessionHarness h(makeBook());
    h.session.performEdit("Set", std::nullopt, [&](Workbook& w) {
      w.enter(CellInput::value(CellValue::text(text)), at("A1"), 0);
    });
    const Workbook before = h.session.workbook();
    h.session.beginEditing(CellEditing::Origin::editing);
    const std::string shown = h.session.editing()->text;
    h.session.setEditing(std::nullopt);
    h.session.performEdit("Retype", std::nullopt, [&](Workbook& w) { type(w, 0, "A1", shown); });
    EXPECT_EQ(h.session.workbook(), before) << text;
  }
}

// Committing the text as opened writes nothing, so revision stays 0 and there is no undo. The
// cursor still moves by (1, 0) from A1 to A2.
TEST(CellEditingTests, CommittingTheUnchangedTextWritesNothingButMoves) {
  Workbook book = makeBook();
  type(book, 0, "A1", "5");
  SessionHarness h(book);
  h.session.beginEditing(CellEditing::Origin::editing);
  EXPECT_EQ(h.session.editing()->text, "5");
  h.session.commitEditing(1, 0);
  EXPECT_EQ(h.session.revision(), 0u);
  EXPECT_FALSE(h.undo->canUndo());
  EXPECT_EQ(h.session.selection().cursor, at("A2"));
  h.session.commitEditing(1, 0);  // nothing open: the cursor stays
  EXPECT_EQ(h.session.selection().cursor, at("A2"));
}

// Commit moves the cursor by (0, 1), from A1 to B1. The stored formula is recalculated to 3 within
// the same single undo step.
TEST(CellEditingTests, CommittingATextIsOneTypingEdit) {
  SessionHarness h(makeBook());
  h.session.beginEditing(CellEditing::Origin::typing, "=1+1");
  h.session.modifyEditing([](CellEditing& e) { e.text += "+1"; });
  h.session.commitEditing(0, 1);
  EXPECT_EQ(h.text("A1"), "=1+1+1");
  EXPECT_EQ(h.session.workbook().sheet(0).cells.find(at("A1"))->value, CellValue::number(Decimal(3)));
  EXPECT_EQ(h.undo->undoMenuItemTitle(), "Undo Typing");
  EXPECT_EQ(h.session.selection().cursor, at("B1"));
}

// A formula holding a character no file can hold would stop every save: typed,
// it stays in the editor to be mended; pasted, none of the paste goes in.
// Either way the user is told which character it is.
TEST(CellEditingTests, FormulasNoFileCanHoldAreRefusedWithTheCharactersCode) {
  // The typed formula is refused: revision stays 0, the entry stays open with its text and the
  // cursor stays on A1. The paste starts at A3 (row 2, column 0), so its bad second cell is B3.
  // paste returns true, but nothing from the block is written.
  SessionHarness h(makeBook());
  std::vector<std::string> refusals;
  h.session.showRefusal = [&](const std::string& text) { refusals.push_back(text); };
  const std::string typed = "=SUBSTITUTE(B1,\"\v\",\" \")";
  h.session.beginEditing(CellEditing::Origin::typing, typed);
  h.session.commitEditing(1, 0);
  EXPECT_EQ(h.session.revision(), 0u);
  ASSERT_TRUE(h.session.editing());
  EXPECT_EQ(h.session.editing()->text, typed);
  EXPECT_EQ(h.session.selection().cursor, at("A1"));
  h.session.setEditing(std::nullopt);

  h.session.setCursor(2, 0, false, false);
  EXPECT_TRUE(h.session.paste({{"fine", "=\"\x01\""}}, std::nullopt, "Paste"));
  EXPECT_EQ(h.session.revision(), 0u);
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "Formulas can't contain the character U+000B, which a saved file can't hold "
                          "(the formula for A1). Delete it from the formula.",
                          "Formulas can't contain the character U+0001, which a saved file can't hold "
                          "(the formula for B3). Delete it from the formula."}));
}

// Cursor (2, 2) is C3, inside the merge B2:C3, so the entry opens on B2.
TEST(CellEditingTests, TypingIntoAMergedAreaGoesToItsTopLeftCell) {
  Workbook book = makeBook();
  book.merge(range("B2:C3"), 0, true);
  SessionHarness h(book);
  h.session.setCursor(2, 2, false, false);
  h.session.beginEditing(CellEditing::Origin::typing, "hi");
  EXPECT_EQ(h.session.editing()->address, at("B2"));
  h.session.commitEditing(0, 0);
  EXPECT_EQ(h.text("B2"), "hi");
}

// A1 loses its cell entirely. B2 keeps a cell with an empty value because its date style stays.
TEST(CellEditingTests, ClearingKeepsStylesAndIsNamedClear) {
  Workbook book = makeBook();
  type(book, 0, "A1", "1");
  type(book, 0, "B2", "2024/3/5");  // takes a date style
  SessionHarness h(book);
  h.session.select(range("A1:B2"));
  h.session.clearSelectedCells();
  EXPECT_EQ(h.session.currentSheet().cells.find(at("A1")), nullptr);
  ASSERT_NE(h.session.currentSheet().cells.find(at("B2")), nullptr);
  EXPECT_TRUE(h.session.currentSheet().cells.find(at("B2"))->value.isEmpty());
  EXPECT_EQ(h.undo->undoActionName(), "Clear");
}

// The clip's origin is A1 (0, 0), and empty cells are copied as empty strings. Pasted at D5 (row
// 4, column 3), relative A1 moves four rows and three columns to D5, while $B$1 stays.
TEST(CellEditingTests, CopyAndPasteMoveRelativeReferences) {
  Workbook book = makeBook();
  type(book, 0, "A1", "=A1+$B$1");
  type(book, 0, "B2", "x");
  SessionHarness h(book);
  h.session.select(range("A1:B2"));
  const auto clip = h.session.copySelection();
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, (CellClip{0, 0, {{"=A1+$B$1", ""}, {"", "x"}}}));
  h.session.setCursor(4, 3, false, false);
  EXPECT_TRUE(h.session.paste(clip->rows, CellAddress(clip->originRow, clip->originColumn), "Paste"));
  EXPECT_EQ(h.text("D5"), "=D5+$B$1");
  EXPECT_EQ(h.text("E6"), "x");
  EXPECT_EQ(h.session.selection().range, range("D5:E6"));
  EXPECT_EQ(h.undo->undoActionName(), "Paste");
}

// One cell from origin B2 fills all six cells of C3:D5. At C3 the offset is one row and one
// column, giving =B2; at D5 it gives =C4.
TEST(CellEditingTests, OneCellFillsALargerSelection) {
  SessionHarness h(makeBook());
  h.session.select(range("C3:D5"));
  h.session.paste({{"=A1"}}, at("B2"), "Paste");
  EXPECT_EQ(h.text("C3"), "=B2");
  EXPECT_EQ(h.text("D5"), "=C4");
  EXPECT_EQ(h.session.currentSheet().cells.count(), 6);
  EXPECT_EQ(h.session.selection().range, range("C3:D5"));
}

// Pasting onto a merged area writes its top-left cell once, with formulas moved
// for that cell: the positions under the merge do not overwrite it.
TEST(CellEditingTests, PastingOntoAMergedAreaFillsItsTopLeftCellOnly) {
  // From origin A1 to B2 is one row and one column, so =Z1 becomes =AA2. Only one cell is stored
  // either way.
  struct Case {
    std::vector<std::vector<std::string>> rows;
    const char* expected;
  };
  const Case cases[] = {
      {{{"=Z1"}}, "=AA2"},                     // one cell: the fill case
      {{{"=Z1", "=Z9"}, {"y", "z"}}, "=AA2"},  // a block as large as the merge
  };
  for (const Case& c : cases) {
    Workbook book = makeBook();
    book.merge(range("B2:C3"), 0, true);
    SessionHarness h(book);
    h.session.setCursor(1, 1, false, false);
    ASSERT_EQ(h.session.selection().range, range("B2:C3"));
    h.session.paste(c.rows, at("A1"), "Paste");
    EXPECT_EQ(h.text("B2"), c.expected);
    EXPECT_EQ(h.session.currentSheet().cells.count(), 1);
  }
}

// XFC and XFD are the last two columns, so "c" has nowhere to go and is dropped. A row pasted into
// a whole-column selection fills C1 and D1. With origin A5 pasted at A1, =B1 moves four rows up
// off the sheet; with no origin it goes in as written.
TEST(CellEditingTests, PastingAtTheEdgesOfTheSheet) {
  SessionHarness h(makeBook());
  h.session.select(range("XFC1"));
  h.session.paste({{"a", "b", "c"}}, std::nullopt, "Paste");
  EXPECT_EQ(h.text("XFC1"), "a");
  EXPECT_EQ(h.text("XFD1"), "b");
  EXPECT_EQ(h.session.currentSheet().cells.count(), 2);
  EXPECT_EQ(h.session.selection().range, range("XFC1:XFD1"));

  SessionHarness column(makeBook());
  column.session.select(range("C1:C1048576"));
  column.session.paste({{"1", "2"}}, std::nullopt, "Paste");
  EXPECT_EQ(column.text("C1"), "1");
  EXPECT_EQ(column.text("D1"), "2");

  SessionHarness plain(makeBook());
  plain.session.paste({{"=B1"}}, at("A5"), "Paste");  // text from outside: as written
  plain.session.select(range("A2"));
  plain.session.paste({{"=B1"}}, std::nullopt, "Paste");
  EXPECT_EQ(plain.text("A1"), "=#REF!");  // moved four rows up, off the sheet
  EXPECT_EQ(plain.text("A2"), "=B1");
}

// An empty text removes the cell rather than storing an empty value.
TEST(CellEditingTests, PastingAnEmptyTextClearsTheCell) {
  Workbook book = makeBook();
  type(book, 0, "A1", "=1");
  SessionHarness h(book);
  h.session.paste({{""}}, std::nullopt, "Paste");
  EXPECT_EQ(h.session.currentSheet().cells.find(at("A1")), nullptr);
}

// A whole-column copy of A:B stops at row 3, the last used row. With nothing used, the clip is one
// empty cell at the selection's origin, row 0 and column 2.
TEST(CellEditingTests, CopyingWholeColumnsStopsAtTheUsedRows) {
  Workbook book = makeBook();
  type(book, 0, "B3", "1");
  SessionHarness h(book);
  h.session.select(range("A1:B1048576"));
  EXPECT_EQ(h.session.copySelection(), (CellClip{0, 0, {{"", ""}, {"", ""}, {"", "1"}}}));

  SessionHarness empty(makeBook());
  empty.session.setCursor(1, 1, false, false);
  empty.session.select(range("C1:C1048576"));
  EXPECT_EQ(empty.session.copySelection(), (CellClip{0, 2, {{""}}}));
}

// The whole sheet is over the cap for both copy and paste. A1:B100000 is 200,000 cells, exactly
// the cap; with the cell already at XFD1048576 the count is 200,001. A clip of 200,001 rows is
// refused.
TEST(CellEditingTests, CopyAndPasteRefuseBlocksBeyondTheCap) {
  Workbook book = makeBook();
  type(book, 0, "XFD1048576", "far");
  SessionHarness h(book);
  h.session.select(range("A1:XFD1048576"));
  EXPECT_EQ(h.session.copySelection(), std::nullopt);
  EXPECT_FALSE(h.session.paste({{"x"}}, std::nullopt, "Paste"));
  EXPECT_EQ(h.session.revision(), 0u);

  h.session.select(range("A1:B100000"));  // exactly the cap
  EXPECT_TRUE(h.session.copySelection());
  EXPECT_TRUE(h.session.paste({{"x"}}, std::nullopt, "Paste"));
  EXPECT_EQ(h.session.currentSheet().cells.count(), 200'001);
  const std::vector<std::vector<std::string>> tooMany(200'001, std::vector<std::string>{"y"});
  EXPECT_FALSE(h.session.paste(tooMany, std::nullopt, "Paste"));
}

// Keys come out as originRow, originColumn, rows. Quotes and the newline are escaped, and é is
// written as is. Decoding the text gives back an equal clip.
TEST(CellEditingTests, ClipJSON) {
  const CellClip clip{3, 2, {{"a", "=\"q\"", ""}, {"é\n"}}};
  const std::string json = clip.encoded();
  EXPECT_EQ(json, R"({"originRow":3,"originColumn":2,"rows":[["a","=\"q\"",""],["é\n"]]})");
  EXPECT_EQ(CellClip::decode(json), clip);
}

TEST(CellEditingTests, AClipFromTheClipboardIsCheckedBeforeUse) {
  struct Case {
    const char* json;
    bool accepted;
  };
  // Accepted cases: the last row and column, keys in any order, and extra keys ignored. Refused
  // cases: out-of-range, negative, fractional or quoted numbers, missing rows, rows that are not
  // arrays of strings, a top-level array, non-JSON and an empty string.
  const Case cases[] = {
      {R"({"originRow":1048575,"originColumn":16383,"rows":[]})", true},
      {R"({"rows":[["a"]],"originColumn":0,"originRow":0,"extra":1})", true},
      {R"({"originRow":1048576,"originColumn":0,"rows":[]})", false},
      {R"({"originRow":-1,"originColumn":0,"rows":[]})", false},
      {R"({"originRow":0,"originColumn":16384,"rows":[]})", false},
      {R"({"originRow":0.5,"originColumn":0,"rows":[]})", false},
      {R"({"originRow":"0","originColumn":0,"rows":[]})", false},
      {R"({"originRow":0,"originColumn":0})", false},
      {R"({"originRow":0,"originColumn":0,"rows":["a"]})", false},
      {R"({"originRow":0,"originColumn":0,"rows":[[1]]})", false},
      {R"({"originRow":0,"originColumn":0,"rows":[[null]]})", false},
      {R"([0,0,[]])", false},
      {"not json", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CellClip::decode(c.json).has_value(), c.accepted) << c.json;
}

}  // namespace
}  // namespace tavlo::CellEditingTests
