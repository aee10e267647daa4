/*
 * Checks GridNavigation against a SheetSession: keyboard commands, header and menu line selection,
 * page size, autoscroll, editor commands, border drags and the size label. Most tests set the
 * cursor, call a static GridNavigation function and read back the session's selection, text or
 * undo name. Fixture tests share a workbook with values in C5 and E2, so the used range reaches
 * row 5 and column E. The other tests build their own empty session or a canvas where rows are 20
 * pixels and columns 64.
 */
#include <gtest/gtest.h>

#include "Tavlo/session/tests/SessionFixture.h"
#include "Tavlo/view/GridKeys.h"
#include "Tavlo/view/GridNavigation.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "Tavlo/view/tests/RecordingSurface.h"

namespace tavlo::GridNavigationTests {
namespace {

using C = GridCommand;

// Turns an A1 reference into an address through at, so tests can write expected cells as text.
CellAddress cell(const char* a1) {
  return at(a1);
}

// The two typed values make the used range's far corner E5, which the end-of-document and
// end-of-line cases rely on.
struct Navigation : ::testing::Test {
  Navigation() {
    // The values go into sheet 0 before the harness takes the book by move, so the session opens
    // with them already in place.
    Workbook book = makeBook();
    type(book, 0, "C5", "x");
    type(book, 0, "E2", "y");
    harness = std::make_unique<SessionHarness>(std::move(book));
  }
  SheetSession& session() { return harness->session; }
  // Moves the cursor to one cell by its zero-based row and column. Every call here passes both
  // flags as false.
  void put(const char* a1) { session().setCursor(cell(a1).row, cell(a1).column, false, false); }
  CellAddress cursor() { return session().selection().cursor; }

