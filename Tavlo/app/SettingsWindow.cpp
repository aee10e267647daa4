/*
 * Builds the settings window's widgets from SettingsViewModel and rebuilds them whole whenever the
 * model reports a change. The model's change callback only schedules a rebuild. The rebuild asks
 * makeContent for a fresh content widget, swaps it into the fixed-size top layout and deletes the
 * old one later. Each row's button sends its client and action back to the model, and the backups
 * button hands the folder to the opener.
 */
#include "Tavlo/app/SettingsWindow.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tavlo {

namespace {

// The content's fixed width; with the top layout's fixed-size constraint it is also the window's
// width.
constexpr int formWidth = 460;
constexpr int captionPixels = 11;
constexpr int bodyPixels = 13;

// Passes the size explicitly because a string_view need not end in a null character.
QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

// The two quieter tones are the window's text colour made translucent, so they follow the palette;
// green and orange are fixed colours. A value outside the listed cases falls through to the plain
// text colour.
QColor toneColor(StatusTone tone, const QPalette& palette) {
  QColor base = palette.color(QPalette::WindowText);
  switch (tone) {
    case StatusTone::tertiary:
      base.setAlphaF(0.3);
      return base;
    case StatusTone::secondary:
      base.setAlphaF(0.55);
      return base;
    case StatusTone::green:
      return QColor(40, 160, 70);
    case StatusTone::orange:
      return QColor(230, 126, 0);
  }
  return base;
}

QLabel* caption(const QString& words, QColor color, QWidget* parent) {
  auto* label = new QLabel(words, parent);
  QFont font = label->font();
  font.setPixelSize(captionPixels);
  label->setFont(font);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// One group of the form: a header above a rounded box holding the items.
QVBoxLayout* addSection(QVBoxLayout* form, std::string_view title, QWidget* parent) {
  auto* header = new QLabel(text(title), parent);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  form->addWidget(header);
  auto* box = new QFrame(parent);
  // The #settingsSection selector limits the rounded border to this frame; QLabel derives from
  // QFrame, so a plain QFrame selector would also box every label inside.
  box->setObjectName("settingsSection");
  box->setStyleSheet(
      "QFrame#settingsSection { background: palette(base); border: 1px solid palette(midlight); "
      "border-radius: "
      "6px; }");
  auto* items = new QVBoxLayout(box);
  items->setContentsMargins(12, 10, 12, 10);
  items->setSpacing(8);
  form->addWidget(box);
  return items;
}

}  // namespace

SettingsWindow::SettingsWindow(ClaudeCodeSetup& code, ClaudeDesktopSetup& desktop, FolderOpener openFolder,
                               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      model_(code, desktop, [this] { scheduleRebuild(); }),
      openFolder_(std::move(openFolder)) {
  // An empty opener is replaced by one that opens the folder as a local file URL through the
  // desktop services.
  if (!openFolder_) {
    openFolder_ = [](const std::string& folder) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
  }
  setWindowTitle(text(SettingsText::windowTitle));
  QFont body = font();
  body.setPixelSize(bodyPixels);
  setFont(body);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The height follows the content; the width is the form's.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  rebuild();
  // As other windows of the desktop: Escape and Ctrl+W close it.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::copyToClipboard(const std::string& words) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(words));
}

void SettingsWindow::showSettings() {
  model_.refresh();
  rebuild();
  // The size is settled before centring. With a 1920×1080 area at the origin (centre 959,539) and
  // a 500×400 window, the window moves to 709,339.
  adjustSize();
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
}

void SettingsWindow::scheduleRebuild() {
  // A change may come from inside a button's own click: the widgets are
  // replaced on the next turn, never under the click.
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    // A direct rebuild() in the meantime clears the flag, so this queued call then does nothing.
    // Because the window is the timer's context object, the call is dropped if the window is gone.
    if (rebuildScheduled_) rebuild();
  });
}

void SettingsWindow::rebuild() {
  rebuildScheduled_ = false;
  QWidget* next = makeContent();
  if (content_) {
    layout()->replaceWidget(content_, next);
    // The old content is hidden at once and deleted on a later turn, so it does not paint in the
    // meantime and is not freed while one of its own handlers may still be running.
    content_->hide();
    content_->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  content_ = next;
  // Children made after their window was shown stay hidden until told.
  content_->show();
}

QWidget* SettingsWindow::makeContent() {
  auto* content = new QWidget(this);
  content->setFixedWidth(formWidth);
  auto* form = new QVBoxLayout(content);
  form->setContentsMargins(20, 16, 20, 20);
  form->setSpacing(8);
  const QColor secondary = toneColor(StatusTone::secondary, palette());

  const SettingsViewModel::Content shown = model_.content();
  QVBoxLayout* ai = addSection(form, SettingsText::aiSection, content);
  ai->addWidget(caption(text(SettingsText::aiIntro), secondary, content));
  if (!shown.hasHelper)
    ai->addWidget(caption(text(SettingsText::noHelper), toneColor(StatusTone::orange, palette()), content));
  for (const SettingsViewModel::Row& row : shown.rows) {
    auto* line = new QHBoxLayout();
    line->addWidget(new QLabel(QString::fromStdString(row.title), content));
    // The status and the button are what a running connect disables; the title stays.
    auto* controls = new QWidget(content);
    auto* inner = new QHBoxLayout(controls);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    // The status takes the room the title and the button leave and wraps in
    // it: the longest ones do not fit one line beside the widest button.
    auto* status = new QLabel(QString::fromStdString(row.label.text), controls);
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, toneColor(row.label.tone, status->palette()));
    status->setPalette(palette);
    inner->addWidget(status, 1);
    if (row.button) {
      auto* button = new QPushButton(QString::fromStdString(row.button->title), controls);
      if (!row.button->helpTag.empty()) button->setToolTip(QString::fromStdString(row.button->helpTag));
      QObject::connect(
          button, &QPushButton::clicked, this,
          [this, client = row.client, action = row.button->action] { model_.press(client, action); });
      inner->addWidget(button);
    }
    // Disabling the container greys the status and the button together; the title label sits
    // outside it and stays enabled.
    controls->setEnabled(row.enabled);
    line->addWidget(controls, 1);
    ai->addLayout(line);
    if (row.message) {
      QLabel* message = caption(QString::fromStdString(*row.message), secondary, content);
      // Selectable so the message text can be copied.
      message->setTextInteractionFlags(Qt::TextSelectableByMouse);
      ai->addWidget(message);
    }
  }

  form->addSpacing(8);
  QVBoxLayout* backups = addSection(form, SettingsText::backupsSection, content);
  backups->addWidget(caption(text(SettingsText::backupsIntro), secondary, content));
  auto* open = new QPushButton(text(SettingsText::openBackups), content);
  QObject::connect(open, &QPushButton::clicked, this,
                   [this] { openFolder_(SettingsViewModel::prepareBackupsFolder()); });
  auto* openLine = new QHBoxLayout();
  openLine->addWidget(open);
  openLine->addStretch(1);
  backups->addLayout(openLine);
  return content;
}

}  // namespace tavlo
