/*
 * Turns one format_cells tool call into a cell style change, a merge or unmerge, a column width
 * and frozen panes, and applies them to the chosen sheet. Every argument is read and checked
 * before the workbook is touched, so a bad word or limit refuses the whole call with nothing
 * changed. The checked parts then run together as one AI edit that marks the formatted cells, and
 * the answer names the sheet and the range used. Helpers map words to format codes, colours and
 * alignments, and turn a refused merge into a message for the AI.
 */
#include "Tavlo/ai/AIFormatTools.h"

#include <algorithm>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "core/editing/MergeError.h"
#include "core/model/FormatPreset.h"
#include "core/model/UnwritableTextError.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

using StyleChange = Workbook::CellStyleChange;

// The most addresses a refused merge names.
constexpr std::size_t maxNamedCells = 10;

// A preset name, in any case, becomes that preset's format code; any other text is taken as a
// format code as it stands, case kept.
std::string numberFormatCode(const std::string& text) {
  if (std::optional<FormatPreset> preset = FormatPresets::fromRawValue(Text::lowercased(text))) {
    return std::string(FormatPresets::code(*preset));
  }
  return text;
}

// A colour word meaning the automatic colour (none for fills), else a hex colour.
StyleChange::Color color(const std::string& text, std::string_view name,
                         std::initializer_list<std::string_view> automaticWords) {
  const std::string word = Text::lowercased(Text::trimmed(text));
  // Only the word check trims and lowercases: " Auto " gives the automatic colour, while a hex
  // colour is parsed from the text as given.
  if (std::ranges::find(automaticWords, word) != automaticWords.end()) return StyleChange::Color::automatic();
  return StyleChange::Color::rgb(parseHexColor(text, name));
}

StyleChange::Horizontal horizontal(const std::string& text) {
  if (auto value = StyleChange::horizontalFrom(Text::lowercased(text))) return *value;
  throw AIToolError("align must be general, left, center or right.");
}

StyleChange::Vertical vertical(const std::string& text) {
  const std::string word = Text::lowercased(text);
  // "middle" is taken as a synonym for center.
  if (auto value = StyleChange::verticalFrom(word == "middle" ? "center" : word)) return *value;
  throw AIToolError("vertical_align must be top, center or bottom.");
}

std::string mergeMessage(const MergeError& error) {
  switch (error.kind()) {
    case MergeError::Kind::wouldDiscard: {
      const std::vector<CellAddress>& cells = error.cells();
      std::string names;
      // Names at most maxNamedCells addresses: with 12 cells the first 10 are listed and "…"
      // follows; a single cell gets "has" and "it".
      for (std::size_t i = 0; i < std::min(cells.size(), maxNamedCells); ++i) {
        if (i > 0) names += ", ";
        names += cells[i].a1();
      }
      if (cells.size() > maxNamedCells) names += "…";
      const bool one = cells.size() == 1;
      return "Merging keeps only the top-left cell, and " + names + (one ? " has" : " have") +
             " content. Clear " + (one ? "it" : "them") +
             " first (write_cells with null) if that is what you want.";
    }
    case MergeError::Kind::overlapsMerge:
      return "The range cuts through the merged cells " + error.range().a1() +
             ". Merge a range that contains them whole, or unmerge them first.";
    // tooLarge leaves the switch and gets the message below, which also serves any kind the switch
    // does not name.
    case MergeError::Kind::tooLarge:
      break;
  }
  return "The top-left cell of " + error.range().a1() +
         " is formatted, and merging would copy its format to " + std::to_string(error.range().cellCount()) +
         " cells. Merge a smaller block.";
}

}  // namespace

void AIFormatTools::registerWith(AIToolRouter& router) {
  router.setHandler(MCPToolName::formatCells,
                    [this](const JSONValue& arguments) { return formatCells(arguments); });
}

