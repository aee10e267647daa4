#pragma once
// What the grid of a workbook window does for the menu commands and its
// context menus, decided without Qt: clipboard, undo, sheet and zoom
// commands; format actions and the colour menus' values; inserting, deleting,
// sizing, fitting, hiding and freezing rows and columns; and the enabling,
// check marks and counted titles of every item. Each change is one call of the session's edit pipeline. The
// window gives it the alert presenter, the clipboard, the beep, the fonts and where the grid is scrolled.
// (Header clicks and border drags are the grid's own: GridNavigation.)

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/session/AlertPresenter.h"
#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/CellClipboard.h"
#include "Tavlo/view/MainMenu.h"
#include "Tavlo/view/SheetCanvas.h"
#include "Tavlo/view/ViewRect.h"
#include "display/TextMeasurer.h"

namespace tavlo {

class SpreadsheetCommands final : public MenuResponder {
 public:
  // The zoom steps of Zoom In and Zoom Out and the range they keep to.
  static constexpr double zoomStep = 0.1;
  static constexpr double minimumZoom = 0.5;
  static constexpr double maximumZoom = 3.0;

  // The session must outlive the commands.
  SpreadsheetCommands(SheetSession& session, std::shared_ptr<const TextMeasurer> fonts);

  // --- Installed by the window ----------------------------------------------------------
  AlertPresenter* window = nullptr;  // none: dialogs show nothing
  Clipboard* clipboard = nullptr;    // none: copy and paste do nothing
  std::function<void()> beep;
  // Where a failed command leaves its one line.
  std::ostream* errors = &std::cerr;
  // Where the main pane is scrolled, in view pixels past the frozen bands.
  std::function<ViewPoint()> scrollOffset;
  // The canvas the grid draws; by default one made from the session.
  std::function<std::shared_ptr<const SheetCanvas>()> canvas;
  // The user's decimal separator, for the numbers dialogs and labels show.
  std::string decimalSeparator = ".";

  // --- MenuResponder ---------------------------------------------------------------------
  std::optional<MenuItemState> validate(const MenuItem& item) override;
  bool perform(const MenuItem& item) override;

  // --- Edit, sheet and zoom commands ------------------------------------------------------
  void copyToPasteboard();
  void cut();
  void paste();
  void undo();
  void redo();
  void zoomBy(double step);
  // Takes in the user's typing (commitOpenEdit) and gives the grid the
  // keyboard focus; false, the focus left with the entry, while a refused
  // entry stays open.
  bool commitPendingEdit();

  // --- Format commands ---------------------------------------------------------------------
  // The style of the cursor cell (style 0 where no cell is stored).
  const ResolvedStyle& cursorStyle() const;
  // The change a format item asks for; none for an unknown value.
  std::optional<Workbook::CellStyleChange> styleChange(const MenuItem& item) const;
  void applyStyleChange(const std::string& actionName, const Workbook::CellStyleChange& change);
  // Merges at once, or asks first when content would be cleared.
  void mergeCells();

  // --- Row and column commands ------------------------------------------------------------
  // The lines the commands of an axis act on: for rows, the cursor's row when
  // whole columns are selected, else the selection's rows (columns likewise).
  LineSpan selectedLines(SheetAxis axis) const;
  // The first line in view along the axis; 0 with frozen lines on it.
  int firstVisibleLine(SheetAxis axis) const;
  void selectLines(SheetAxis axis, int index, bool extending);
  void insertLines(SheetAxis axis, bool after);
  void deleteLines(SheetAxis axis);
  void showSizeDialog(SheetAxis axis);
  void autoFit(SheetAxis axis, LineSpan lines);
  void hideLines(SheetAxis axis);
  void unhideLines(SheetAxis axis);
  void freezePanes();

  // --- Context menus ------------------------------------------------------------------------
  // Before the cell menu opens on a cell: a cell outside the selection is
  // selected, once the typing is taken in. False: a refused entry stays open,
  // nothing is selected and the menu does not open.
  bool prepareCellMenu(CellAddress cell);
  // The items of the cell and header menus; empty titles are filled by validate.
  static std::vector<MenuItem> cellMenu();
  static std::vector<MenuItem> headerMenu(SheetAxis axis);

 private:
  std::shared_ptr<const SheetCanvas> currentCanvas() const;
  std::optional<MenuItemState> validateRowsColumns(const MenuItem& item) const;
  std::optional<MenuItemState> validateFormat(const MenuItem& item) const;
  std::optional<MenuItemState> validateEdit(const MenuItem& item) const;
  bool performRowsColumns(const MenuItem& item);
  bool performFormat(const MenuItem& item);
  void showColumnWidthDialog();
  void showRowHeightDialog();
  void doBeep() const {
    if (beep) beep();
  }
  // Every command runs here: a failure leaves the workbook as it was, so the user
  // hears a beep (or reads the error where it has words of its own) and the log
  // says what failed.
  void runCommand(std::string_view what, const std::function<void()>& command);
  bool performCommand(const MenuItem& item);

  SheetSession& session_;
  std::shared_ptr<const TextMeasurer> fonts_;
};

}  // namespace tavlo
