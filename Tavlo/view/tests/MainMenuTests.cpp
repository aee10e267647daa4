/*
 * Checks the menu bar that makeMainMenu builds: menu and item order, Ctrl shortcuts, and that
 * every item has either an action or a submenu. It also checks the values carried by the Format
 * submenus and how validateItem and performItem ask a chain of MenuResponders. Helpers find a
 * top-level menu by title and flatten a submenu to titles, with separators shown as "—".
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "Tavlo/view/MainMenu.h"

namespace tavlo::MainMenuTests {
namespace {

// Returns the first top-level item with that title. Throwing when none matches makes the test fail
// instead of reading past the list.
const MenuItem& menu(const std::vector<MenuItem>& bar, const std::string& title) {
  for (const MenuItem& item : bar) {
    if (item.title == title) return item;
  }
  throw std::runtime_error("no menu " + title);
}

// Titles in order, "—" for separators.
std::vector<std::string> titles(const MenuItem& submenu) {
  std::vector<std::string> out;
  for (const MenuItem& item : submenu.submenu) out.push_back(item.separator ? "—" : item.title);
  return out;
}

// Comparing full title lists pins order as well as content, and separators are part of that order.
TEST(MainMenuTests, MenusAndTheirItemsInOrder) {
  const auto bar = makeMainMenu();
  std::vector<std::string> names;
  for (const MenuItem& item : bar) names.push_back(item.title);
  EXPECT_EQ(names, (std::vector<std::string>{"Tavlo", "File", "Edit", "Insert", "Format", "Sheet", "View",
                                             "Window"}));
  // Hiding applications means nothing on Linux.
  EXPECT_EQ(titles(menu(bar, "Tavlo")),
            (std::vector<std::string>{"About Tavlo", "—", "Settings…", "—", "Quit Tavlo"}));
  EXPECT_EQ(titles(menu(bar, "File")),
            (std::vector<std::string>{"Open…", "—", "Close", "Save", "Save As…", "Revert to Saved"}));
  EXPECT_EQ(titles(menu(bar, "Edit")),
            (std::vector<std::string>{"Undo", "Redo", "—", "Cut", "Copy", "Paste", "Delete", "Select All",
                                      "—", "Delete Rows", "Delete Columns"}));
  EXPECT_EQ(titles(menu(bar, "Insert")),
            (std::vector<std::string>{"Insert Rows Above", "Insert Rows Below", "—", "Insert Columns Left",
                                      "Insert Columns Right"}));
  EXPECT_EQ(titles(menu(bar, "Format")),
            (std::vector<std::string>{"Bold", "Italic", "—", "Number Format", "Text Color", "Fill Color", "—",
                                      "Alignment", "Wrap Text", "—", "Merge Cells", "Unmerge Cells", "—",
                                      "Column", "Row"}));
  EXPECT_EQ(titles(menu(bar, "Sheet")),
            (std::vector<std::string>{"Rename Sheet…", "Duplicate Sheet", "—", "Delete Sheet"}));
  EXPECT_EQ(titles(menu(bar, "View")),
            (std::vector<std::string>{"Freeze Top Row", "Freeze First Column", "Freeze Panes",
                                      "Unfreeze Panes", "—", "Actual Size", "Zoom In", "Zoom Out"}));
  EXPECT_EQ(titles(menu(bar, "Window")),
            (std::vector<std::string>{"Minimize", "Zoom", "—", "Bring All to Front"}));
}

// Walks every item through allItems. A shortcut seen twice fails the test. Checking the collected
// titles against the map also proves that no other item has a shortcut and that each expected one
// is present.
TEST(MainMenuTests, ShortcutsUseCtrlAndAreUnique) {
  const std::map<std::string, std::string> expected = {
      {"Settings…", "Ctrl+,"}, {"Quit Tavlo", "Ctrl+Q"}, {"Open…", "Ctrl+O"},
      {"Close", "Ctrl+W"},     {"Save", "Ctrl+S"},       {"Save As…", "Ctrl+Shift+S"},
      {"Undo", "Ctrl+Z"},      {"Redo", "Ctrl+Shift+Z"}, {"Cut", "Ctrl+X"},
      {"Copy", "Ctrl+C"},      {"Paste", "Ctrl+V"},      {"Select All", "Ctrl+A"},
      {"Bold", "Ctrl+B"},      {"Italic", "Ctrl+I"},     {"Actual Size", "Ctrl+0"},
      {"Zoom In", "Ctrl++"},   {"Zoom Out", "Ctrl+-"},   {"Minimize", "Ctrl+M"},
  };
  const auto bar = makeMainMenu();
  std::set<std::string> seen;
  std::map<std::string, std::string> found;
  for (const MenuItem* item : allItems(bar)) {
    if (item->shortcut.empty()) continue;
    EXPECT_TRUE(seen.insert(item->shortcut).second) << item->shortcut << " twice";
    found[item->title] = item->shortcut;
  }
  EXPECT_EQ(found, expected);
}

// Comparing the two booleans with EXPECT_NE requires exactly one of them: an action, or a submenu.
TEST(MainMenuTests, EveryItemHasAnActionOrASubmenu) {
  const auto menus = makeMainMenu();
  for (const MenuItem* item : allItems(menus)) {
    if (item->separator) continue;
    EXPECT_NE(item->action != MenuAction::none, item->isSubmenu()) << item->title;
    // The name lookup must not return "?" for any action used in the menus.
    EXPECT_NE(name(item->action), "?");
  }
}

// The 15 items match the Format menu's titles, separators included: 3 is Number Format, 4 Text
// Color, 5 Fill Color, 7 Alignment, 13 Column and 14 Row.
TEST(MainMenuTests, FormatItemsCarryTheirValues) {
  const auto format = makeFormatMenu();
  ASSERT_EQ(format.size(), 15u);
  // Joins each action's name and its represented object, which is dereferenced, so every
  // non-separator item in those submenus must carry one.
  const auto values = [](const MenuItem& submenu) {
    std::vector<std::string> out;
    for (const MenuItem& item : submenu.submenu) {
      if (!item.separator)
        out.push_back(name(item.action).data() + std::string(":") + *item.representedObject);
    }
    return out;
  };
  EXPECT_EQ(values(format[3]),
            (std::vector<std::string>{
                "applyNumberFormat:general", "applyNumberFormat:number", "applyNumberFormat:percent",
                "applyNumberFormat:cny", "applyNumberFormat:cny_int", "applyNumberFormat:wan",
                "applyNumberFormat:wan_exact", "applyNumberFormat:date", "applyNumberFormat:date_cn"}));
  EXPECT_EQ(format[3].submenu[4].title, "Yuan (\u00A51,234.56)");
  EXPECT_EQ(
      values(format[7]),
      (std::vector<std::string>{"alignHorizontally:general", "alignHorizontally:left",
                                "alignHorizontally:center", "alignHorizontally:right", "alignVertically:top",
                                "alignVertically:center", "alignVertically:bottom"}));
  // Colour menus: the automatic item, a separator, then the palette with swatches.
  const MenuItem& text = format[4];
  ASSERT_EQ(text.submenu.size(), 2 + textColorPalette().size());
  EXPECT_EQ(text.submenu[0].title, "Automatic");
  EXPECT_EQ(text.submenu[0].representedObject, "auto");
  EXPECT_TRUE(text.submenu[1].separator);
  EXPECT_EQ(text.submenu[2].title, "Dark Red");
  EXPECT_EQ(text.submenu[2].representedObject, "FFC00000");
  EXPECT_EQ(text.submenu[2].swatch, "FFC00000");
  const MenuItem& fill = format[5];
  // The two extra entries are the first item and the separator, so fill index 6 is the fifth
  // palette colour.
  ASSERT_EQ(fill.submenu.size(), 2 + fillColorPalette().size());
  EXPECT_EQ(fill.submenu[0].title, "No Fill");
  EXPECT_EQ(fill.submenu[6].title, "Light Blue");
  EXPECT_EQ(fill.submenu[6].representedObject, "FFDDEBF7");
  EXPECT_EQ(fill.submenu[6].action, MenuAction::applyFillColor);
  EXPECT_EQ(titles(format[13]), (std::vector<std::string>{"Width…", "AutoFit Width", "—", "Hide", "Unhide"}));
  EXPECT_EQ(titles(format[14]),
            (std::vector<std::string>{"Height…", "AutoFit Height", "—", "Hide", "Unhide"}));
}

// A responder for one action. For any other action, validate returns no state and perform returns
// false, so the question passes to the next responder. For its own action, it reports the
// configured enabled flag and counts each perform.
struct Responder : MenuResponder {
  MenuAction handles;
  bool enabled = true;
  int performed = 0;
  Responder(MenuAction handles, bool enabled) : handles(handles), enabled(enabled) {}
  std::optional<MenuItemState> validate(const MenuItem& item) override {
    if (item.action != handles) return std::nullopt;
    return MenuItemState{.enabled = enabled};
  }
  bool perform(const MenuItem& item) override {
    if (item.action != handles) return false;
    ++performed;
    return true;
  }
};

// Copy is answered and run by the grid. Save is known to the document but disabled, so performItem
// returns false and nothing runs. Quit is known to no responder and comes back disabled and not
// performed.
TEST(MainMenuTests, TheFirstResponderThatKnowsAnActionAnswersIt) {
  Responder grid(MenuAction::copy, true);
  Responder document(MenuAction::saveDocument, false);
  // The chain holds a null entry between the two responders, which both calls below must get past.
  const std::vector<MenuResponder*> chain{&grid, nullptr, &document};
  EXPECT_TRUE(validateItem(MenuItem{.action = MenuAction::copy}, chain).enabled);
  EXPECT_TRUE(performItem(MenuItem{.action = MenuAction::copy}, chain));
  EXPECT_EQ(grid.performed, 1);
  // Disabled by its responder, or known to none: nothing runs.
  EXPECT_FALSE(performItem(MenuItem{.action = MenuAction::saveDocument}, chain));
  EXPECT_EQ(document.performed, 0);
  EXPECT_FALSE(validateItem(MenuItem{.action = MenuAction::quit}, chain).enabled);
  EXPECT_FALSE(performItem(MenuItem{.action = MenuAction::quit}, chain));
  // Submenu items have no action and stay enabled.
  EXPECT_TRUE(validateItem(MenuItem::submenuItem("Edit", {MenuItem{.title = "x"}}), {}).enabled);
}

}  // namespace
}  // namespace tavlo::MainMenuTests