JSONValue AIFormatTools::formatCells(const JSONValue& arguments) {
  AIWorkbooks::Target target;
  // Fills `target` with the session to edit and returns the sheet's index in its workbook.
  const std::size_t index = workbooks_.targetAISheet(arguments, target);

  // Every argument is read before any is interpreted, so a wrong type is
  // reported before a colour or alignment word it does not know.
  const std::optional<std::string> numberFormat = optionalString("number_format", arguments);
  const std::optional<bool> bold = optionalBool("bold", arguments);
  const std::optional<bool> italic = optionalBool("italic", arguments);
  const std::optional<std::string> fontColor = optionalString("font_color", arguments);
  const std::optional<std::string> fillColor = optionalString("fill_color", arguments);
  const std::optional<std::string> align = optionalString("align", arguments);
  const std::optional<std::string> verticalAlign = optionalString("vertical_align", arguments);
  const std::optional<bool> wrap = optionalBool("wrap", arguments);
  const std::optional<bool> merge = optionalBool("merge", arguments);
  const std::optional<double> columnWidth = optionalNumber("column_width", arguments);
  const std::optional<JSONValue::Object> freeze = optionalObject("freeze", arguments);

  StyleChange change;
  if (numberFormat) {
    change.numberFormat = numberFormatCode(*numberFormat);
    // Refused before any change, as the edit would refuse it.
    UnwritableTextError::check(UnwritableTextError::Kind::numberFormat, *change.numberFormat);
  }
  change.bold = bold;
  change.italic = italic;
  if (fontColor) change.fontColor = color(*fontColor, "font_color", {"auto", "automatic", "default"});
  if (fillColor) change.fillColor = color(*fillColor, "fill_color", {"none", "no fill", "auto", "automatic"});
  if (align) change.horizontal = horizontal(*align);
  if (verticalAlign) change.vertical = vertical(*verticalAlign);
  change.wrapText = wrap;

  // `!merge` is false for merge: false, so an unmerge alone counts as something to do; a freeze
  // alone counts too.
  if (change.isEmpty() && !merge && !columnWidth && !freeze) {
    throw AIToolError(
        "Give at least one of number_format, bold, italic, font_color, fill_color, align, vertical_align, "
        "wrap, "
        "merge.");
  }

  const Sheet& sheet = target.session->workbook().sheet(index);
  std::optional<CellRange> range;
  bool wholeLines = false;
  // Whether whole rows or columns were asked for is noted before clipping, since clipping to the
  // used range turns them into an ordinary block.
  if (std::optional<std::string> rangeText = optionalString("range", arguments)) {
    const CellRange given = parseRangeReference(*rangeText).range;
    wholeLines = given.coversAllRows() || given.coversAllColumns();
    range = clipToUsedRange(given, sheet.cells.usedRange());
    if (!range) {
      throw AIToolError(sheet.name + " has nothing in " + given.label() +
                        " yet: write the cells first, then format them.");
    }
  }
  if (!range) {
    // A freeze needs no range; every other change does.
    if (!change.isEmpty() || merge || columnWidth) throw AIToolError("range is required.");
  } else {
    // The cell limit holds only for style changes; a merge, unmerge or width change needs no more
    // than a range.
    if (!change.isEmpty() && range->cellCount() > maxStyledCells) {
      throw AIToolError("That range has more than 50000 cells; format the used part only.");
    }
    // Checked against the range as given, so merging whole rows is refused even when the used part
    // is a small block.
    if (merge == true && wholeLines) {
      throw AIToolError("merge needs a block of cells such as A1:D1, not whole rows or columns.");
    }
    if (columnWidth && (*columnWidth < 0 || *columnWidth > Sheet::maxColumnWidth)) {
      throw AIToolError("column_width must be between 0 and 255.");
    }
  }
  std::optional<std::pair<int, int>> frozen;
  if (freeze) {
    const JSONValue members(*freeze);
    // A missing count means 0; a negative one such as -3 is raised to 0 below.
    const std::int64_t rows = optionalWholeNumber("rows", members).value_or(0);
    const std::int64_t columns = optionalWholeNumber("columns", members).value_or(0);
    // Raised to 0 and kept within the sheet: a pane past the last line
    // would be saved as a split no spreadsheet can open.
    frozen = {static_cast<int>(std::clamp<std::int64_t>(rows, 0, CellAddress::maxRows)),
              static_cast<int>(std::clamp<std::int64_t>(columns, 0, CellAddress::maxColumns))};
  }

  // The sheet's id is taken before the edit, so the marks are keyed to this sheet.
  const std::int64_t sheetID = sheet.id;
  // Runs inside performAIEdit in this order: style, then merge or unmerge, then width for every
  // column the range spans, then the freeze. A MergeError thrown here ends the edit and is caught
  // below.
  auto edit = [&](Workbook& workbook) {
    if (range) {
      if (!change.isEmpty()) workbook.restyle(*range, index, change);
      if (merge == true) workbook.merge(*range, index, false);
      if (merge == false) workbook.unmerge(*range, index);
      if (columnWidth)
        workbook.setColumnWidth(*columnWidth, {range->start().column, range->end().column}, index);
    }
    if (frozen) workbook.freeze(frozen->first, frozen->second, index);
  };
  auto touched = [&](const Workbook&) {
    SheetSession::AITouched cells;
    // No marks for a freeze alone or for a range above maxMarkedCells; otherwise each cell is
    // marked, e.g. A1:B2 gives four marks.
    if (!range || range->cellCount() > maxMarkedCells) return cells;
    std::set<CellAddress>& marks = cells[sheetID];
    for (int row = range->start().row; row <= range->end().row; ++row) {
      for (int column = range->start().column; column <= range->end().column; ++column)
        marks.insert({row, column});
    }
    return cells;
  };
  try {
    workbooks_.performAIEdit("AI: Format Cells", target.session, edit, touched);
  } catch (const MergeError& error) {
    // A refused merge reaches the AI as a tool error explaining why and what to do instead.
    throw AIToolError(mergeMessage(error));
  }

  // The sheet name is read again after the edit, and the range reported is the clipped one, which
  // is also what was merged.
  std::vector<JSONValue::Member> members = {{"sheet", target.session->workbook().sheet(index).name}};
  if (range) {
    members.emplace_back("range", range->a1());
    if (merge == true) members.emplace_back("merged", range->a1());
  }
  return JSONValue::object(std::move(members));
}

}  // namespace tavlo
