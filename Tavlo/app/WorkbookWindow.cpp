#include "Tavlo/app/WorkbookWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "Tavlo/app/AIBannerWidget.h"
#include "Tavlo/app/AlertDialog.h"
#include "Tavlo/app/WorkbookCommands.h"
#include "Tavlo/document/DocumentLoader.h"

namespace tavlo {
namespace {

std::unique_ptr<QSettings> frameSettings(const QString& file) {
  if (file.isEmpty()) return std::make_unique<QSettings>();
  return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

struct FileKind {
  const char* type;
  const char* filter;
  const char* extension;
};

constexpr FileKind fileKinds[] = {
    {DocumentLoader::workbookType, "Excel Workbook (*.xlsx)", "xlsx"},
    {DocumentLoader::csvType, "CSV Text (*.csv)", "csv"},
    {DocumentLoader::tsvType, "Tab-Separated Text (*.tsv)", "tsv"},
};

const FileKind* kindOfType(const std::string& type) {
  for (const auto& kind : fileKinds)
    if (type == kind.type) return &kind;
  return nullptr;
}

// The document's side of a workbook window: alerts and panels over it; the
// widget itself is owned by Qt and may be gone first.
class WindowHandle final : public DocumentWindow {
 public:
  explicit WindowHandle(WorkbookWindow* window) : window_(window) {}
  ~WindowHandle() override {
    if (window_) window_->closeForGood();
  }

  void present(Alert alert, Completion completion) override {
    AlertDialog::present(window_.data(), alert, std::move(completion));
  }

  void runSavePanel(SavePanelRequest request, PanelCompletion completion) override {
    auto* panel = new QFileDialog(window_.data(), "Save");
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    if (!request.directory.empty()) panel->setDirectory(QString::fromStdString(request.directory));
    QStringList filters;
    for (const auto& type : request.types)
      if (const FileKind* kind = kindOfType(type)) filters << kind->filter;
    panel->setNameFilters(filters);
    if (const FileKind* kind = kindOfType(request.type)) panel->selectNameFilter(kind->filter);
    if (!request.proposedName.empty()) {
      const FileKind* kind = kindOfType(request.type);
      panel->selectFile(
          QString::fromStdString(request.proposedName + (kind ? std::string(".") + kind->extension : "")));
    }
    auto answered = std::make_shared<bool>(false);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, completion, answered](int result) {
      if (*answered) return;
      *answered = true;
      if (result != QDialog::Accepted || panel->selectedFiles().isEmpty()) return completion(std::nullopt);
      SavePanelChoice choice;
      choice.path = panel->selectedFiles().front().toStdString();
      const FileKind* chosen = &fileKinds[0];
      for (const auto& kind : fileKinds)
        if (panel->selectedNameFilter() == kind.filter) chosen = &kind;
      choice.type = chosen->type;
      const std::string suffix = std::string(".") + chosen->extension;
      if (choice.path.size() < suffix.size() || QString::fromStdString(choice.path)
                                                        .right(static_cast<int>(suffix.size()))
                                                        .toLower()
                                                        .toStdString() != suffix) {
        choice.path += suffix;
      }
      completion(choice);
    });
    panel->open();
  }

  void presentError(std::exception_ptr error) override {
    AlertDialog::present(window_.data(), AlertDialog::errorAlert(error), {});
  }

  void show() override {
    if (!window_) return;
    window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window_->refreshTitle();
    window_->show();
    window_->raise();
    window_->activateWindow();
  }

  void showWithoutActivating() override {
    if (!window_) return;
    window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window_->refreshTitle();
    window_->show();
    window_->raise();
  }

  void close() override {
    if (window_) window_->closeForGood();
  }

  WorkbookWindow* widget() const { return window_.data(); }

 private:
  QPointer<WorkbookWindow> window_;
};

}  // namespace

