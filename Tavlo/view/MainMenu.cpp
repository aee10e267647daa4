/*
 * Holds the menu table and the routing of its items. makeMainMenu and makeFormatMenu build fresh
 * vectors of MenuItem values through small helpers, and the colour submenus are generated from two
 * fixed palettes. validateItem and performItem send an item to a list of MenuResponder objects in
 * the order given, and allItems flattens a table into pointers. name turns an action into text
 * through a table indexed by the enum's value.
 */
#include "Tavlo/view/MainMenu.h"

#include <iterator>
#include <utility>

namespace tavlo {

namespace {

// Indexed by MenuAction's underlying value, so the entries must stay in the enum's order.
constexpr std::string_view actionNames[] = {
    "none",
    "about",
    "showSettings",
    "quit",
    "openDocument",
    "closeWindow",
    "saveDocument",
    "saveDocumentAs",
    "revertDocumentToSaved",
    "undo",
    "redo",
    "cut",
    "copy",
    "paste",
    "delete",
    "selectAll",
    "deleteRows",
    "deleteColumns",
    "insertRowsAbove",
    "insertRowsBelow",
    "insertColumnsLeft",
    "insertColumnsRight",
    "toggleCellBold",
    "toggleCellItalic",
    "applyNumberFormat",
    "applyTextColor",
    "applyFillColor",
    "alignHorizontally",
    "alignVertically",
    "toggleWrapText",
    "mergeCells",
    "unmergeCells",
    "setColumnWidth",
    "autoFitColumns",
    "hideColumns",
    "unhideColumns",
    "setRowHeight",
    "autoFitRows",
    "hideRows",
    "unhideRows",
    "renameSheet",
    "duplicateSheet",
    "deleteSheet",
    "freezeTopRow",
    "freezeFirstColumn",
    "freezePanes",
    "unfreezePanes",
    "resetZoom",
    "zoomIn",
    "zoomOut",
    "minimizeWindow",
    "zoomWindow",
    "bringAllToFront",
};
// Ties the table's length to the enum's last enumerator, so a missing or extra name fails to
// compile. It checks the count, not the order.
static_assert(std::size(actionNames) == static_cast<std::size_t>(MenuAction::bringAllToFront) + 1);

// The represented value becomes the item's representedObject, the value its action reads.
MenuItem item(std::string title, MenuAction action, std::string shortcut = {},
              std::optional<std::string> represented = std::nullopt) {
  // Designated initializers leave swatch, submenu and separator at their defaults.
  return MenuItem{.title = std::move(title),
                  .action = action,
                  .shortcut = std::move(shortcut),
                  .representedObject = std::move(represented)};
}

MenuItem separator() {
  return MenuItem::separatorItem();
}

std::vector<MenuItem> colorItems(const char* automaticTitle, MenuAction action,
                                 const std::vector<PaletteEntry>& palette) {
  // The automatic entry carries "auto" and is split from the colours by a separator.
  std::vector<MenuItem> items{item(automaticTitle, action, {}, "auto"), separator()};
  for (const PaletteEntry& entry : palette) {
    // Each colour carries its hex text both as the value its action reads and as the swatch to
    // show.
    MenuItem colour = item(entry.name, action, {}, entry.hex);
    colour.swatch = entry.hex;
    items.push_back(std::move(colour));
  }
  return items;
}

}  // namespace

std::string_view name(MenuAction action) {
  const auto index = static_cast<std::size_t>(action);
  // A value past the table, which only a cast can produce, yields "?".
  return index < std::size(actionNames) ? actionNames[index] : "?";
}

const std::vector<PaletteEntry>& textColorPalette() {
  // Built once on first call; the returned reference stays valid for the rest of the program.
  static const std::vector<PaletteEntry> palette = {
      {"Dark Red", "FFC00000"}, {"Red", "FFFF0000"},    {"Orange", "FFED7D31"}, {"Green", "FF00B050"},
      {"Blue", "FF0070C0"},     {"Purple", "FF7030A0"}, {"Gray", "FF7F7F7F"},
  };
  return palette;
}

const std::vector<PaletteEntry>& fillColorPalette() {
  static const std::vector<PaletteEntry> palette = {
      {"Light Yellow", "FFFFF2CC"}, {"Light Orange", "FFFCE4D6"}, {"Light Red", "FFFFC7CE"},
      {"Light Green", "FFE2EFDA"},  {"Light Blue", "FFDDEBF7"},   {"Light Purple", "FFE4DFEC"},
      {"Light Gray", "FFF2F2F2"},   {"Yellow", "FFFFFF00"},
  };
  return palette;
}

std::vector<MenuItem> makeFormatMenu() {
  using A = MenuAction;
  // The represented strings are what applyNumberFormat receives; the titles only show an example.
  std::vector<MenuItem> numberFormats = {
      item("General", A::applyNumberFormat, {}, "general"),
      item("Number (1,234.56)", A::applyNumberFormat, {}, "number"),
      item("Percent (12.34%)", A::applyNumberFormat, {}, "percent"),
      separator(),
      item("Yuan (\u00A51,234.56)", A::applyNumberFormat, {}, "cny"),
      item("Yuan, Whole (\u00A51,235)", A::applyNumberFormat, {}, "cny_int"),
      item("In 10,000s (48.9\u4E07)", A::applyNumberFormat, {}, "wan"),
      item("In 10,000s, Exact (48.9000\u4E07)", A::applyNumberFormat, {}, "wan_exact"),
      separator(),
      item("Date (2025/12/1)", A::applyNumberFormat, {}, "date"),
      item("Chinese Date (2025\u5E7412\u67081\u65E5)", A::applyNumberFormat, {}, "date_cn"),
  };
  // "center" appears among both the horizontal and the vertical items; the action, not the value,
  // tells the two apart.
  std::vector<MenuItem> alignment = {
      item("Default", A::alignHorizontally, {}, "general"),
      item("Left", A::alignHorizontally, {}, "left"),
      item("Center", A::alignHorizontally, {}, "center"),
      item("Right", A::alignHorizontally, {}, "right"),
      separator(),
      item("Top", A::alignVertically, {}, "top"),
      item("Middle", A::alignVertically, {}, "center"),
      item("Bottom", A::alignVertically, {}, "bottom"),
  };
  return {
      item("Bold", A::toggleCellBold, "Ctrl+B"),
      item("Italic", A::toggleCellItalic, "Ctrl+I"),
      separator(),
      MenuItem::submenuItem("Number Format", std::move(numberFormats)),
      MenuItem::submenuItem("Text Color", colorItems("Automatic", A::applyTextColor, textColorPalette())),
      MenuItem::submenuItem("Fill Color", colorItems("No Fill", A::applyFillColor, fillColorPalette())),
      separator(),
      MenuItem::submenuItem("Alignment", std::move(alignment)),
      item("Wrap Text", A::toggleWrapText),
      separator(),
      item("Merge Cells", A::mergeCells),
      item("Unmerge Cells", A::unmergeCells),
      separator(),
      MenuItem::submenuItem("Column",
                            {item("Width\u2026", A::setColumnWidth), item("AutoFit Width", A::autoFitColumns),
                             separator(), item("Hide", A::hideColumns), item("Unhide", A::unhideColumns)}),
      MenuItem::submenuItem(
          "Row", {item("Height\u2026", A::setRowHeight), item("AutoFit Height", A::autoFitRows), separator(),
                  item("Hide", A::hideRows), item("Unhide", A::unhideRows)}),
  };
}

std::vector<MenuItem> makeMainMenu() {
  using A = MenuAction;
  // Each top-level entry is a submenu item with action none, so validateItem reports it enabled
  // without asking any responder.
  return {
      MenuItem::submenuItem("Tavlo", {item("About Tavlo", A::about), separator(),
                                      item("Settings\u2026", A::showSettings, "Ctrl+,"), separator(),
                                      item("Quit Tavlo", A::quit, "Ctrl+Q")}),
      MenuItem::submenuItem("File",
                            {item("Open\u2026", A::openDocument, "Ctrl+O"), separator(),
                             item("Close", A::closeWindow, "Ctrl+W"), item("Save", A::saveDocument, "Ctrl+S"),
                             item("Save As\u2026", A::saveDocumentAs, "Ctrl+Shift+S"),
                             item("Revert to Saved", A::revertDocumentToSaved)}),
      MenuItem::submenuItem(
          "Edit",
          {item("Undo", A::undo, "Ctrl+Z"), item("Redo", A::redo, "Ctrl+Shift+Z"), separator(),
           item("Cut", A::cut, "Ctrl+X"), item("Copy", A::copy, "Ctrl+C"), item("Paste", A::paste, "Ctrl+V"),
           item("Delete", A::deleteCells), item("Select All", A::selectAll, "Ctrl+A"), separator(),
           item("Delete Rows", A::deleteRows), item("Delete Columns", A::deleteColumns)}),
      MenuItem::submenuItem("Insert", {item("Insert Rows Above", A::insertRowsAbove),
                                       item("Insert Rows Below", A::insertRowsBelow), separator(),
                                       item("Insert Columns Left", A::insertColumnsLeft),
                                       item("Insert Columns Right", A::insertColumnsRight)}),
      MenuItem::submenuItem("Format", makeFormatMenu()),
      MenuItem::submenuItem(
          "Sheet", {item("Rename Sheet\u2026", A::renameSheet), item("Duplicate Sheet", A::duplicateSheet),
                    separator(), item("Delete Sheet", A::deleteSheet)}),
      MenuItem::submenuItem(
          "View", {item("Freeze Top Row", A::freezeTopRow), item("Freeze First Column", A::freezeFirstColumn),
                   item("Freeze Panes", A::freezePanes), item("Unfreeze Panes", A::unfreezePanes),
                   separator(), item("Actual Size", A::resetZoom, "Ctrl+0"),
                   item("Zoom In", A::zoomIn, "Ctrl++"), item("Zoom Out", A::zoomOut, "Ctrl+-")}),
      MenuItem::submenuItem(
          "Window", {item("Minimize", A::minimizeWindow, "Ctrl+M"), item("Zoom", A::zoomWindow), separator(),
                     item("Bring All to Front", A::bringAllToFront)}),
  };
}

MenuItemState validateItem(const MenuItem& item, const std::vector<MenuResponder*>& responders) {
  // Separators and submenu items have action none and get the default state: enabled, unchecked,
  // with no title.
  if (item.action == MenuAction::none) return MenuItemState{};
  for (MenuResponder* responder : responders) {
    // Null entries in the list are skipped.
    if (!responder) continue;
    // The first responder that answers decides, even when its answer is disabled; later ones are
    // not asked.
    if (auto state = responder->validate(item)) return *state;
  }
  return MenuItemState{.enabled = false};
}

bool performItem(const MenuItem& item, const std::vector<MenuResponder*>& responders) {
  // A disabled item is never performed, so a shortcut fired on it does nothing and returns false.
  if (item.action == MenuAction::none || !validateItem(item, responders).enabled) return false;
  // The loop asks every responder again from the start, so the one that performs need not be the
  // one that validated.
  for (MenuResponder* responder : responders) {
    if (responder && responder->perform(item)) return true;
  }
  return false;
}

namespace {
void collect(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
  for (const MenuItem& item : items) {
    // Pre-order: each item comes before the items of its submenu.
    out.push_back(&item);
    collect(item.submenu, out);
  }
}
}  // namespace

// The pointers point into menus and its nested submenu vectors. They are valid only while those
// vectors are neither destroyed nor resized.
std::vector<const MenuItem*> allItems(const std::vector<MenuItem>& menus) {
  std::vector<const MenuItem*> out;
  collect(menus, out);
  return out;
}

}  // namespace tavlo
