/*
 * Builds a workbook window's menu bar, formula bar and bottom bar, and the responders the menu bar
 * asks, listed as text field, grid, document, window. WindowAlerts shows alerts as sheets of the
 * window and is shared by the grid commands and the bottom bar. DocumentResponder answers file
 * commands from DocumentCommands, any of whose functions may be unset. The object is a child of
 * the window and goes with it.
 */
#include "Tavlo/app/WorkbookCommands.h"

#include <QMainWindow>
#include <QMessageBox>

#include "Tavlo/app/AlertDialog.h"
#include "Tavlo/app/BottomBar.h"
#include "Tavlo/app/FormulaBar.h"
#include "Tavlo/app/MenuBar.h"

namespace tavlo {

// Alerts as sheets of the window, answered later.
class WorkbookCommands::WindowAlerts final : public AlertPresenter {
 public:
  explicit WindowAlerts(QWidget* window) : window_(window) {}
  void present(Alert alert, Completion completion) override {
    // Once the window is gone the alert is dropped and its completion never runs.
    if (window_) AlertDialog::present(window_.data(), alert, std::move(completion));
  }

 private:
  QPointer<QWidget> window_;
};

class WorkbookCommands::DocumentResponder final : public MenuResponder {
 public:
  DocumentResponder(DocumentCommands commands, QWidget* window)
      : commands_(std::move(commands)), window_(window) {}

  std::optional<MenuItemState> validate(const MenuItem& item) override {
    if (item.action == MenuAction::revertDocumentToSaved)
      return MenuItemState{.enabled = commands_.revert && commands_.canRevert && commands_.canRevert()};
    // An unset command disables its item instead of hiding it.
    if (const auto* command = find(item.action)) return MenuItemState{.enabled = static_cast<bool>(*command)};
    if (item.action == MenuAction::about) return MenuItemState{};
    return std::nullopt;
  }

  bool perform(const MenuItem& item) override {
    switch (item.action) {
      case MenuAction::saveDocument:
      case MenuAction::saveDocumentAs:
        // One save function serves both items; the flag is true only for Save As.
        if (commands_.save) commands_.save(item.action == MenuAction::saveDocumentAs);
        return true;
      case MenuAction::revertDocumentToSaved:
        confirmRevert();
        return true;
      case MenuAction::about: {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tavlo"),
                                    QStringLiteral("Tavlo"), QMessageBox::Ok, window_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();  // window-modal, no nested event loop
        return true;
      }
      default:
        // An item whose command is unset is still claimed, doing nothing.
        if (const auto* command = find(item.action)) {
          if (*command) (*command)();
          return true;
        }
        return false;
    }
  }

 private:
  // Reverting throws away every unsaved change and the undo history: it asks
  // first, and a file that can no longer be read leaves the window as it was.
  void confirmRevert() {
    if (!window_ || !commands_.revert) return;
    Alert alert{"Do you want to revert to the most recently saved version of the document \u201C" +
                    (commands_.name ? commands_.name() : std::string()) + "\u201D?",
                "Your current changes will be lost.",
                {"Revert", "Cancel"},
                std::nullopt,
                Alert::Style::warning};
    // The completion captures copies, not this responder, and checks the window again since it may
    // close before the answer.
    QPointer<QWidget> window = window_;
    const std::function<void()> revert = commands_.revert;
    AlertDialog::present(window_, alert, [window, revert](std::size_t button, const std::string&) {
      // Button 0 is Revert; Cancel or a closed window does nothing.
      if (button != 0 || !window) return;
      try {
        revert();
      } catch (...) {
        // A revert that throws leaves the window as it was and shows the error on it.
        AlertDialog::present(window, AlertDialog::errorAlert(std::current_exception()), {});
      }
    });
  }

  const std::function<void()>* find(MenuAction action) const {
    switch (action) {
      case MenuAction::openDocument:
        return &commands_.open;
      case MenuAction::closeWindow:
        return &commands_.close;
      case MenuAction::quit:
        return &commands_.quit;
      case MenuAction::showSettings:
        return &commands_.settings;
      case MenuAction::saveDocument:
      case MenuAction::saveDocumentAs:
        // Save items use saveCommand_ only to be enabled in validate; perform calls commands_.save
        // itself before find is reached.
        return &saveCommand_;
      default:
        return nullptr;
    }
  }

  DocumentCommands commands_;
  // commands_ is declared before this member, so it is already set when this initializer reads it.
  std::function<void()> saveCommand_ = commands_.save ? std::function<void()>([] {}) : nullptr;
  QPointer<QWidget> window_;
};

WorkbookCommands::WorkbookCommands(QMainWindow& window, WorkbookView& content, DocumentCommands document)
    : QObject(&window),
      alerts_(std::make_unique<WindowAlerts>(&window)),
      grid_(std::make_unique<GridCommands>(*content.grid(), alerts_.get())),
      document_(std::make_unique<DocumentResponder>(std::move(document), &window)),
      window_(&window) {
  // The responders are asked for on each call, not kept by the menu bar.
  menuBar_ = new MenuBar([this] { return responders(); });
  window.setMenuBar(menuBar_);
  content.setFormulaBar(new FormulaBar(content.session()));
  content.setBottomBar(new BottomBar(content.session(), alerts_.get()));
}

WorkbookCommands::~WorkbookCommands() = default;

std::vector<MenuResponder*> WorkbookCommands::responders() {
  return {&textField_, &grid_->commands(), document_.get(), &window_};
}

}  // namespace tavlo
