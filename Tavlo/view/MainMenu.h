#pragma once
// The menu bar as a table: every menu, its items in order, their titles,
// actions, shortcuts and the values they carry. The Qt menu bar of each window
// is built from it; who answers an action (the grid, the document, the window,
// the application) is decided when it fires, through MenuResponder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// What a menu item asks for. The names follow the commands they stand for.
enum class MenuAction : std::uint8_t {
  none,
  // Application
  about,
  showSettings,
  quit,
  // File
  openDocument,
  closeWindow,
  saveDocument,
  saveDocumentAs,
  revertDocumentToSaved,
  // Edit
  undo,
  redo,
  cut,
  copy,
  paste,
  deleteCells,
  selectAll,
  deleteRows,
  deleteColumns,
  insertRowsAbove,
  insertRowsBelow,
  insertColumnsLeft,
  insertColumnsRight,
  // Format
  toggleCellBold,
  toggleCellItalic,
  applyNumberFormat,
  applyTextColor,
  applyFillColor,
  alignHorizontally,
  alignVertically,
  toggleWrapText,
  mergeCells,
  unmergeCells,
  setColumnWidth,
  autoFitColumns,
  hideColumns,
  unhideColumns,
  setRowHeight,
  autoFitRows,
  hideRows,
  unhideRows,
  // Sheet
  renameSheet,
  duplicateSheet,
  deleteSheet,
  // View
  freezeTopRow,
  freezeFirstColumn,
  freezePanes,
  unfreezePanes,
  resetZoom,
  zoomIn,
  zoomOut,
  // Window
  minimizeWindow,
  zoomWindow,
  bringAllToFront,
};

// "copy", "toggleCellBold", ...: the action's name, for tests and logs.
std::string_view name(MenuAction action);

struct MenuItem {
  std::string title;                             // empty for a separator
  MenuAction action = MenuAction::none;          // none for separators and submenus
  std::string shortcut;                          // portable key text ("Ctrl+Shift+S"); "" for none
  std::optional<std::string> representedObject;  // the value the action reads
  std::optional<std::string> swatch;             // colour items: the ARGB hex their swatch shows
  std::vector<MenuItem> submenu;                 // a submenu item holds its items here
  bool separator = false;

  static MenuItem separatorItem() { return MenuItem{.separator = true}; }
  static MenuItem submenuItem(std::string title, std::vector<MenuItem> items) {
    return MenuItem{.title = std::move(title), .submenu = std::move(items)};
  }
  bool isSubmenu() const { return !submenu.empty(); }

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// One entry of a colour submenu: the user's name for it and its ARGB hex text.
struct PaletteEntry {
  std::string name;
  std::string hex;
};

// The colours of the Text Color and Fill Color submenus, in menu order.
const std::vector<PaletteEntry>& textColorPalette();
const std::vector<PaletteEntry>& fillColorPalette();

// The menu bar: "Tavlo", "File", "Edit", "Insert", "Format", "Sheet", "View"
// and "Window", each a submenu item. Items that have no meaning on Linux
// (hiding the application, others or showing all) are left out.
std::vector<MenuItem> makeMainMenu();
// The fifteen items of the Format menu.
std::vector<MenuItem> makeFormatMenu();

// What a responder says of an item when its menu opens or its shortcut fires.
struct MenuItemState {
  bool enabled = true;
  bool checked = false;
  // A title that replaces the table's while the menu is open ("Undo Typing").
  std::optional<std::string> title;

  friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};

// Something that answers menu actions: the grid of the active window, its
// document, the window, the application. The menu bar asks them in turn.
class MenuResponder {
 public:
  virtual ~MenuResponder() = default;
  // None when this responder does not handle the item's action.
  virtual std::optional<MenuItemState> validate(const MenuItem& item) = 0;
  // Runs the item's action; false when this responder does not handle it.
  virtual bool perform(const MenuItem& item) = 0;
};

// The first answer of the responders, in order; an item nobody handles is
// disabled. Items without action (submenus) are enabled.
MenuItemState validateItem(const MenuItem& item, const std::vector<MenuResponder*>& responders);
// Validates first (a disabled item does nothing), then performs with the
// first responder that handles it. Returns whether one did.
bool performItem(const MenuItem& item, const std::vector<MenuResponder*>& responders);

// Every item of the menus, depth first (submenus before their items).
std::vector<const MenuItem*> allItems(const std::vector<MenuItem>& menus);
// The pointers would outlive a temporary table.
std::vector<const MenuItem*> allItems(std::vector<MenuItem>&& menus) = delete;

}  // namespace tavlo
