/*
 * Exercises format_cells through the router on the shared AIEditTest bench, where "Work" holds 1
 * to 5 in A1:A5 plus B1 and B2, "Notes" is empty and "My Data" is original data. Each test sends
 * JSON arguments, compares the reply text, then reads the result back through the workbook, the
 * undo stack, the AI session's change count or the look helper. Calls within one test build on
 * each other, so the order of cases matters: a later expectation includes whatever earlier calls
 * left on the same cells.
 */
#include <variant>

#include "Tavlo/ai/AIFormatTools.h"
#include "Tavlo/ai/tests/AIEditFixture.h"

namespace tavlo::AIFormatToolsTests {
namespace {

// Adds look, which turns a cell's stored style into a short string so a test can compare a whole
// format at once.
class AIFormatToolsTests : public testing::AIEditTest {
 protected:
  // A cell's format in short: its number format, then what else it sets.
  std::string look(std::size_t index, const char* a1) {
    const Cell* cell = sheet(index).cells.find(at(a1));
    // A missing cell reads "(no cell)", which is different from a cell that exists with only the
    // General format.
    if (!cell) return "(no cell)";
    const StyleTable& styles = *session().workbook().styles;
    // The cell's style index picks its format record, and that record's font and fill ids index
    // the font and fill tables.
    const CellFormat& format = styles.cellFormats.at(static_cast<std::size_t>(cell->styleIndex));
    std::string text = styles.formatCode(cell->styleIndex);
    const FontStyle& font = styles.fonts.at(static_cast<std::size_t>(format.fontID));
    // Only an explicit true adds the word, so unset and false look the same; after "bold":false
    // the look simply drops " bold".
    if (font.bold == true) text += " bold";
    if (font.italic == true) text += " italic";
    // Only RGB colours are written out; a colour from any other source adds nothing.
    if (font.color) {
      if (const auto* rgb = std::get_if<StyleColor::RGB>(&font.color->source)) text += " font " + rgb->hex;
    }
    const FillStyle& fill = styles.fills.at(static_cast<std::size_t>(format.fillID));
    // A fill counts only when its pattern is "solid" and it has a foreground colour.
    if (fill.pattern == "solid" && fill.foreground) {
      if (const auto* rgb = std::get_if<StyleColor::RGB>(&fill.foreground->source))
        text += " fill " + rgb->hex;
    }
    if (format.horizontalAlignment) text += " " + *format.horizontalAlignment;
    // Vertical alignment gets a "v-" prefix so it can't be mistaken for horizontal "center", e.g.
    // "General right v-center wrap".
    if (format.verticalAlignment) text += " v-" + *format.verticalAlignment;
    if (format.wrapText) text += " wrap";
    return text;
  }
};

// All cases format the same cell A1 in sequence, so bold set before the loop stays until the
// fourth case turns it off. Words match regardless of case and surrounding blanks (" Default ", "
// No Fill ", "RIGHT"), and a colour without "#" is accepted and stored with an FF prefix.
TEST_F(AIFormatToolsTests, StylesAndTheirWords) {
  struct StyleCase {
    std::string arguments;  // added to "sheet" and "range" A1
    std::string expected;   // the look of A1 afterwards
  };
  const std::vector<StyleCase> cases = {
      {R"("number_format":"PERCENT")", "0.00% bold"},  // bold from the row before stays
      {R"("number_format":"0.0")", "0.0 bold"},
      {R"("number_format":"Date")", "yyyy/m/d bold"},
      {R"("number_format":"cny_int","bold":false)", R"("¥"#,##0_);[Red]("¥"#,##0))"},
      {R"("number_format":"general","font_color":"#c00000")", "General font FFC00000"},
      {R"("font_color":" Default ","fill_color":"c00000")", "General fill FFC00000"},
      {R"("fill_color":" No Fill ","italic":true)", "General italic"},
      {R"("italic":false,"align":"RIGHT","vertical_align":"Middle","wrap":true)",
       "General right v-center wrap"},
      {R"("align":"general","vertical_align":"bottom","wrap":false)", "General"},
  };
  // Sets bold on A1 first; the first few cases expect it to still be there.
  check(
      {{"format_cells", R"({"sheet":"Work","range":"A1","bold":true})", R"({"range":"A1","sheet":"Work"})"}});
  for (const StyleCase& c : cases) {
    EXPECT_EQ(call("format_cells", R"({"sheet":"Work","range":"A1",)" + c.arguments + "}"),
              R"({"range":"A1","sheet":"Work"})");
    EXPECT_EQ(look(work, "A1"), c.expected) << c.arguments;
  }
  // Formatting never touches the value, so A1 still edits as its original number.
  EXPECT_EQ(text(work, "A1"), "1");  // values are left alone
}

// Each refused call must leave the workbook equal to the snapshot and count no change. A1:J5001 is
// refused because 10 columns by 5001 rows is 50010 cells, just over the limit. A freeze given
// without a range still needs range whenever a cell style is asked for.
TEST_F(AIFormatToolsTests, RefusalsComeBeforeAnyChange) {
  const Workbook before = session().workbook();
  check({
      {"format_cells", R"({"sheet":"My Data","range":"A1","bold":true})",
       R"(error: My Data is original data, which is read-only for you. Use add_sheet with copy_from="My Data" and change the copy instead.)"},
      {"format_cells", R"({"range":"A1","bold":true})", "error: sheet is required."},
      {"format_cells", R"({"sheet":"Work","range":"A1","font_color":"red"})",
       "error: font_color must be a hex color like #C00000."},
      {"format_cells", R"({"sheet":"Work","range":"A1","fill_color":"#12345"})",
       "error: fill_color must be a hex color like #C00000."},
      // A reader's type message comes before a word it does not know.
      {"format_cells", R"({"sheet":"Work","range":"A1","font_color":"red","wrap":"yes"})",
       "error: wrap must be true or false."},
      {"format_cells", R"({"sheet":"Work","range":"A1","align":" left"})",
       "error: align must be general, left, center or right."},
      {"format_cells", R"({"sheet":"Work","range":"A1","vertical_align":"justify"})",
       "error: vertical_align must be top, center or bottom."},
      {"format_cells", R"({"sheet":"Work","range":"A1","column_width":"wide"})",
       "error: column_width must be a number."},
      {"format_cells", R"({"sheet":"Work","range":"A1","freeze":1})", "error: freeze must be an object."},
      {"format_cells", R"({"sheet":"Work","range":"A1"})",
       "error: Give at least one of number_format, bold, italic, font_color, fill_color, align, "
       "vertical_align, "
       "wrap, merge."},
      {"format_cells", R"({"sheet":"Work","range":"A1:","bold":true})",
       "error: A1: is not a cell or range like B2, A1:C10, C:E or 3:5."},
      {"format_cells", R"({"sheet":"Notes","range":"C:E","bold":true})",
       "error: Notes has nothing in C:E yet: write the cells first, then format them."},
      {"format_cells", R"({"sheet":"Work","bold":true})", "error: range is required."},
      {"format_cells", R"({"sheet":"Work","bold":true,"freeze":{"rows":1}})", "error: range is required."},
      {"format_cells", R"({"sheet":"Work","column_width":10})", "error: range is required."},
      {"format_cells", R"({"sheet":"Work","range":"A1:J5001","bold":true})",
       "error: That range has more than 50000 cells; format the used part only."},
      {"format_cells", R"({"sheet":"Work","range":"A:B","merge":true})",
       "error: merge needs a block of cells such as A1:D1, not whole rows or columns."},
      {"format_cells", R"({"sheet":"Work","range":"A1","column_width":255.5})",
       "error: column_width must be between 0 and 255."},
      {"format_cells", R"({"sheet":"Work","range":"A1","column_width":-1})",
       "error: column_width must be between 0 and 255."},
      {"format_cells", R"({"sheet":"Work","freeze":{"rows":1.5}})", "error: rows must be a whole number."},
      {"format_cells", R"({"sheet":"Work","freeze":{"columns":"x"}})", "error: columns must be a number."},
      // A code no file can hold would stop every save of the workbook.
      {"format_cells", R"({"sheet":"Work","range":"A1","number_format":"0.00\u0001"})",
       "error: Number formats can't contain the character U+0001, which a saved file can't hold."},
  });
  EXPECT_EQ(session().workbook(), before);
  // A refused call must not be counted as an AI change either.
  EXPECT_EQ(ai.changeCount(), 0);
}

// Whole rows and columns are cut to the area of stored cells. B:C on Work becomes B1:B5 because
// the stored cells end at column B, row 5. Row 7 is refused while empty. Formatting C9 then
// creates a cell that holds only a style, which stretches the area to C9, so 7:7 becomes A7:C7.
TEST_F(AIFormatToolsTests, WholeLinesAreClippedToTheStoredCells) {
  check({
      // Work's stored cells reach A1:B5; a cell that holds only a style counts too.
      {"format_cells", R"({"sheet":"Work","range":"Work!B:C","bold":true})",
       R"({"range":"B1:B5","sheet":"Work"})"},
      {"format_cells", R"({"sheet":"Work","range":"7:7","italic":true})",
       "error: Work has nothing in 7:7 yet: write the cells first, then format them."},
      {"format_cells", R"({"sheet":"Work","range":"C9","italic":true})", R"({"range":"C9","sheet":"Work"})"},
      {"format_cells", R"({"sheet":"Work","range":"7:7","italic":true})",
       R"({"range":"A7:C7","sheet":"Work"})"},
  });
  EXPECT_EQ(look(work, "B5"), "General bold");
  // C5 lies outside the clipped B1:B5, so formatting column C made no cell there.
  EXPECT_EQ(look(work, "C5"), "(no cell)");
  EXPECT_EQ(look(work, "C7"), "General italic");
  // Merging is not held to the style limit.
  check({{"format_cells", R"({"sheet":"Notes","range":"A1:J5001","merge":true})",
          R"({"merged":"A1:J5001","range":"A1:J5001","sheet":"Notes"})"}});
}

// The user fills A2:L2 (columns 0 to 11) and B1 before any merge. A merge is refused when any cell
// other than the top-left has content. For A2:M2 that is eleven cells, B2 to L2, and the message
// names the first ten and then an ellipsis.
TEST_F(AIFormatToolsTests, MergingAndItsRefusals) {
  for (int column = 0; column < 12; ++column)
    userTypes(notes, (CellAddress::columnName(column) + "2").c_str(), "x");
  userTypes(notes, "B1", "only");
  const Workbook before = session().workbook();
  check({
      {"format_cells", R"({"sheet":"Notes","range":"A1:D1","merge":true})",
       "error: Merging keeps only the top-left cell, and B1 has content. Clear it first (write_cells with "
       "null) if "
       "that is what you want."},
      {"format_cells", R"({"sheet":"Notes","range":"A2:M2","merge":true})",
       "error: Merging keeps only the top-left cell, and B2, C2, D2, E2, F2, G2, H2, I2, J2, K2… have "
       "content. Clear "
       "them first (write_cells with null) if that is what you want."},
  });
  EXPECT_EQ(session().workbook(), before);

  // B1 is the top-left of B1:C1, so its content may stay and this merge succeeds.
  check({
      {"format_cells", R"({"sheet":"Notes","range":"B1:C1","merge":true})",
       R"({"merged":"B1:C1","range":"B1:C1","sheet":"Notes"})"},
      // The bold asked for with a refused merge is not applied either.
      {"format_cells", R"({"sheet":"Notes","range":"A1:B1","merge":true,"bold":true})",
       "error: The range cuts through the merged cells B1:C1. Merge a range that contains them whole, or "
       "unmerge "
       "them first."},
      {"format_cells", R"({"sheet":"Notes","range":"E5","merge":true})",
       R"({"merged":"E5","range":"E5","sheet":"Notes"})"},
  });
  // The refused merge also dropped its bold, so no cell was made at A1.
  EXPECT_EQ(look(notes, "A1"), "(no cell)");
  EXPECT_EQ(*sheet(notes).merges, std::vector<CellRange>{range("B1:C1")});
  // merge:false on a range that contains B1:C1 removes that merge.
  check({{"format_cells", R"({"sheet":"Notes","range":"A1:C1","merge":false})",
          R"({"range":"A1:C1","sheet":"Notes"})"}});
  EXPECT_TRUE(sheet(notes).merges->empty());
}

// Widths are kept as column records. A1:B2 gives one record for both columns that ends at index 1.
// A negative freeze count means none, and zeros for both clear the frozen panes.
TEST_F(AIFormatToolsTests, ColumnWidthAndFrozenPanes) {
  check({
      {"format_cells", R"({"sheet":"Work","range":"A1:B2","column_width":255})",
       R"({"range":"A1:B2","sheet":"Work"})"},
      {"format_cells", R"({"sheet":"Work","freeze":{"rows":1}})", R"({"sheet":"Work"})"},
  });
  ASSERT_EQ(sheet(work).columns->size(), 1u);
  EXPECT_EQ((*sheet(work).columns)[0].width, 255);
  EXPECT_EQ((*sheet(work).columns)[0].last, 1);
  EXPECT_EQ(sheet(work).frozen, (FrozenPanes{1, 0}));
  check({
      {"format_cells", R"({"sheet":"Work","range":"B1","column_width":0})",
       R"({"range":"B1","sheet":"Work"})"},
      {"format_cells", R"({"sheet":"Work","freeze":{"rows":-3,"columns":2}})", R"({"sheet":"Work"})"},
  });
  // Setting B alone splits the earlier record, so a second record holds B at width 0.
  EXPECT_EQ((*sheet(work).columns)[1].width, 0);
  EXPECT_EQ(sheet(work).frozen, (FrozenPanes{0, 2}));
  check({{"format_cells", R"({"sheet":"Work","freeze":{"rows":0,"columns":0}})", R"({"sheet":"Work"})"}});
  EXPECT_EQ(sheet(work).frozen, std::nullopt);
  // Counts past the sheet's edge freeze the whole sheet: a pane beyond the
  // last row or column is one no file can hold.
  check({{"format_cells", R"({"sheet":"Work","freeze":{"rows":999999999,"columns":20000}})",
          R"({"sheet":"Work"})"}});
  // Counts past the sheet's edge are cut to the maximum row and column counts.
  EXPECT_EQ(sheet(work).frozen, (FrozenPanes{CellAddress::maxRows, CellAddress::maxColumns}));
}

// One call makes one undo step and one counted change, whatever the number of attributes it sets.
// Touched cells are recorded only up to 10000 cells: A1:J1001 is 10010 cells, so it is formatted
// and counted but not marked.
TEST_F(AIFormatToolsTests, OneUndoStepPerCallMarkedUpToTenThousandCells) {
  check({{"format_cells", R"({"sheet":"Work","range":"A1:B2","bold":true,"fill_color":"#FFFF00"})",
          R"({"range":"A1:B2","sheet":"Work"})"}});
  EXPECT_EQ(ai.changeCount(), 1);
  EXPECT_EQ(document->undo->undoActionName(), "AI: Format Cells");
  // The touched map holds all four cells of A1:B2 under key 2.
  EXPECT_EQ(session().aiTouched(), (SheetSession::AITouched{{2, {at("A1"), at("B1"), at("A2"), at("B2")}}}));
  const auto& authorship = sheet(work).role.authorship();
  ASSERT_TRUE(authorship && authorship->lastChanged);
  // The call gave no client name: the change is that connection's own.
  EXPECT_EQ(authorship->lastChanged->author, AIAuthorship::Mark::Author::ai("an AI assistant"));

  // The same formatting again changes nothing: no step, no change counted.
  check({{"format_cells", R"({"sheet":"Work","range":"A1:B2","bold":true})",
          R"({"range":"A1:B2","sheet":"Work"})"}});
  // Re-applying bold to cells that already have it changes nothing, so the count stays at 1.
  EXPECT_EQ(ai.changeCount(), 1);

  // Larger ranges are formatted but not marked.
  check({{"format_cells", R"({"sheet":"Notes","range":"A1:J1001","italic":true})",
          R"({"range":"A1:J1001","sheet":"Notes"})"}});
  EXPECT_EQ(ai.changeCount(), 2);
  // Nothing is recorded under key 3 for the Notes call, since its 10010 cells are over the marking
  // limit.
  EXPECT_FALSE(session().aiTouched().contains(3));
  EXPECT_EQ(look(notes, "J1001"), "General italic");
}

}  // namespace
}  // namespace tavlo::AIFormatToolsTests
