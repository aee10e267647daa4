/*
 * Draws the strip below the grid from BottomBarModel. BottomBar builds a scroll area holding a
 * strip of SheetTabButton widgets ahead of a stretch, followed by the summary and zoom labels. A
 * session watch calls refresh(), which rebuilds the buttons only when the model's tab list differs
 * from the one shown and always resets the two labels. Each button paints its own tab and sends
 * clicks, double-clicks and menu choices back to the model by tab index.
 */
#include "Tavlo/app/BottomBar.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "Tavlo/app/BarStyle.h"
#include "platform/LocalizedDate.h"

namespace tavlo {

namespace {

const QColor purple(175, 82, 222);

// sizeHint and paintEvent both measure with this font, so the width a tab asks for is the width
// its name is drawn at.
QFont nameFont(bool selected) {
  return uiFont(12, selected ? QFont::DemiBold : QFont::Normal);
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Badge: 4 px of padding left and right, 1 above and below.
QSize badgeSize(const QString& text) {
  // For a text 20 px wide in a font 11 px high, the badge is 28 by 13.
  const QFontMetrics metrics(uiFont(9, QFont::DemiBold));
  return QSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
}

}  // namespace

SheetTabButton::SheetTabButton(SheetTab tab, BottomBarModel& model, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), model_(model) {
  setToolTip(QString::fromStdString(tab_.tooltip));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SheetTabButton::sizeHint() const {
  const QFontMetrics metrics(nameFont(tab_.isSelected));
  int width = metrics.horizontalAdvance(QString::fromStdString(tab_.name));
  int height = metrics.height();
  // An AI tab adds a 5 px gap and the badge; the 24 and 8 below are 12 px each side and 4 above
  // and below. A name 40 px wide, 15 high, with a 28 by 13 badge gives 97 by 23.
  if (tab_.isAI) {
    const QSize badge = badgeSize(QString::fromStdString(tab_.badge));
    width += 5 + badge.width();
    height = std::max(height, badge.height());
  }
  return QSize(width + 24, height + 8);
}

void SheetTabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The rounded clip gives the fill and the colour strip the same 4 px corners.
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 4, 4);
  painter.setClipPath(clip);
  if (tab_.isAI) {
    // AI tabs are always tinted, more strongly when selected (0.16 against 0.07 alpha); other tabs
    // get the base colour only when selected and otherwise show the bar's background.
    painter.fillRect(rect(), withAlpha(purple, tab_.isSelected ? 0.16 : 0.07));
  } else if (tab_.isSelected) {
    painter.fillRect(rect(), palette().color(QPalette::Base));
  }
  const QString name = QString::fromStdString(tab_.name);
  const QFontMetrics metrics(nameFont(tab_.isSelected));
  painter.setFont(nameFont(tab_.isSelected));
  painter.setPen(palette().color(QPalette::WindowText));
  const int nameWidth = metrics.horizontalAdvance(name);
  // The name starts at x = 12, half the 24 px of padding sizeHint adds.
  painter.drawText(QRect(12, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
  if (tab_.isAI) {
    const QString badge = QString::fromStdString(tab_.badge);
    const QSize size = badgeSize(badge);
    // The capsule begins 5 px after the name, matching sizeHint's gap, and is centred vertically;
    // a corner radius of half its height rounds its ends fully.
    const QRectF capsule(12 + nameWidth + 5, (height() - size.height()) / 2.0, size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(purple, 0.85));
    painter.drawRoundedRect(capsule, size.height() / 2.0, size.height() / 2.0);
    painter.setFont(uiFont(9, QFont::DemiBold));
    painter.setPen(Qt::white);
    painter.drawText(capsule, Qt::AlignCenter, badge);
  }
  if (tab_.color) {
    const RGBAColor& c = *tab_.color;
    // The tab colour runs as a 3 px line along the bottom edge; its components are passed as
    // fractions from 0 to 1.
    painter.fillRect(QRectF(0, height() - 3, width(), 3),
                     QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                      static_cast<float>(c.blue), static_cast<float>(c.alpha)));
  }
}

void SheetTabButton::mousePressEvent(QMouseEvent* event) {
  // Only the left button acts here; the right button reaches contextMenuEvent.
  if (event->button() == Qt::LeftButton) model_.click(tab_.index);
}

void SheetTabButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) model_.doubleClick(tab_.index);
}