WorkbookWindow::WorkbookWindow(std::weak_ptr<WorkbookDocument> document,
                               std::shared_ptr<SheetSession> session, std::shared_ptr<FontBook> fonts,
                               Commands commands, QString frames)
    : document_(std::move(document)), commands_(std::move(commands)), frames_(std::move(frames)) {
  setAttribute(Qt::WA_DeleteOnClose);
  content_ = new WorkbookView(session, std::move(fonts), this);
  setCentralWidget(content_);
  setMinimumSize(minimumWidth, minimumHeight);
  buildMenus();
  if (commands_.ai) content_->setBanner(new AIBannerWidget(*commands_.ai, session));

  // The edited mark follows every change, undo and redo of the document; the
  // document counts them in its own handler, so the title is read a turn later.
  QPointer<WorkbookWindow> self = this;
  auto refreshLater = [self] {
    QTimer::singleShot(0, self, [self] {
      if (self) self->refreshTitle();
    });
  };
  revisionSubscription_ = session->observe(SheetSession::Property::revision, refreshLater);
  if (auto owner = document_.lock()) {
    undoManager_ = owner->undoManager();
    undoHandler_ =
        owner->undoManager()->addChangeHandler([refreshLater](UndoManager::Change) { refreshLater(); });
  }
  refreshTitle();
  placeFirstTime();
}

WorkbookWindow::~WorkbookWindow() {
  revisionSubscription_.cancel();
  if (auto undo = undoManager_.lock()) undo->removeChangeHandler(undoHandler_);
}

void WorkbookWindow::refreshTitle() {
  auto owner = document_.lock();
  if (!owner) return;
  setWindowTitle(QString::fromStdString(owner->displayName()) + "[*]");
  setWindowModified(owner->isEdited());
  if (owner->filePath()) setWindowFilePath(QString::fromStdString(*owner->filePath()));
}

QRect WorkbookWindow::fitInside(QRect wanted, const QRect& area) {
  wanted.setSize(QSize(std::max(minimumWidth, std::min(wanted.width(), area.width())),
                       std::max(minimumHeight, std::min(wanted.height(), area.height()))));
  // Back from the right and bottom edges first, then from the left and top:
  // a frame larger than the area keeps its title bar on it.
  wanted.moveLeft(
      std::max(area.left(), std::min(wanted.left(), area.left() + area.width() - wanted.width())));
  wanted.moveTop(std::max(area.top(), std::min(wanted.top(), area.top() + area.height() - wanted.height())));
  return wanted;
}

void WorkbookWindow::placeFirstTime() {
  auto settings = frameSettings(frames_);
  const QByteArray frame = settings->value(frameName).toByteArray();
  // Qt clamps a restored frame to the minimum size; a probe without one tells
  // whether the remembered frame itself was too small.
  QWidget probe;
  // A place given by move() is the frame's; a restored one is the inside's.
  bool framePlaced = true;
  if (frame.isEmpty() || !probe.restoreGeometry(frame)) {
    resize(contentWidth, contentHeight);
    if (QScreen* screen = QApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.center() - QPoint(contentWidth / 2, contentHeight / 2));
    }
  } else {
    restoreGeometry(frame);
    framePlaced = false;
    if (probe.width() < minimumWidth || probe.height() < minimumHeight) resize(contentWidth, contentHeight);
  }
  if (fitOnScreen()) framePlaced = true;
  // Cascade: never open on top of another workbook window. A shown window is
  // reported where the window manager put it, a pixel or a frame away from
  // where it was asked to go, so one within half a step counts as there. This
  // window has no frame yet: its place may become the frame's (a new place)
  // or the inside's (a restored one), so both of the other's count.
  const auto near = [](QPoint a, QPoint b) {
    return std::abs(a.x() - b.x()) * 2 < cascadeStep && std::abs(a.y() - b.y()) * 2 < cascadeStep;
  };
  for (int step = 0; step < 20; ++step) {
    bool taken = false;
    for (QWidget* other : QApplication::topLevelWidgets()) {
      if (other != this && other->isVisible() && dynamic_cast<WorkbookWindow*>(other) &&
          (near(other->pos(), pos()) || near(other->geometry().topLeft(), pos())))
        taken = true;
    }
    if (!taken) break;
    // Stepped the way it was placed, so the step is not mixed with the frame;
    // a step past the screen's edge starts again at its top-left corner.
    const QRect area = availableArea();
    if (!area.isEmpty() && !area.contains(frameGeometry().translated(cascadeStep, cascadeStep))) {
      move(area.topLeft());
      framePlaced = true;
    } else if (framePlaced) {
      move(pos() + QPoint(cascadeStep, cascadeStep));
    } else {
      setGeometry(geometry().translated(cascadeStep, cascadeStep));
    }
  }
  fitOnScreen();
  placed_ = true;
}