  std::unique_ptr<SessionHarness> harness;
};

// Each case sets the cursor, runs one command with a page of 10 rows and checks where the cursor
// lands. From B2, pageDown gives B12, and pageUp from B20 gives B10. Shift with insertNewline
// turns the step upward, B2 to B1. The document commands keep the column and go to row 1 or the
// last used row, 5. The line commands keep the row and go to column A or E. The scroll variants go
// to the corners A1 and E5.
TEST_F(Navigation, CommandsMoveTheCursorAndReachTheUsedRangesEdges) {
  const struct {
    const char* from;
    GridCommand command;
    bool shift;
    const char* to;
  } cases[] = {
      {"B2", C::moveDown, false, "B3"},
      {"B2", C::insertTab, false, "C2"},
      {"B2", C::insertBacktab, false, "A2"},
      {"B2", C::insertNewline, false, "B3"},
      {"B2", C::insertNewline, true, "B1"},
      {"B2", C::pageDown, false, "B12"},
      {"B20", C::pageUp, false, "B10"},
      {"B2", C::moveToBeginningOfDocument, false, "B1"},
      {"B2", C::moveToEndOfDocument, false, "B5"},
      {"D3", C::moveToBeginningOfLine, false, "A3"},
      {"B3", C::moveToEndOfLine, false, "E3"},
      {"D3", C::scrollToBeginningOfDocument, false, "A1"},
      {"B2", C::scrollToEndOfDocument, false, "E5"},
      // The sheet's edge holds the cursor.
      {"A1048576", C::moveDown, false, "A1048576"},
      {"XFD1", C::moveRight, false, "XFD1"},
      {"A1", C::moveUp, false, "A1"},
  };
  // The stream after the check prints the start cell and the command's number, so a failing case
  // can be identified.
  for (const auto& c : cases) {
    put(c.from);
    GridNavigation::perform(session(), c.command, 10, c.shift);
    EXPECT_EQ(cursor(), cell(c.to)) << c.from << " " << static_cast<int>(c.command);
    // Every command in the table leaves a single-cell selection, shift included.
    EXPECT_EQ(session().selection().range.cellCount(), 1);
  }
}

// Row 6 and column 3 are D7. With no used range, the document's end is row 1 in the same column
// (D1), and its far corner is A1. Select all leaves the cursor at D7.
TEST(GridNavigationTests, EdgesOfAnEmptySheetAreRowOneAndColumnA) {
  SessionHarness h(makeBook());
  h.session.setCursor(6, 3, false, false);
  GridNavigation::perform(h.session, C::moveToEndOfDocument, 10, false);
  EXPECT_EQ(h.session.selection().cursor, at("D1"));
  h.session.setCursor(6, 3, false, false);
  GridNavigation::perform(h.session, C::scrollToEndOfDocument, 10, false);
  EXPECT_EQ(h.session.selection().cursor, at("A1"));
  // Select all on an empty sheet changes nothing.
  h.session.setCursor(6, 3, false, false);
  GridNavigation::perform(h.session, C::selectAll, 10, false);
  EXPECT_EQ(h.session.selection().cursor, at("D7"));
}

// Rows 3 and 1 are hidden. Moving down from A2 passes over row 3 to A4. Moving up would land on
// hidden row 1, so the cursor stays at A2.
TEST_F(Navigation, HiddenRowsAreSteppedOver) {
  session().performEdit("Hide", std::nullopt, [](Workbook& book) {
    // The span {2, 2} is zero-based, so it hides row 3 alone; {0, 0} hides row 1.
    book.mutableSheet(0).setHidden(true, SheetAxis::rows, {2, 2});
    book.mutableSheet(0).setHidden(true, SheetAxis::rows, {0, 0});
  });
  put("A2");
  GridNavigation::perform(session(), C::moveDown, 10, false);
  EXPECT_EQ(cursor(), cell("A4"));
  put("A2");
  GridNavigation::perform(session(), C::moveUp, 10, false);
  EXPECT_EQ(cursor(), cell("A2"));
}

// Down then right from B2 grows the range to B2:C3 and keeps B2 as the anchor. A whole-row
// selection of row 4 extended down becomes rows 4:5 and keeps its rows kind.
TEST_F(Navigation, ShiftArrowsExtendAndKeepWholeRows) {
  put("B2");
  GridNavigation::perform(session(), C::moveDownAndModifySelection, 10, false);
  GridNavigation::perform(session(), C::moveRightAndModifySelection, 10, false);
  EXPECT_EQ(session().selection().range, *CellRange::parse("B2:C3"));
  EXPECT_EQ(session().selection().anchor, cell("B2"));

  // Selects row 4 (index 3) without extending; the last argument is the first visible line of the
  // other axis, here column A.
  GridNavigation::selectLines(session(), SheetAxis::rows, 3, false, 0);
  GridNavigation::perform(session(), C::moveDownAndModifySelection, 10, false);
  EXPECT_EQ(session().selection().kind, Selection::Kind::rows);
  EXPECT_EQ(session().selection().range, *CellRange::parse("4:5"));
}

// Clearing the whole used range empties the sheet, and the undo stack names a single "Clear" step
// for it.
TEST_F(Navigation, DeleteClearsTheSelectionAsOneStep) {
  session().select(*CellRange::parse("A1:E5"));
  GridNavigation::perform(session(), C::deleteForward, 10, false);
  EXPECT_EQ(session().currentSheet().cells.usedRange(), std::nullopt);
  EXPECT_EQ(harness->undo->undoActionName(), "Clear");
}

// The visible height is divided by the row height, whole rows are kept and one is taken off. 50 /
// 20 = 2.5 gives 2 - 1 = 1, and 218 / 20 = 10.9 gives 10 - 1 = 9. A height of 0 still gives 1, and
// with no height the result is 20.
TEST(GridNavigationTests, PageIsTheWholeVisibleRowsLessOne) {
  EXPECT_EQ(GridNavigation::pageRows(2.5 * 20, 20), 1);
  EXPECT_EQ(GridNavigation::pageRows(10.9 * 20, 20), 9);
  EXPECT_EQ(GridNavigation::pageRows(0, 20), 1);
  EXPECT_EQ(GridNavigation::pageRows(std::nullopt, 20), 20);
  // A row height below one pixel counts as one.
  EXPECT_EQ(GridNavigation::pageRows(30, 0), 29);
}

// The last argument is the first visible line of the other axis. Column C (index 2) with 499 puts
// the cursor at C500. Extending to column E (index 4) keeps row 500 and spans C:E. From the cell
// selection B7:D9, extending rows to index 11 keeps the anchor B7 and moves the cursor to row 12
// in the anchor's column.
TEST_F(Navigation, HeaderSelectionKeepsTheOtherAxisInView) {
  // Selecting column C while row 500 is at the top puts the cursor in row 500.
  GridNavigation::selectLines(session(), SheetAxis::columns, 2, false, 499);
  EXPECT_EQ(session().selection(), Selection(cell("C500"), cell("C500"), Selection::Kind::columns));
  // Extending a column selection keeps the cursor's row.
  GridNavigation::selectLines(session(), SheetAxis::columns, 4, true, 0);
  EXPECT_EQ(session().selection(), Selection(cell("C500"), cell("E500"), Selection::Kind::columns));
  EXPECT_EQ(session().selection().range, *CellRange::parse("C:E"));
  // Extending from a cell selection takes the anchor's row.
  session().select(*CellRange::parse("B7:D9"));
  GridNavigation::selectLines(session(), SheetAxis::rows, 11, true, 0);
  EXPECT_EQ(session().selection(), Selection(cell("B7"), cell("B12"), Selection::Kind::rows));
}

// Column D (index 3) lies inside the whole-column selection C:E, so the call returns false and the
// selection stays. Column G (index 6) lies outside it, so G is selected with the cursor in row 10
// from the 9 passed, and the call returns true.
TEST_F(Navigation, HeaderMenuSelectsALineOutsideTheWholeLineSelection) {
  session().select(*CellRange::parse("C:E"));
  EXPECT_FALSE(GridNavigation::selectLineForMenu(session(), SheetAxis::columns, 3, 0));
  EXPECT_EQ(session().selection().range, *CellRange::parse("C:E"));
  EXPECT_TRUE(GridNavigation::selectLineForMenu(session(), SheetAxis::columns, 6, 9));
  EXPECT_EQ(session().selection(), Selection(cell("G10"), cell("G10"), Selection::Kind::columns));
  // A cell selection spanning the column is not a column selection.
  session().select(*CellRange::parse("A1:H3"));
  EXPECT_TRUE(GridNavigation::selectLineForMenu(session(), SheetAxis::columns, 6, 0));
}

// Dragging column C's border (index 2) while B:D are whole columns acts on all of B:D, {1, 3}. A
// column outside the selection, a plain cell selection or the other axis each give just the one
// line.
TEST(GridNavigationTests, ABorderActsOnTheWholeLineSelectionHoldingIt) {
  const Selection columns(at("B1"), at("D1"), Selection::Kind::columns);
  EXPECT_EQ(GridNavigation::borderLines(columns, SheetAxis::columns, 2), (LineSpan{1, 3}));
  EXPECT_EQ(GridNavigation::borderLines(columns, SheetAxis::columns, 5), (LineSpan{5, 5}));
  // The same range selected as cells does not count.
  EXPECT_EQ(GridNavigation::borderLines(Selection(at("B1"), at("D1")), SheetAxis::columns, 2),
            (LineSpan{2, 2}));
  // Nor does it on the other axis.
  EXPECT_EQ(GridNavigation::borderLines(columns, SheetAxis::rows, 0), (LineSpan{0, 0}));
}

// Freezes only when either count is non-zero, then measures text with seven-pixel characters.
std::shared_ptr<const SheetCanvas> canvas(int frozenRows, int frozenColumns) {
  testing::CanvasFixture f;
  if (frozenRows || frozenColumns) f.sheet().freeze(frozenRows, frozenColumns);
  return f.canvas(std::make_shared<testing::FakeMeasurer>(testing::sevenPixelCharacters));
}

TEST(GridNavigationTests, FirstVisibleLineFollowsTheScrollUnlessTheAxisIsFrozen) {
  // Rows are 20 pixels, columns 64.
  EXPECT_EQ(GridNavigation::firstVisibleLine(*canvas(0, 0), SheetAxis::rows, {0, 450}), 22);
  EXPECT_EQ(GridNavigation::firstVisibleLine(*canvas(0, 0), SheetAxis::columns, {130, 450}), 2);
  EXPECT_EQ(GridNavigation::firstVisibleLine(*canvas(2, 0), SheetAxis::rows, {0, 450}), 0);
  EXPECT_EQ(GridNavigation::firstVisibleLine(*canvas(2, 0), SheetAxis::columns, {130, 450}), 2);
}

// A point 30 pixels below the main frame raises the vertical scroll from 100 to 130. With the last
// flag false the vertical scroll stays at 100. 50 pixels left of the frame would take x from 20 to
// -30, and the result is 0. A point inside the frame leaves the scroll as it was.
TEST(GridNavigationTests, DraggingPastTheEdgeScrollsByTheOvershoot) {
  const auto c = canvas(0, 0);
  const GridFrames frames = GridLayout::frames(*c, 400, 300, 15, {0, 0});
  const ViewPoint below{frames.main.midX(), frames.main.maxY() + 30};
  EXPECT_EQ(GridNavigation::autoscroll(frames, below, {0, 100}, true, true), (ViewPoint{0, 130}));
  // Along one axis only, as a header drag asks.
  EXPECT_EQ(GridNavigation::autoscroll(frames, below, {0, 100}, true, false), (ViewPoint{0, 100}));
  const ViewPoint left{frames.main.minX() - 50, frames.main.midY()};
  EXPECT_EQ(GridNavigation::autoscroll(frames, left, {20, 0}, true, true), (ViewPoint{0, 0}));
  EXPECT_EQ(GridNavigation::autoscroll(frames, {frames.main.midX(), frames.main.midY()}, {20, 5}, true, true),
            (ViewPoint{20, 5}));
}

// Committing "5" upward stores it in C5 and moves the cursor to C4. The edit opened on C4 and
// changed to "gone" is cancelled: editing ends and C4 stays empty. A line break is refused with
// false, and the edit stays open.
TEST_F(Navigation, EditorCommandsCommitOrCancel) {
  put("C5");
  session().beginEditing(CellEditing::Origin::typing, "5");
  EXPECT_TRUE(GridNavigation::perform(session(), EditorCommand::commitUp));
  EXPECT_EQ(harness->text("C5"), "5");
  EXPECT_EQ(cursor(), cell("C4"));
  session().beginEditing(CellEditing::Origin::editing);
  session().modifyEditing([](CellEditing& e) { e.text = "gone"; });
  EXPECT_TRUE(GridNavigation::perform(session(), EditorCommand::cancel));
  EXPECT_EQ(session().editing(), std::nullopt);
  EXPECT_EQ(harness->text("C4"), "");
  session().beginEditing(CellEditing::Origin::editing);
  EXPECT_FALSE(GridNavigation::perform(session(), EditorCommand::insertLineBreak));
  EXPECT_TRUE(session().editing());
}

// The edit key inside an open edit keeps it, text and cell, and switches
// what the arrows do: leave the cell, or move the caret.
TEST_F(Navigation, TheEditKeyInsideAnEditKeepsItAndSwitchesTheArrows) {
  using O = CellEditing::Origin;
  // F2 with no modifiers during a typing edit maps to switchArrows. The switch keeps cell C5 and
  // text "abc" and only flips the origin. Once the origin is editing, the left arrow maps to no
  // editor command.
  put("C5");
  session().beginEditing(O::typing, "abc");
  EXPECT_EQ(GridKeys::editorCommand(GridKey::f2, {}, O::typing), EditorCommand::switchArrows);
  EXPECT_TRUE(GridNavigation::perform(session(), EditorCommand::switchArrows));
  EXPECT_EQ(session().editing(), (CellEditing{cell("C5"), "abc", O::editing}));
  EXPECT_EQ(GridKeys::editorCommand(GridKey::left, {}, session().editing()->origin), std::nullopt);
  EXPECT_TRUE(GridNavigation::perform(session(), EditorCommand::switchArrows));
  EXPECT_EQ(session().editing(), (CellEditing{cell("C5"), "abc", O::typing}));
  // An untouched edit stays untouched; one begun in the formula bar keeps its arrows.
  session().setEditing(std::nullopt);
  session().beginEditing(O::editing);
  EXPECT_TRUE(GridNavigation::perform(session(), EditorCommand::switchArrows));
  EXPECT_TRUE(session().editing()->untouched);
  EXPECT_EQ(session().editing()->origin, O::typing);
  session().setEditing(CellEditing{cell("C5"), "x", O::formulaBar});
  EXPECT_TRUE(GridNavigation::perform(session(), EditorCommand::switchArrows));
  EXPECT_EQ(session().editing()->origin, O::formulaBar);
}

// Columns are stored in characters: view pixels / zoom / digit width, so 84 / 1 / 7 and 168 / 2 /
// 7 both give 12, shown as 84 pixels. Widths cap at 255 characters. Rows are stored in points at
// 0.75 per pixel, so 30 pixels are 22.5 points. Heights cap at 409 points, shown as 545 pixels,
// and 0 pixels give 0.
TEST(GridNavigationTests, ADraggedBorderStoresCappedSizesAtZoomOne) {
  // 84 pixels with 7-pixel digits: 12 characters, shown as 84 px.
  EXPECT_EQ(GridNavigation::draggedSize(SheetAxis::columns, 84, 1, 7), (GridNavigation::DraggedSize{12, 84}));
  // At zoom 2, 168 view pixels are the 84 pixels of zoom 1.
  EXPECT_EQ(GridNavigation::draggedSize(SheetAxis::columns, 168, 2, 7),
            (GridNavigation::DraggedSize{12, 84}));
  EXPECT_EQ(GridNavigation::draggedSize(SheetAxis::columns, 100000, 1, 7).size, 255);
  // Rows: points in steps of 0.75; 30 pixels are 22.5 points.
  EXPECT_EQ(GridNavigation::draggedSize(SheetAxis::rows, 30, 1, 7), (GridNavigation::DraggedSize{22.5, 30}));
  EXPECT_EQ(GridNavigation::draggedSize(SheetAxis::rows, 100000, 1, 7),
            (GridNavigation::DraggedSize{409, 545}));
  EXPECT_EQ(GridNavigation::draggedSize(SheetAxis::rows, 0, 1, 7).size, 0);
}

// The label sits 12 pixels right of and below the point, (100, 50) to (112, 62). It is kept 2
// pixels inside the bounds: 400 - 80 - 2 = 318 and 300 - 18 - 2 = 280 near the far corner, and 2,
// 2 for a point off the near edge.
TEST(GridNavigationTests, TheSizeLabelStaysInsideTheView) {
  const ViewRect bounds{0, 0, 400, 300};
  EXPECT_EQ(GridNavigation::sizeLabelFrame({100, 50}, 80, 18, bounds), (ViewRect{112, 62, 80, 18}));
  EXPECT_EQ(GridNavigation::sizeLabelFrame({390, 295}, 80, 18, bounds), (ViewRect{318, 280, 80, 18}));
  EXPECT_EQ(GridNavigation::sizeLabelFrame({-50, -50}, 80, 18, bounds), (ViewRect{2, 2, 80, 18}));
}

}  // namespace
}  // namespace tavlo::GridNavigationTests
