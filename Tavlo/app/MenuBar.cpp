/*
 * Builds Qt menus from the menu table and maps each action, submenu actions included, to its table
 * entry in items_, whose pointers point into menus_. Each menu is validated through the responders
 * when it opens and re-enabled when it closes. Menu bars register themselves in a shared list from
 * construction to destruction, and the Window menu is rebuilt from that list each time it opens.
 * Context menus are filled by the static fill, which copies each entry into its trigger handler.
 */
#include "Tavlo/app/MenuBar.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <algorithm>

#include "display/RGBAColor.h"

namespace tavlo {

namespace {

QList<QKeySequence> shortcuts(const std::string& text) {
  // An empty shortcut text gives no key sequence.
  if (text.empty()) return {};
  QList<QKeySequence> keys{QKeySequence(QString::fromStdString(text), QKeySequence::PortableText)};
  // Ctrl++ is typed as Ctrl+= on keyboards with + above =.
  if (text == "Ctrl++") keys.append(QKeySequence(QStringLiteral("Ctrl+="), QKeySequence::PortableText));
  return keys;
}

void applyState(QAction* action, const MenuItem& item, const MenuItemState& state) {
  action->setEnabled(state.enabled);
  // Only a checked state makes the action checkable, so unchecked items show no check box.
  action->setCheckable(state.checked);
  action->setChecked(state.checked);
  // A title in the state replaces the table's title.
  action->setText(QString::fromStdString(state.title.value_or(item.title)));
}

// Every window's menu bar, in the order the windows opened: the Window menus list their windows.
std::vector<MenuBar*>& allMenuBars() {
  // The constructor adds each bar and the destructor removes it, so the list holds only live bars.
  static std::vector<MenuBar*> bars;
  return bars;
}

// The title a window shows, without the edited mark's placeholder.
QString shownTitle(const QWidget* window) {
  QString title = window->windowTitle();
  // "[*]" is Qt's placeholder for the window-modified mark.
  title.replace(QStringLiteral("[*]"), QString());
  return title;
}

}  // namespace

QIcon colorSwatch(const std::string& hex) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto color = RGBAColor::fromHex(hex);
  // A hex text that does not parse gives a clear fill, but the outline is still drawn; the parsed
  // colour's alpha is ignored.
  const QColor fill = color
                          ? QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                                             static_cast<float>(color->blue), 1.0f)
                          : QColor(Qt::transparent);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(1, 1, 12, 12), 2, 2);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QColor::fromRgbF(0, 0, 0, 0.25f));
  // The outline is inset by half a pixel so its one-pixel line lies on pixel centres.
  painter.drawRoundedRect(QRectF(1.5, 1.5, 11, 11), 2, 2);
  return QIcon(pixmap);
}

MenuBar::MenuBar(Responders responders, QWidget* parent)
    : QMenuBar(parent), responders_(std::move(responders)), menus_(makeMainMenu()) {
  // The menus live on every window; the native global menu would share one.
  setNativeMenuBar(false);
  for (const MenuItem& menu : menus_) {
    QMenu* submenu = addMenu(QString::fromStdString(menu.title));
    addItems(submenu, menu.submenu);
    // If several top menus are titled "Window", the last one becomes the Window menu.
    if (menu.title == "Window") windowsMenu_ = submenu;
  }
  if (windowsMenu_) connect(windowsMenu_, &QMenu::aboutToShow, this, [this] { listWindows(); });
  allMenuBars().push_back(this);
}

MenuBar::~MenuBar() {
  auto& bars = allMenuBars();
  bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
}

