/*
 * Builds the texts and alerts of the size, merge and structure-edit commands. Each alert goes to
 * the window's AlertPresenter with a callback that receives the pressed button, where button 0 is
 * the first title listed. The size dialog is a round trip: localizedNumber fills in the current
 * value and parseSize reads the typed text back. A rejected entry goes through showSheetMessage
 * and then back into presentSizeDialog with the same arguments and the trimmed text.
 */
#include "Tavlo/view/LayoutCommands.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "Tavlo/session/SheetCommands.h"
#include "platform/NumberText.h"

namespace tavlo {

double maximumSize(SheetAxis axis) {
  return axis == SheetAxis::columns ? Sheet::maxColumnWidth : Sheet::maxRowHeight;
}

namespace {
// Converting to 64 bits before adding one keeps the largest int row from overflowing.
std::string lineName(SheetAxis axis, int line) {
  return axis == SheetAxis::columns ? CellAddress::columnName(line) : std::to_string(std::int64_t{line} + 1);
}
}  // namespace

std::string lineSpanText(SheetAxis axis, LineSpan lines) {
  // A one-line span gets a single name, with no dash.
  if (lines.lower == lines.upper) return lineName(axis, lines.lower);
  return lineName(axis, lines.lower) + "\u2013" + lineName(axis, lines.upper);
}

std::string localizedNumber(double value, int minFraction, int maxFraction,
                            std::string_view decimalSeparator) {
  // NaN and infinities skip the digit arithmetic below and use the shortest form.
  if (!std::isfinite(value)) return NumberText::shortest(value);
  // Scaling by 10^maxFraction and rounding makes the whole number's digits carry the fraction:
  // 8.4349 with two places becomes 843.
  const double rounded = std::round(std::abs(value) * std::pow(10.0, maxFraction));
  // fmt writes no locale's separators; the digits are the scaled value's.
  std::string all = fmt::format("{:.0f}", rounded);
  // Leading zeros are padded so that at least one digit comes before the fraction: 0.05 with two
  // places rounds to 5, becomes "005", and splits into "0" and "05".
  if (static_cast<int>(all.size()) <= maxFraction) all.insert(0, maxFraction + 1 - all.size(), '0');
  const std::string whole = all.substr(0, all.size() - maxFraction);
  std::string fraction = all.substr(all.size() - maxFraction);
  // Trailing zeros are dropped down to minFraction digits: 15 with 0 to 2 places becomes "1500"
  // with fraction "00", and prints as "15".
  while (static_cast<int>(fraction.size()) > minFraction && !fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  // A negative value that rounds to zero, such as -0.001, prints without a minus sign.
  std::string out = (value < 0 && rounded != 0) ? "-" : "";
  out += whole;
  if (!fraction.empty()) {
    out += decimalSeparator;
    out += fraction;
  }
  return out;
}

std::optional<double> parseSize(std::string_view text, SheetAxis axis) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  // The trailing search cannot fail here, since a non-blank character was already found.
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  const auto value = NumberText::parseDouble(text);
  // The comparisons are false for NaN, and infinities fall outside.
  if (!value || !(*value >= 0 && *value <= maximumSize(axis))) return std::nullopt;
  return *value;
}

void presentSizeDialog(SheetAxis axis, LineSpan lines, AlertPresenter* window,
                       std::optional<std::string> text, std::function<void(double)> completion,
                       double current, std::string decimalSeparator) {
  // Without a window nothing is shown and the completion never runs.
  if (!window) return;
  const bool columns = axis == SheetAxis::columns;
  const std::string span = lineSpanText(axis, lines);
  // Proposed text, such as a rejected entry being retried, takes precedence over the current size,
  // which is shown with up to two fraction digits.
  Alert alert{columns ? "Column Width" : "Row Height",
              columns ? "Width of column " + span + ", in characters of the default font (0\u2013255)."
                      : "Height of row " + span + ", in points (0\u2013409).",
              {"OK", "Cancel"},
              text ? *text : localizedNumber(current, 0, 2, decimalSeparator),
              Alert::Style::informational};
  window->present(std::move(alert), [=, completion = std::move(completion)](std::size_t button,
                                                                            const std::string& typed) {
    // Only the first button, "OK", applies a size; Cancel or any other button ends the dialog.
    if (button != 0) return;
    if (const auto size = parseSize(typed, axis)) {
      if (completion) completion(*size);
      return;
    }
    // The retry keeps the user's text, trimmed the same way parseSize trims it.
    const auto first = typed.find_first_not_of(" \t");
    const std::string trimmed =
        first == std::string::npos ? "" : typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    // Everything the dialog needs is copied into the retry callback, so the reopened dialog holds
    // its own completion and separator.
    showSheetMessage(
        columns ? "Enter a column width between 0 and 255." : "Enter a row height between 0 and 409.", window,
        [=] { presentSizeDialog(axis, lines, window, trimmed, completion, current, decimalSeparator); });
  });
}

void presentMergeConfirmation(CellAddress topLeft, std::size_t lostCells, AlertPresenter* window,
                              std::function<void()> then) {
  if (!window) return;
  const std::string cell = topLeft.a1();
  // Picks singular or plural wording for the number of cleared cells.
  const std::string informative =
      lostCells == 1 ? "Only the value in " + cell +
                           " is kept; 1 other cell with content is cleared. You can undo this with Ctrl+Z."
                     : "Only the value in " + cell + " is kept; " + std::to_string(lostCells) +
                           " other cells with content are cleared. You can undo this with Ctrl+Z.";
  window->present(
      Alert{"Merge these cells?", informative, {"Merge", "Cancel"}, std::nullopt, Alert::Style::warning},
      [then = std::move(then)](std::size_t button, const std::string&) {
        // Only "Merge" runs then, and only when it holds a function.
        if (button == 0 && then) then();
      });
}

std::string structureLockReason(const StructureLock& lock) {
  using K = StructureLock::Kind;
  switch (lock.kind()) {
    case K::otherContent:
      return "It has content Tavlo keeps but doesn't understand (" + lock.text() + ").";
    case K::referencedElsewhere:
      return "Another part of the file (" + lock.text() + ") points at its cells.";
    case K::pictures:
      return "It has pictures or charts.";
    case K::comments:
      return "It has comments.";
    case K::conditionalFormatting:
      return "It has conditional formatting.";
    case K::dataValidation:
      return "It has data validation (drop-down lists or input rules).";
    case K::hyperlinks:
      return "It has hyperlinks.";
    case K::filter:
      return "It has a filter or sort.";
    case K::tables:
      return "It has Excel tables.";
  }
  // This is reached for a kind value that no case names, and the reason is then empty.
  return {};
}

void presentStructureLockRefusal(const StructureLock& lock, const std::string& sheetName,
                                 AlertPresenter* window) {
  if (!window) return;
  // The single button needs no response, so the callback does nothing.
  window->present(
      Alert{"Rows and columns can't be inserted or deleted in \u201C" + sheetName + "\u201D",
            structureLockReason(lock) +
                "\n\nTavlo keeps these as they are but can't move them, so after inserting or deleting they "
                "would point at the wrong cells in Excel or Tencent Docs. Duplicate the sheet and change the "
                "copy instead: copies don't carry them.",
            {"OK"},
            std::nullopt,
            Alert::Style::informational},
      [](std::size_t, const std::string&) {});
}

std::string structureEditMessage(const StructureEditError& error) {
  using K = StructureEditError::Kind;
  switch (error.kind()) {
    case K::unreadableFormula:
      return "Tavlo can't read the formula in " + error.cell().a1() + " on \u201C" + error.name() +
             "\u201D, so it couldn't keep its references right. Nothing was changed.";
    case K::unreadableName:
      return "Tavlo can't read the defined name \u201C" + error.name() +
             "\u201D, so it couldn't keep its references right. Nothing was changed.";
    case K::splitsArrayFormula:
      return "That would split the array formula in " + error.range().a1() + ". Nothing was changed.";
    case K::splitsDataTable:
      return "That would change part of the data table in " + error.range().a1() + ". Nothing was changed.";
    case K::wouldPushContentOffSheet:
      return "There's no room: inserting would push cells with content off the end of the sheet.";
  }
  // Same fallback as in structureLockReason: an unnamed kind yields an empty message.
  return {};
}

void presentStructureEditError(const StructureEditError& error, AlertPresenter* window) {
  showSheetMessage(structureEditMessage(error), window);
}

}  // namespace tavlo
