#pragma once
// What the bottom bar shows and does, without Qt: one tab per visible sheet
// (name, selection, AI tint and badge, authorship tooltip, tab colour), the
// tab's context menu, the readout of the selected cells and the zoom text.
// The widget paints these and sends the tabs' actions back here.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/session/AlertPresenter.h"
#include "Tavlo/session/SheetSession.h"
#include "display/RGBAColor.h"

namespace tavlo {

// One tab of a sheet; its index is the sheet's position in the workbook.
struct SheetTab {
  std::size_t index = 0;
  std::string name;
  bool isSelected = false;
  bool isAI = false;
  std::string badge;               // AI sheets: who created it ("You", "Claude", ...)
  std::string tooltip;             // AI sheets: who created and last changed it; else empty
  std::optional<RGBAColor> color;  // the tab colour bar; none when absent, invalid or white

  friend bool operator==(const SheetTab&, const SheetTab&) = default;
};

// Formats a date for the user ("12/14/26, 9:30 PM"); the application passes the locale's.
using DateText = std::function<std::string(AIAuthorship::Date)>;

// "Created by Claude (claude-sonnet-4), <date>", then a line "Last changed by You, <date>" when changed
// since.
std::string authorshipTooltip(const AIAuthorship& authorship, const DateText& dateText);

// The average, count and sum of the selected cells ("Average: 2.5    Count: 4    Sum: 10"),
// "Count: 3" without numbers, empty for fewer than 2 cells, a single merged area or only empty cells.
std::string selectionSummaryText(const SheetSession& session);

// The zoom in per cent, rounded half away from zero: "125%".
std::string zoomText(double zoom);

class BottomBarModel {
 public:
  enum class TabCommand { rename, duplicate, letAIEdit, markAsOriginal, remove };

  // The session must outlive the model; `window` shows the dialogs.
  BottomBarModel(SheetSession& session, DateText dateText)
      : session_(session), dateText_(std::move(dateText)) {}

  AlertPresenter* window = nullptr;

  std::vector<SheetTab> tabs() const;
  std::string summaryText() const { return selectionSummaryText(session_); }
  std::string zoomText() const { return tavlo::zoomText(session_.zoom()); }

  // A click shows the sheet; a double-click also opens the rename dialog.
  // Choosing at a tab, by a click or its menu, gives the grid the keyboard.
  void click(std::size_t index);
  void doubleClick(std::size_t index);
  // The context menu of a tab: titles and commands in order, none for a separator.
  std::vector<std::pair<std::string, std::optional<TabCommand>>> menu(std::size_t index) const;
  void perform(TabCommand command, std::size_t index);

 private:
  void focusGrid();

  SheetSession& session_;
  DateText dateText_;
};

}  // namespace tavlo