void MenuBar::listWindows() {
  if (!windowsMenu_) return;
  // The previous listing, separator included, is removed before the list is rebuilt.
  for (QAction* old : windowItems_) {
    windowsMenu_->removeAction(old);
    old->deleteLater();
  }
  windowItems_.clear();
  for (MenuBar* bar : allMenuBars()) {
    // QPointer turns null if the window is destroyed, which the trigger handler checks before
    // using it.
    QPointer<QWidget> shown = bar->window();
    // Skipped are bars with no separate window (the bar is its own window) and hidden windows.
    if (!shown || bar == shown || !shown->isVisible()) continue;
    // The separator goes in only before the first listed window and is tracked so the next rebuild
    // removes it.
    if (windowItems_.empty()) windowItems_.push_back(windowsMenu_->addSeparator());
    QAction* item = windowsMenu_->addAction(shownTitle(shown));
    item->setCheckable(true);
    item->setChecked(shown == window());
    connect(item, &QAction::triggered, this, [shown] {
      if (!shown) return;
      if (shown->isMinimized()) shown->showNormal();
      shown->raise();
      shown->activateWindow();
    });
    windowItems_.push_back(item);
  }
}

void MenuBar::addItems(QMenu* menu, const std::vector<MenuItem>& items) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { validate(menu); });
  connect(menu, &QMenu::aboutToHide, this, [this, menu] { enableAll(menu); });
  for (const MenuItem& entry : items) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    if (entry.isSubmenu()) {
      QMenu* submenu = menu->addMenu(QString::fromStdString(entry.title));
      // Submenu actions are mapped so action() can find them, but validate skips them.
      items_[submenu->menuAction()] = &entry;
      addItems(submenu, entry.submenu);
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(entry.title));
    action->setShortcuts(shortcuts(entry.shortcut));
    action->setShortcutContext(Qt::WindowShortcut);
    if (entry.swatch) action->setIcon(colorSwatch(*entry.swatch));
    items_[action] = &entry;
    const MenuItem* found = &entry;
    // The responders are asked at trigger time, so the focus at that moment decides who answers;
    // the entry pointer stays valid because menus_ is not changed after construction.
    connect(action, &QAction::triggered, this, [this, found] { performItem(*found, responders_()); });
  }
}

void MenuBar::validate(QMenu* menu) {
  const std::vector<MenuResponder*> responders = responders_();
  for (QAction* action : menu->actions()) {
    const auto found = items_.find(action);
    if (found == items_.end() || found->second->isSubmenu()) continue;
    applyState(action, *found->second, validateItem(*found->second, responders));
  }
}

void MenuBar::enableAll(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    // Only table actions are touched; the Window menu's listed windows are left as they are.
    if (items_.count(action)) action->setEnabled(true);
  }
}

QAction* MenuBar::action(const std::vector<std::string>& path) const {
  const std::vector<MenuItem>* level = &menus_;
  const MenuItem* found = nullptr;
  // Each title matches the first non-separator entry at its level; an empty path leaves found
  // null, and no mapped entry is null, so the result is null.
  for (const std::string& title : path) {
    found = nullptr;
    for (const MenuItem& entry : *level) {
      if (!entry.separator && entry.title == title) {
        found = &entry;
        break;
      }
    }
    if (!found) return nullptr;
    level = &found->submenu;
  }
  for (const auto& [action, entry] : items_) {
    if (entry == found) return const_cast<QAction*>(action);
  }
  return nullptr;
}

const MenuItem* MenuBar::item(const QAction* action) const {
  const auto found = items_.find(action);
  return found == items_.end() ? nullptr : found->second;
}

void MenuBar::fill(QMenu* menu, const std::vector<MenuItem>& items, Responders responders) {
  // The chain is asked once to validate all items now; a trigger asks the responders again.
  const std::vector<MenuResponder*> chain = responders();
  for (const MenuItem& entry : items) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(entry.title));
    applyState(action, entry, validateItem(entry, chain));
    // The entry is copied into the handler, so the items vector need not outlive the menu, and the
    // connection ends when the menu is destroyed.
    QObject::connect(action, &QAction::triggered, menu,
                     [entry, responders] { performItem(entry, responders()); });
  }
}

}  // namespace tavlo