void SheetTabButton::contextMenuEvent(QContextMenuEvent* event) {
  // The menu acts through the model after this tab may have been rebuilt.
  auto* menu = new QMenu(window());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The lambdas capture the model's address and a copy of the index and command, not this button,
  // which refresh() may delete while the menu is open.
  BottomBarModel* model = &model_;
  const std::size_t index = tab_.index;
  for (const auto& [title, command] : model_.menu(index)) {
    // An entry with no command becomes a separator.
    if (!command) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(title));
    const auto chosen = *command;
    connect(action, &QAction::triggered, menu, [model, chosen, index] { model->perform(chosen, index); });
  }
  // popup() returns at once rather than running a nested event loop.
  menu->popup(event->globalPos());
}

BottomBar::BottomBar(std::shared_ptr<SheetSession> session, AlertPresenter* window, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), model_(*session_, [](AIAuthorship::Date date) {
        // Authorship dates reach the model as a localized abbreviated date with a short time.
        return LocalizedDate::abbreviatedDateShortTime(date);
      }) {
  model_.window = window;
  setFixedHeight(barHeight);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  scroll_ = new QScrollArea(this);
  // A click on a tab leaves the keyboard with the grid.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  // With both scroll bars off, nothing adds to the bar's fixed height.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  strip_ = new QWidget;
  strip_->setAutoFillBackground(false);
  stripLayout_ = new QHBoxLayout(strip_);
  stripLayout_->setContentsMargins(6, 0, 6, 0);
  stripLayout_->setSpacing(1);
  // The trailing stretch keeps the tabs packed to the left; refresh() inserts the buttons before
  // it.
  stripLayout_->addStretch(1);
  scroll_->setWidget(strip_);
  layout->addWidget(scroll_, 1);
  layout->addSpacing(12);

  const auto secondary = [this](QLabel* label) {
    label->setFont(uiFont(11));
    label->setForegroundRole(QPalette::PlaceholderText);
  };
  summary_ = new QLabel(this);
  secondary(summary_);
  layout->addWidget(summary_);
  zoom_ = new QLabel(this);
  secondary(zoom_);
  // A fixed width keeps the summary from shifting as the zoom text changes length.
  zoom_->setFixedWidth(48);
  zoom_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(zoom_);
  layout->addSpacing(10);

  // The watch runs refresh() on a later turn of this widget's event loop; the direct call fills
  // the bar now.
  watch_ = watchSession(this, *session_, [this] { refresh(); });
  refresh();
}

BottomBar::~BottomBar() = default;

void BottomBar::refresh() {
  std::vector<SheetTab> tabs = model_.tabs();
  // Comparing against shown_ leaves the buttons in place when only the summary or the zoom
  // changed.
  if (tabs != shown_) {
    for (SheetTabButton* button : buttons_) {
      // Deleted later: the click that led here may still be on its way out of a button.
      stripLayout_->removeWidget(button);
      button->hide();
      button->deleteLater();
    }
    buttons_.clear();
    for (const SheetTab& tab : tabs) {
      auto* button = new SheetTabButton(tab, model_, strip_);
      // Inserting at the count of buttons so far keeps model order and keeps the stretch last.
      stripLayout_->insertWidget(static_cast<int>(buttons_.size()), button, 0, Qt::AlignVCenter);
      buttons_.push_back(button);
    }
    shown_ = std::move(tabs);
  }
  summary_->setText(QString::fromStdString(model_.summaryText()));
  zoom_->setText(QString::fromStdString(model_.zoomText()));
}

}  // namespace tavlo