QRect WorkbookWindow::availableArea() const {
  QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

bool WorkbookWindow::fitOnScreen() {
  const QRect frame = frameGeometry();
  const QRect area = availableArea();
  if (area.isEmpty()) return false;
  fittedDecoration_ = decoration();
  const QRect fitted = fitInside(frame, area);
  if (fitted == frame) return false;
  resize(fitted.size().shrunkBy(fittedDecoration_));
  move(fitted.topLeft());
  return true;
}

void WorkbookWindow::rememberFrame() {
  if (!placed_ || !isVisible()) return;
  frameSettings(frames_)->setValue(frameName, saveGeometry());
}

void WorkbookWindow::fitWhenDecorated() {
  // The window manager adds the title bar and borders after the window was
  // placed, and tells their size later still: the frame is fitted again
  // once they are known (and whenever they change), never because the user
  // moved the window.
  if (placed_ && isVisible() && decoration() != fittedDecoration_) fitOnScreen();
}

QMargins WorkbookWindow::decoration() const {
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                  frame.bottom() - inner.bottom());
}

void WorkbookWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  fitWhenDecorated();
  rememberFrame();
}

void WorkbookWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  fitWhenDecorated();
}

void WorkbookWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fitWhenDecorated();
  rememberFrame();
}

void WorkbookWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    fitWhenDecorated();
    refreshTitle();
  }
}

void WorkbookWindow::closeEvent(QCloseEvent* event) {
  if (closing_ || !commands_.close) {
    rememberFrame();
    event->accept();
    return;
  }
  // The document decides (unsaved changes); when it closes at once, it closes
  // this window from inside this event (closeForGood), so the event is accepted.
  if (auto owner = document_.lock()) commands_.close(owner);
  if (closing_) {
    rememberFrame();
    event->accept();
  } else {
    event->ignore();
  }
}

void WorkbookWindow::closeForGood() {
  if (closing_) return;
  closing_ = true;
  close();
}

void WorkbookWindow::save(bool as) {
  auto owner = document_.lock();
  if (!owner) return;
  QPointer<WorkbookWindow> self = this;
  auto done = [self](bool) {
    if (self) self->refreshTitle();
  };
  if (as) {
    owner->saveDocumentAs(done);
  } else {
    owner->saveDocument(done);
  }
}

void WorkbookWindow::buildMenus() {
  DocumentCommands document{commands_.open,
                            [this] { close(); },
                            [this](bool as) { save(as); },
                            [this] {
                              if (auto owner = document_.lock()) owner->revert();
                            },
                            [this] {
                              auto owner = document_.lock();
                              return owner && owner->filePath() && owner->isEdited();
                            },
                            [this] {
                              auto owner = document_.lock();
                              return owner ? owner->displayName() : std::string();
                            },
                            commands_.quit,
                            commands_.settings};
  bindings_ = new WorkbookCommands(*this, *content_, std::move(document));
}

std::shared_ptr<DocumentWindow> WorkbookWindowMaker::makeWindow(WorkbookDocument& document,
                                                                std::shared_ptr<SheetSession> session) {
  auto* window =
      new WorkbookWindow(document.weak_from_this(), std::move(session), fonts_, commands_, frames_);
  return std::make_shared<WindowHandle>(window);
}

WorkbookWindow* WorkbookWindowMaker::widget(const DocumentWindow& window) {
  const auto* handle = dynamic_cast<const WindowHandle*>(&window);
  return handle ? handle->widget() : nullptr;
}

}  // namespace tavlo
