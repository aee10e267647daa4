#pragma once
// The menu bar of one workbook window, built from the menu table. Items are
// validated by the responders when their menu opens; while no menu is open
// every item stays enabled so its shortcut always fires, and a fired item is
// validated again before it runs (a disabled one does nothing).

#include <QMenuBar>
#include <functional>
#include <map>
#include <vector>

#include "Tavlo/view/MainMenu.h"

class QAction;
class QMenu;

namespace tavlo {

class MenuBar : public QMenuBar {
 public:
  // Who answers the actions, asked in order each time (the focus decides).
  using Responders = std::function<std::vector<MenuResponder*>()>;

  explicit MenuBar(Responders responders, QWidget* parent = nullptr);
  ~MenuBar() override;

  // The action of the table's item with this title path ("Edit", "Copy"); null when none.
  QAction* action(const std::vector<std::string>& path) const;
  // The table item behind an action.
  const MenuItem* item(const QAction* action) const;
  // Validates the items of a menu as opening it does.
  void validate(QMenu* menu);
  // Lists the open workbook windows at the end of the Window menu, as opening it does.
  void listWindows();
  QMenu* windowsMenu() const { return windowsMenu_; }

  // Fills a context menu with the items (validated now) and runs the chosen
  // one through the responders; the menu shows without a nested event loop.
  static void fill(QMenu* menu, const std::vector<MenuItem>& items, Responders responders);

 private:
  void addItems(QMenu* menu, const std::vector<MenuItem>& items);
  void enableAll(QMenu* menu);

  Responders responders_;
  QMenu* windowsMenu_ = nullptr;
  std::vector<QAction*> windowItems_;
  std::vector<MenuItem> menus_;
  std::map<const QAction*, const MenuItem*> items_;
};

// The 14 × 14 swatch of a colour item (a clear one for a text that does not parse).
QIcon colorSwatch(const std::string& hex);

}  // namespace tavlo
