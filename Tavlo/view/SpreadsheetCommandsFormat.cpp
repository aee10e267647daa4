// The Format menu's commands: style changes of the formatting range, merging,
// and the enabling and check marks that follow the cursor cell's style.
#include <algorithm>

#include "Tavlo/view/LayoutCommands.h"
#include "Tavlo/view/SpreadsheetCommands.h"
#include "core/editing/MergeError.h"
#include "core/model/FormatPreset.h"

namespace tavlo {

namespace {

using Change = Workbook::CellStyleChange;

// The undo name of each style command.
std::optional<std::string> styleActionName(MenuAction action) {
  // The name doubles as the test for a style command: performFormat and validateFormat treat an
  // action with no name here as not theirs. Both alignment actions share one undo name,
  // "Alignment".
  switch (action) {
    case MenuAction::toggleCellBold:
      return "Bold";
    case MenuAction::toggleCellItalic:
      return "Italic";
    case MenuAction::toggleWrapText:
      return "Wrap Text";
    case MenuAction::applyNumberFormat:
      return "Number Format";
    case MenuAction::applyTextColor:
      return "Text Color";
    case MenuAction::applyFillColor:
      return "Fill Color";
    case MenuAction::alignHorizontally:
    case MenuAction::alignVertically:
      return "Alignment";
    default:
      return std::nullopt;
  }
}

// "auto" is the automatic colour; any other text is taken as the rgb hex it names.
std::optional<Change::Color> colorChoice(const MenuItem& item) {
  // An item with no represented object yields no colour, so styleChange returns none and the
  // command does nothing.
  if (!item.representedObject) return std::nullopt;
  if (*item.representedObject == "auto") return Change::Color::automatic();
  return Change::Color::rgb(*item.representedObject);
}

bool isMerged(const Sheet& sheet, const CellRange& range) {
  // Only an exact match counts: a selection that is larger than a merge, or only overlaps one, is
  // not merged, and Merge Cells stays enabled for it.
  return std::find(sheet.merges->begin(), sheet.merges->end(), range) != sheet.merges->end();
}

}  // namespace

const ResolvedStyle& SpreadsheetCommands::cursorStyle() const {
  // Only the cursor cell is read, not the whole selection. If the cursor cell is bold and the rest
  // are not, Bold turns bold off for every cell in the formatting range.
  const CellAddress cursor = session_.selection().cursor;
  const Cell* cell = session_.currentSheet().cells.find(cursor.row, cursor.column);
  return session_.styles().style(cell ? cell->styleIndex : 0);
}

std::optional<Change> SpreadsheetCommands::styleChange(const MenuItem& item) const {
  const ResolvedStyle& style = cursorStyle();
  // An item with no represented object is read as empty text, so each lookup below gets a string
  // either way.
  const std::string text = item.representedObject.value_or("");
  switch (item.action) {
    case MenuAction::toggleCellBold:
      return Change{.bold = !style.font.bold};
    case MenuAction::toggleCellItalic:
      return Change{.italic = !style.font.italic};
    case MenuAction::toggleWrapText:
      return Change{.wrapText = !style.wrapText};
    case MenuAction::applyNumberFormat:
      if (const auto preset = FormatPresets::fromRawValue(text))
        return Change{.numberFormat = std::string(FormatPresets::code(*preset))};
      return std::nullopt;
    case MenuAction::applyTextColor:
      if (auto color = colorChoice(item)) return Change{.fontColor = std::move(color)};
      return std::nullopt;
    case MenuAction::applyFillColor:
      if (auto color = colorChoice(item)) return Change{.fillColor = std::move(color)};
      return std::nullopt;
    case MenuAction::alignHorizontally:
      if (const auto horizontal = Change::horizontalFrom(text)) return Change{.horizontal = horizontal};
      return std::nullopt;
    case MenuAction::alignVertically:
      if (const auto vertical = Change::verticalFrom(text)) return Change{.vertical = vertical};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void SpreadsheetCommands::applyStyleChange(const std::string& actionName, const Change& change) {
  // With no formatting range, nothing is edited and no undo step is recorded.
  const auto range = session_.formattingRange();
  if (!range) return;
  const std::size_t sheet = session_.sheetIndex();
  // The sheet index is read before the edit, so the closure restyles the sheet that was current
  // when the command ran.
  session_.performEdit(actionName, std::nullopt,
                       [&](Workbook& workbook) { workbook.restyle(*range, sheet, change); });
}

void SpreadsheetCommands::mergeCells() {
  const CellRange range = session_.selection().range;
  // The number of cells that would lose content is counted before anything changes, so the
  // confirmation can state it.
  const std::size_t lost = session_.workbook().cellsLostByMerging(range, session_.sheetIndex()).size();
  const std::int64_t sheetID = session_.currentSheet().id;
  // The sheet's id is captured rather than its index, because indices can shift before a
  // confirmation is answered.
  auto merge = [this, sheetID] {
    // The answer may come after an AI tool showed another sheet.
    if (session_.currentSheet().id != sheetID) return;
    // The closure may run later, from the confirmation, outside perform's runCommand, so it wraps
    // itself to get the same beep and log line on failure.
    runCommand("mergeCells", [this] { session_.mergeSelection(); });
  };
  if (lost == 0) {
    merge();
  } else {
    presentMergeConfirmation(range.start(), lost, window, merge);
  }
}

bool SpreadsheetCommands::performFormat(const MenuItem& item) {
  // Merge and unmerge have no style name, so they are handled before the name lookup.
  if (item.action == MenuAction::mergeCells) {
    mergeCells();
    return true;
  }
  if (item.action == MenuAction::unmergeCells) {
    session_.unmergeSelection();
    return true;
  }
  const auto name = styleActionName(item.action);
  if (!name) return false;
  // A value styleChange does not know still counts as handled: nothing changes, and no other
  // responder runs the item.
  if (const auto change = styleChange(item)) applyStyleChange(*name, *change);
  return true;
}

std::optional<MenuItemState> SpreadsheetCommands::validateFormat(const MenuItem& item) const {
  const bool editing = session_.editing().has_value();
  const Selection& selection = session_.selection();
  const Sheet& sheet = session_.currentSheet();
  if (item.action == MenuAction::mergeCells) {
    // Merging needs a plain cell selection of at least two cells that is not already exactly one
    // merge.
    const bool enabled = !editing && selection.kind == Selection::Kind::cells && selection.cellCount() >= 2 &&
                         !isMerged(sheet, selection.range);
    return MenuItemState{.enabled = enabled};
  }
  if (item.action == MenuAction::unmergeCells) {
    // Unmerge is enabled when any merge overlaps the selection, even partly.
    const bool touches = std::any_of(sheet.merges->begin(), sheet.merges->end(), [&](const CellRange& merge) {
      return merge.intersection(selection.range).has_value();
    });
    return MenuItemState{.enabled = !editing && touches};
  }
  // Items that are not format items return none, so validate asks the next group about them.
  if (!styleActionName(item.action)) return std::nullopt;
  const ResolvedStyle& style = cursorStyle();
  // The colour items fall through to the default case, so they are never checked; they are only
  // enabled or disabled.
  MenuItemState state{.enabled = !editing && session_.formattingRange().has_value()};
  const std::string text = item.representedObject.value_or("");
  switch (item.action) {
    case MenuAction::toggleCellBold:
      state.checked = style.font.bold;
      break;
    case MenuAction::toggleCellItalic:
      state.checked = style.font.italic;
      break;
    case MenuAction::toggleWrapText:
      state.checked = style.wrapText;
      break;
    case MenuAction::applyNumberFormat: {
      const auto preset = FormatPresets::fromRawValue(text);
      // A preset is checked only when its format code equals the cursor cell's format code
      // exactly.
      state.checked = preset && FormatPresets::code(*preset) == style.formatCode;
      break;
    }
    case MenuAction::alignHorizontally:
      state.checked = text == rawValue(style.horizontal);
      break;
    case MenuAction::alignVertically:
      state.checked = text == rawValue(style.vertical);
      break;
    default:
      break;
  }
  return state;
}

}  // namespace tavlo
