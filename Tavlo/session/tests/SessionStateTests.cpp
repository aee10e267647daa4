/*
 * Tests of the state a SheetSession keeps beside its workbook: which sheet it opens on, and the
 * selection with its kind, clamping, growth over merges and movement over hidden lines. They also
 * cover the cell counts and used-range cuts of a selection, notifications sent only for real
 * changes, and the commit of an open edit when another sheet is shown. Most tests build a bare
 * session from makeBook; the ones that commit edits use SessionHarness so the cell text can be
 * read back.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace tavlo::SessionStateTests {
namespace {

// Builds count sheets named S1, S2 and so on, and hides those at the given indexes.
Workbook withSheetHidden(std::vector<std::size_t> hidden, std::size_t count = 3) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("S" + std::to_string(i + 1));
  Workbook book = makeBook(names);
  for (std::size_t i : hidden) book.mutableSheet(i).visibility = SheetVisibility::hidden;
  return book;
}

TEST(SessionStateTests, OpensOnTheFirstVisibleSheetOrSheetZero) {
  // Sheet 0 hidden, so the session opens on sheet 1. With every sheet hidden it falls back to
  // sheet 0.
  EXPECT_EQ(SheetSession(withSheetHidden({0})).sheetIndex(), 1u);
  EXPECT_EQ(SheetSession(withSheetHidden({0, 1, 2})).sheetIndex(), 0u);
  SheetSession fresh(makeBook());
  EXPECT_EQ(fresh.selection(), Selection(at("A1"), at("A1")));
  EXPECT_EQ(fresh.zoom(), 1.0);
  EXPECT_EQ(fresh.revision(), 0u);
  EXPECT_FALSE(fresh.editing());
}

TEST(SessionStateTests, AWorkbookWithoutSheetsIsGivenOne) {
  Workbook empty = makeBook();
  // After the sheet list is emptied, the session adds one sheet so there is always a sheet to
  // show.
  empty.sheets.mutate().clear();
  SheetSession session(std::move(empty));
  EXPECT_EQ(session.workbook().sheetCount(), 1u);
  EXPECT_EQ(session.sheetIndex(), 0u);
}

TEST(SessionStateTests, ResettingTheSelectionGoesBelowTheFrozenPanes) {
  Workbook book = makeBook();
  // Two rows and one column frozen, so the first free cell is row 2, column 1, which is B3.
  book.freeze(2, 1, 0);
  SheetSession session(std::move(book));
  EXPECT_EQ(session.selection(), Selection(at("B3"), at("B3")));
}

// Extending A1 to B2 touches the B2:D2 merge and grows to A1:D2. That range now touches the D1:E1
// merge and grows again to A1:E2, while the anchor and cursor stay where they were put.
TEST(SessionStateTests, ExtendingGrowsOverMergesReachedThroughOtherMerges) {
  Workbook book = makeBook();
  book.merge(range("B2:D2"), 0, true);
  book.merge(range("D1:E1"), 0, true);
  SheetSession session(std::move(book));
  session.setCursor(0, 0, false, true);
  session.setCursor(1, 1, true, true);
  EXPECT_EQ(session.selection().range, range("A1:E2"));
  EXPECT_EQ(session.selection().anchor, at("A1"));
  EXPECT_EQ(session.selection().cursor, at("B2"));
}

TEST(SessionStateTests, SetCursorClampsToTheSheet) {
  SheetSession session(makeBook());
  // Row −5 clamps to 0, and the oversized column clamps to the last column.
  session.setCursor(-5, 99'999'999'999, false, false);
  EXPECT_EQ(session.selection().cursor, CellAddress(0, CellAddress::maxColumns - 1));
}

// A full-height range becomes a columns selection and a full-width range becomes a rows selection,
// each with its cursor at its first cell in the other direction. The whole sheet stays a cells
// selection.
TEST(SessionStateTests, SelectingFromOutside) {
  struct Case {
    const char* range;
    Selection::Kind kind;
    CellAddress anchor, cursor;
    const char* selected;
  };
  const Case cases[] = {
      {"C1:E1048576", Selection::Kind::columns, at("C1"), at("E1"), "C1:E1048576"},
      {"A3:XFD5", Selection::Kind::rows, at("A3"), at("A5"), "A3:XFD5"},
      {"A1:XFD1048576", Selection::Kind::cells, at("A1"), at("XFD1048576"), "A1:XFD1048576"},
      {"B2:C3", Selection::Kind::cells, at("B2"), at("C3"), "B2:C3"},
  };
  for (const Case& c : cases) {
    SheetSession session(makeBook());
    session.select(range(c.range));
    EXPECT_EQ(session.selection().kind, c.kind) << c.range;
    EXPECT_EQ(session.selection().anchor, c.anchor) << c.range;
    EXPECT_EQ(session.selection().cursor, c.cursor) << c.range;
    EXPECT_EQ(session.selection().range, range(c.selected)) << c.range;
  }
}

// 1,048,576 × 16,384 = 17,179,869,184 cells, which is beyond any 32-bit count.
TEST(SessionStateTests, CellCountsOfSelectionsAre64Bit) {
  SheetSession session(makeBook());
  session.select(range("A1:XFD1048576"));
  EXPECT_EQ(session.selection().cellCount(), std::int64_t{1'048'576} * 16'384);
}

TEST(SessionStateTests, SelectAllCoversTheUsedRangeWithoutGrowingOverMerges) {
  SheetSession empty(makeBook());
  empty.setCursor(4, 4, false, false);
  const Selection before = empty.selection();
  // An empty sheet has no used range, so select all leaves the selection alone.
  empty.selectAll();
  EXPECT_EQ(empty.selection(), before);

  Workbook book = makeBook();
  type(book, 0, "F20", "1");
  book.merge(range("F20:G21"), 0, true);
  SheetSession session(std::move(book));
  // The used range ends at F20, and the selection stops there even though it cuts through the
  // F20:G21 merge.
  session.selectAll();
  EXPECT_EQ(session.selection(), Selection(at("A1"), at("F20")));
}

TEST(SessionStateTests, SelectedCellRangeOfWholeColumnsStopsAtTheUsedRange) {
  Workbook book = makeBook();
  type(book, 0, "D10", "x");
  SheetSession session(book);
  session.select(range("C1:E1048576"));
  // The part of the columns within A1 to the used range's last cell.
  EXPECT_EQ(session.selectedCellRange(), range("C1:D10"));
  // F2 widens the used range to end at F10, so the cut becomes C1:E10.
  type(book, 0, "F2", "x");
  SheetSession wider(book);
  wider.select(range("C1:E1048576"));
  EXPECT_EQ(wider.selectedCellRange(), range("C1:E10"));

  SheetSession empty(makeBook());
  empty.select(range("C1:E1048576"));
  EXPECT_EQ(empty.selectedCellRange(), std::nullopt);
}

TEST(SessionStateTests, KeyboardMovement) {
  struct Case {
    const char* name;
    const char* from;
    int rows, columns;
    const char* to;
  };
  // Row 2 hidden, rows 10 to the end hidden, rows 5 to 7 hidden, the merge A12... none:
  // merges sit on a second sheet layout below.
  const Case cases[] = {
      {"down over hidden row 2", "A1", 1, 0, "A3"},
      {"up over hidden row 2", "A3", -1, 0, "A1"},
      {"down over a hidden run", "A4", 1, 0, "A8"},
      {"down from the last visible row", "A9", 1, 0, "A9"},
      {"a big step clamps then steps back over nothing", "A9", 5'000'000, 0, "A9"},
      {"up past the top", "A3", -10, 0, "A1"},
      {"right over hidden columns", "B1", 0, 1, "E1"},
      {"left over hidden columns", "E1", 0, -1, "B1"},
      {"down from the merge", "K1", 1, 0, "K4"},
      {"right from the merge", "K1", 0, 1, "M1"},
  };
  // Hidden rows are 2, 5–7 and 10 to the end, and columns C:D are hidden; K1:L3 is a merge. A step
  // skips hidden lines and steps off a merge from its far edge: down from K1 lands on K4 and right
  // lands on M1.
  Workbook book = makeBook();
  book.setHidden(true, SheetAxis::rows, {1, 1}, 0);
  book.setHidden(true, SheetAxis::rows, {4, 6}, 0);
  book.setHidden(true, SheetAxis::rows, {9, CellAddress::maxRows - 1}, 0);
  book.setHidden(true, SheetAxis::columns, {2, 3}, 0);
  book.merge(range("K1:L3"), 0, true);
  for (const Case& c : cases) {
    SheetSession session(book);
    // A step of 5,000,000 clamps to the last row. It then walks back over hidden rows 10 onward to
    // A9, the last visible row.
    session.setCursor(at(c.from).row, at(c.from).column, false, false);
    session.moveCursor(c.rows, c.columns, false);
    EXPECT_EQ(session.selection().cursor, at(c.to)) << c.name;
  }
}

TEST(SessionStateTests, AZeroMoveDoesNothingEvenWhenExtending) {
  SheetSession session(makeBook());
  int heard = 0;
  auto subscription = session.observe(SheetSession::Property::selection, [&] { ++heard; });
  // An extending move of zero changes nothing and sends no selection notice.
  session.moveCursor(0, 0, true);
  EXPECT_EQ(heard, 0);
  // A real move notifies exactly once.
  session.moveCursor(1, 1, true);
  EXPECT_EQ(session.selection().range, range("A1:B2"));
  EXPECT_EQ(heard, 1);
}

TEST(SessionStateTests, ExtendingAWholeColumnSelectionKeepsItWhole) {
  SheetSession session(makeBook());
  session.select(range("C1:C1048576"));
  // Extending keeps the columns kind, so C:C grows to C:E at full height.
  session.moveCursor(0, 2, true);
  EXPECT_EQ(session.selection().kind, Selection::Kind::columns);
  EXPECT_EQ(session.selection().range, range("C1:E1048576"));
}

TEST(SessionStateTests, ShowingASheet) {
  SessionHarness h(makeBook({"A", "B"}));
  h.session.beginEditing(CellEditing::Origin::typing, "5");
  h.session.selectSheet(0);  // the sheet on show: the edit stays open
  EXPECT_TRUE(h.session.editing());
  // An index past the sheet list changes nothing and leaves the edit open.
  h.session.selectSheet(7);
  EXPECT_TRUE(h.session.editing());
  h.session.setCursor(3, 3, false, false);
  h.session.beginEditing(CellEditing::Origin::typing, "5");
  // Showing another sheet commits the open edit first, on sheet 0 where it was typed, and then
  // resets the selection to A1.
  h.session.selectSheet(1);
  EXPECT_FALSE(h.session.editing());
  EXPECT_EQ(h.text("D4", 0), "5");  // committed on the sheet it belonged to
  EXPECT_EQ(h.session.sheetIndex(), 1u);
  EXPECT_EQ(h.session.selection(), Selection(at("A1"), at("A1")));
}

// Showing another sheet first lets the view put what an input method is
// composing into the open edit, so it is committed where it was typed.
TEST(SessionStateTests, ShowingASheetTakesTheCompositionIntoTheEdit) {
  SessionHarness h(makeBook({"A", "B"}));
  h.session.beginEditing(CellEditing::Origin::typing, "");
  // The edit is opened empty. Only the composition hook fills it, so the committed text proves the
  // hook ran before the commit.
  h.session.keepComposition = [&h] { h.session.modifyEditing([](CellEditing& e) { e.text = "zhong"; }); };
  h.session.selectSheet(1);
  EXPECT_EQ(h.text("A1", 0), "zhong");
  EXPECT_EQ(h.text("A1", 1), "");
}

TEST(SessionStateTests, EqualValuesAreStoredWithoutNotifying) {
  SheetSession session(makeBook());
  std::vector<SheetSession::Property> heard;
  auto subscription = session.notifier().subscribe(
      [&](ChangeNotifier::Property p) { heard.push_back(static_cast<SheetSession::Property>(p)); });
  session.setSelection(session.selection());
  session.setZoom(1.0);
  session.setEditing(std::nullopt);
  session.setResizePreview(std::nullopt);
  session.setAITouched({});
  // Equal selection, zoom, editing, preview and marks notify nothing. Replacing the workbook
  // always bumps the revision, even with an equal book.
  session.replaceWorkbook(session.workbook());  // revision always moves
  EXPECT_EQ(heard, (std::vector{SheetSession::Property::revision}));
  heard.clear();

  session.setSelection(Selection(at("B2"), at("C3")));
  session.setZoom(2.0);
  session.setEditing(CellEditing{at("A1"), "x", CellEditing::Origin::editing});
  // modifyEditing notifies editing a second time and appends to the open text, giving "xy".
  session.modifyEditing([](CellEditing& edit) { edit.text += "y"; });
  session.setAITouched({{1, {at("A1")}}});
  session.setResizePreview(ResizePreview{SheetAxis::rows, {0, 0}, 30});
  EXPECT_EQ(heard, (std::vector{SheetSession::Property::selection, SheetSession::Property::zoom,
                                SheetSession::Property::editing, SheetSession::Property::editing,
                                SheetSession::Property::aiTouched, SheetSession::Property::resizePreview}));
  EXPECT_EQ(session.editing()->text, "xy");
}

TEST(SessionStateTests, TheDisplayedSheetShowsTheResizePreview) {
  SheetSession session(makeBook());
  // The preview shows only in displayedSheet, as one entry of width 30 for columns 1–2, while
  // currentSheet keeps no column entries.
  session.setResizePreview(ResizePreview{SheetAxis::columns, {1, 2}, 30});
  EXPECT_EQ(session.displayedSheet().columns->size(), 1u);
  EXPECT_EQ(session.displayedSheet().columns->front().width, 30);
  EXPECT_TRUE(session.currentSheet().columns->empty());
}

}  // namespace
}  // namespace tavlo::SessionStateTests
