#include "Tavlo/view/BottomBarModel.h"

#include <algorithm>
#include <cmath>

#include "Tavlo/session/SheetCommands.h"
#include "core/formats/ValueFormatter.h"
#include "display/SelectionSummary.h"

namespace tavlo {

namespace {

std::string authorshipLine(const std::string& prefix, const AIAuthorship::Mark& mark,
                           const DateText& dateText) {
  const auto& author = mark.author;
  std::string who = author.isUser() ? "You" : author.client();
  if (author.isAI() && author.model()) who += " (" + *author.model() + ")";
  return prefix + " " + who + ", " + (dateText ? dateText(mark.date) : std::string());
}

std::optional<RGBAColor> tabColor(const Sheet& sheet) {
  if (!sheet.tabColor) return std::nullopt;
  const auto color = RGBAColor::fromHex(*sheet.tabColor);
  if (!color || *color == RGBAColor::white()) return std::nullopt;
  return color;
}

}  // namespace

std::string authorshipTooltip(const AIAuthorship& authorship, const DateText& dateText) {
  std::string text = authorshipLine("Created by", authorship.created, dateText);
  if (authorship.lastChanged)
    text += "\n" + authorshipLine("Last changed by", *authorship.lastChanged, dateText);
  return text;
}

std::string selectionSummaryText(const SheetSession& session) {
  const CellRange& range = session.selection().range;
  if (range.cellCount() < 2) return {};
  const Sheet& sheet = session.currentSheet();
  if (std::find(sheet.merges->begin(), sheet.merges->end(), range) != sheet.merges->end()) return {};
  const SelectionSummary summary(sheet.cells, range);
  if (summary.count < 1) return {};
  if (summary.numericCount < 1) return "Count: " + std::to_string(summary.count);
  const CellAddress cursor = session.selection().cursor;
  const Cell* cursorCell = sheet.cells.find(cursor.row, cursor.column);
  std::string code = session.workbook().styles->formatCode(cursorCell ? cursorCell->styleIndex : 0);
  if (ValueFormatter::isDateFormat(code) || code == "@") code = "General";
  const auto formatted = [&code](const Decimal& number) {
    return ValueFormatter::format(CellValue::number(number), code, DateSystem::from1900).text;
  };
  return "Average: " + formatted(*summary.average()) + "    Count: " + std::to_string(summary.count) +
         "    Sum: " + formatted(summary.sum);
}

std::string zoomText(double zoom) {
  // std::round rounds halves away from zero.
  return std::to_string(static_cast<long long>(std::round(zoom * 100))) + "%";
}

std::vector<SheetTab> BottomBarModel::tabs() const {
  std::vector<SheetTab> tabs;
  const Workbook& workbook = session_.workbook();
  for (const std::size_t index : session_.visibleSheetIndices()) {
    const Sheet& sheet = workbook.sheet(index);
    SheetTab tab{index, sheet.name,     index == session_.sheetIndex(), sheet.role.isAI(), {},
                 {},    tabColor(sheet)};
    if (const auto& authorship = sheet.role.authorship()) {
      tab.badge = authorship->badge();
      tab.tooltip = authorshipTooltip(*authorship, dateText_);
    }
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

void BottomBarModel::click(std::size_t index) {
  session_.selectSheet(index);
  // A refused entry keeps the keyboard, to be mended.
  if (!session_.editing()) focusGrid();
}

void BottomBarModel::doubleClick(std::size_t index) {
  // The rename dialog takes the keyboard: an open edit is committed first, on
  // its own sheet; a refused one keeps the keyboard, to be mended.
  session_.commitOpenEdit();
  if (session_.editing()) return;
  session_.selectSheet(index);
  focusGrid();
  presentRenameSheet(index, session_, window);
}

void BottomBarModel::focusGrid() {
  if (session_.focusGrid) session_.focusGrid();
}

std::vector<std::pair<std::string, std::optional<BottomBarModel::TabCommand>>> BottomBarModel::menu(
    std::size_t index) const {
  const bool ai = index < session_.workbook().sheetCount() && session_.workbook().sheet(index).role.isAI();
  return {{"Rename\u2026", TabCommand::rename},
          {"Duplicate", TabCommand::duplicate},
          {"", std::nullopt},
          ai ? std::pair{std::string("Mark as Original Data"), std::optional(TabCommand::markAsOriginal)}
             : std::pair{std::string("Let AI Edit This Sheet"), std::optional(TabCommand::letAIEdit)},
          {"", std::nullopt},
          {"Delete", TabCommand::remove}};
}

void BottomBarModel::perform(TabCommand command, std::size_t index) {
  // The grid takes the keyboard from an open editor, which must not stay
  // behind with what was typed in it: that is committed where it was typed.
  // A refused one keeps the keyboard, to be mended before any command.
  session_.commitOpenEdit();
  if (session_.editing()) return;
  // Before any dialog: the keyboard comes back to the grid when it closes.
  focusGrid();
  switch (command) {
    case TabCommand::rename:
      presentRenameSheet(index, session_, window);
      break;
    case TabCommand::duplicate:
      if (index < session_.workbook().sheetCount()) session_.duplicateSheet(index);
      break;
    case TabCommand::letAIEdit:
      setSheetRole(index, true, session_);
      break;
    case TabCommand::markAsOriginal:
      setSheetRole(index, false, session_);
      break;
    case TabCommand::remove:
      presentDeleteSheet(index, session_, window);
      break;
  }
}

}  // namespace tavlo
