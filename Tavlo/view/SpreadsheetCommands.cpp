// The clipboard, undo, sheet and zoom commands, and the order in which the
// validators and performers of the command groups are asked.
#include "Tavlo/view/SpreadsheetCommands.h"

#include <algorithm>

#include "Tavlo/session/SheetCommands.h"
#include "Tavlo/view/LayoutCommands.h"

namespace tavlo {

SpreadsheetCommands::SpreadsheetCommands(SheetSession& session, std::shared_ptr<const TextMeasurer> fonts)
    : session_(session), fonts_(std::move(fonts)) {}

std::shared_ptr<const SheetCanvas> SpreadsheetCommands::currentCanvas() const {
  if (canvas) return canvas();
  if (!fonts_) return nullptr;
  return SheetCanvas::make(session_, fonts_);
}

std::optional<MenuItemState> SpreadsheetCommands::validate(const MenuItem& item) {
  if (auto state = validateRowsColumns(item)) return state;
  if (auto state = validateFormat(item)) return state;
  if (item.action == MenuAction::none) return MenuItemState{};
  return validateEdit(item);
}

std::optional<MenuItemState> SpreadsheetCommands::validateEdit(const MenuItem& item) const {
  const bool editing = session_.editing().has_value();
  const std::shared_ptr<UndoManager> undo = session_.undoManager.lock();
  switch (item.action) {
    case MenuAction::undo:
      if (editing) return MenuItemState{.enabled = true, .title = "Undo Typing"};
      return MenuItemState{.enabled = undo && undo->canUndo(),
                           .title = undo ? undo->undoMenuItemTitle() : "Undo"};
    case MenuAction::redo:
      return MenuItemState{.enabled = !editing && undo && undo->canRedo(),
                           .title = undo ? undo->redoMenuItemTitle() : "Redo"};
    case MenuAction::paste: {
      if (!clipboard) return MenuItemState{.enabled = false};
      const ClipboardContents contents = clipboard->contents();
      return MenuItemState{.enabled = contents.text.has_value() || contents.cells.has_value()};
    }
    case MenuAction::cut:
    case MenuAction::copy:
    case MenuAction::deleteCells:
    case MenuAction::selectAll:
    case MenuAction::renameSheet:
    case MenuAction::duplicateSheet:
    case MenuAction::deleteSheet:
    case MenuAction::resetZoom:
    case MenuAction::zoomIn:
    case MenuAction::zoomOut:
      return MenuItemState{};
    default:
      return std::nullopt;  // the document's, the window's or the application's
  }
}

void SpreadsheetCommands::runCommand(std::string_view what, const std::function<void()>& command) {
  try {
    command();
  } catch (const SheetSession::StructureLocked& locked) {
    presentStructureLockRefusal(locked.lock, locked.sheetName, window);
  } catch (const StructureEditError& error) {
    presentStructureEditError(error, window);
  } catch (const std::exception& error) {
    *errors << "Tavlo: " << what << " failed: " << error.what() << "\n" << std::flush;
    doBeep();
  }
}

bool SpreadsheetCommands::perform(const MenuItem& item) {
  // Only a command of ours gets far enough to fail, so a failed one counts as
  // handled: the next responder must not run it again.
  bool handled = true;
  runCommand(name(item.action), [&] { handled = performCommand(item); });
  return handled;
}

bool SpreadsheetCommands::performCommand(const MenuItem& item) {
  if (performRowsColumns(item) || performFormat(item)) return true;
  const std::size_t sheet = session_.sheetIndex();
  switch (item.action) {
    case MenuAction::undo:
      undo();
      return true;
    case MenuAction::redo:
      redo();
      return true;
    case MenuAction::cut:
      cut();
      return true;
    case MenuAction::copy:
      copyToPasteboard();
      return true;
    case MenuAction::paste:
      paste();
      return true;
    case MenuAction::deleteCells:
      session_.clearSelectedCells();
      return true;
    case MenuAction::selectAll:
      session_.selectAll();
      return true;
    case MenuAction::renameSheet:
      presentRenameSheet(sheet, session_, window);
      return true;
    case MenuAction::duplicateSheet:
      if (sheet < session_.workbook().sheetCount()) session_.duplicateSheet(sheet);
      return true;
    case MenuAction::deleteSheet:
      presentDeleteSheet(sheet, session_, window);
      return true;
    case MenuAction::resetZoom:
      session_.setZoom(1.0);
      return true;
    case MenuAction::zoomIn:
      zoomBy(zoomStep);
      return true;
    case MenuAction::zoomOut:
      zoomBy(-zoomStep);
      return true;
    default:
      return false;
  }
}

void SpreadsheetCommands::copyToPasteboard() {
  const auto range = session_.selectedCellRange();
  if (!currentCanvas() || !range || !clipboard) return;
  // The text of a huge block would take gigabytes: the same cap as the clip.
  if (range->cellCount() > SheetSession::maxBlockCells) {
    doBeep();
    return;
  }
  // The sheet as the grid shows it once it has caught up with this turn's
  // changes (it redraws on the next turn), so the text matches the clip.
  ClipboardContents contents{
      clipboardText(session_.displayedSheet(), session_.styles(), session_.workbook().dateSystem, *range),
      std::nullopt};
  if (const auto clip = session_.copySelection()) contents.cells = clip->encoded();
  clipboard->write(contents);
}

void SpreadsheetCommands::cut() {
  // A block refused as too large to copy stays: a cut must not lose what it could not carry.
  const auto range = session_.selectedCellRange();
  if (range && range->cellCount() > SheetSession::maxBlockCells) {
    doBeep();
    return;
  }
  copyToPasteboard();
  session_.clearSelectedCells();
}

void SpreadsheetCommands::paste() {
  if (!clipboard) return;
  const auto block = pasteBlock(clipboard->contents());
  if (!block) return;
  if (!session_.paste(block->rows, block->origin, "Paste")) doBeep();
}

void SpreadsheetCommands::undo() {
  if (session_.editing()) {
    session_.setEditing(std::nullopt);
    if (session_.focusGrid) session_.focusGrid();
    return;
  }
  if (const auto manager = session_.undoManager.lock()) manager->undo();
}

void SpreadsheetCommands::redo() {
  if (session_.editing()) return;
  if (const auto manager = session_.undoManager.lock()) manager->redo();
}

void SpreadsheetCommands::zoomBy(double step) {
  session_.setZoom(std::clamp(session_.zoom() + step, minimumZoom, maximumZoom));
}

bool SpreadsheetCommands::commitPendingEdit() {
  if (!session_.commitOpenEdit()) return false;
  if (session_.focusGrid) session_.focusGrid();
  return true;
}

}  // namespace tavlo
