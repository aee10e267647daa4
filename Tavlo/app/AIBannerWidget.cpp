/*
 * Shows the AI banner: a sparkle icon, the model's message, a spinner while work is in progress,
 * an undo button and a hide cross, over a light purple tint. The widget keeps no state of its own.
 * An AIBannerModel built for the session calls refresh() on each change, and refresh copies its
 * visibility, message and working flag into the child widgets. Clicks on the two buttons go
 * straight back to the model as undoRound() and hide().
 */
#include "Tavlo/app/AIBannerWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace tavlo {

namespace {

const QColor purple(175, 82, 222);
constexpr int bannerHeight = 30;
constexpr int fontPixels = 12;

// A four-pointed sparkle with a small companion, drawn rather than taken from
// an icon theme so it looks the same on every desktop.
QPixmap sparkles(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(purple);
  // Each star is four quadratic curves from top to right to bottom to left. Their control points
  // are pulled in to w = 0.28 r, which gives the concave sides; at size 14 the large star has r =
  // 5.6 and w ≈ 1.57.
  const auto star = [&](QPointF c, double r) {
    QPainterPath path;
    const double w = r * 0.28;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
    path.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
    path.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
    path.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
    painter.drawPath(path);
  };
  // At size 14 the large star is centred at (5.88, 8.12) and the small one at (11.2, 3.08) with
  // half its radius.
  star(QPointF(size * 0.42, size * 0.58), size * 0.40);
  star(QPointF(size * 0.80, size * 0.22), size * 0.20);
  return pixmap;
}

QIcon cross(int size, QColor color) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
  // At size 12 the ends sit 3.36 px from each edge, so each stroke spans about 5.3 px.
  const double inset = size * 0.28;
  painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
  painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
  return QIcon(pixmap);
}

}  // namespace

// A small indeterminate progress indicator: dots fading round a circle. It
// starts at the same phase every time it is shown, so a snapshot is stable.
class BusyIndicator : public QWidget {
 public:
  explicit BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    timer_.setInterval(100);
    // Advances every 100 ms and wraps at 8, so one full turn takes 0.8 s.
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      step_ = (step_ + 1) % dots;
      repaint();
    });
  }

 protected:
  void showEvent(QShowEvent*) override {
    step_ = 0;
    timer_.start();
  }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Leaves 2 px so the dots, of radius 1.4, stay inside the 14 px square: 7 − 2 = 5.
    const double radius = width() / 2.0 - 2;
    for (int i = 0; i < dots; ++i) {
      QColor color = palette().color(QPalette::WindowText);
      // Alpha grows with (i − step) mod 8, from 0.15 at dot step up to 1.0 at dot step − 1. With
      // step 0, dot 0 is 0.15, dot 1 ≈ 0.27 and dot 7 is 1.0, so the bright head moves forward
      // each tick.
      color.setAlphaF(0.15 + 0.85 * static_cast<double>((i - step_ + dots) % dots) / (dots - 1));
      painter.setBrush(color);
      // Using sin for x and −cos for y measures angles clockwise from the top, so dot 0 sits at
      // twelve o'clock.
      const double angle = 2 * 3.14159265358979 * i / dots;
      painter.drawEllipse(centre + QPointF(radius * std::sin(angle), -radius * std::cos(angle)), 1.4, 1.4);
    }
  }

 private:
  static constexpr int dots = 8;
  QTimer timer_;
  int step_ = 0;
};

AIBannerWidget::AIBannerWidget(AISession& ai, AISession::SessionRef session, QWidget* parent)
    : QWidget(parent) {
  QFont small = font();
  small.setPixelSize(fontPixels);
  setFont(small);
  setFixedHeight(bannerHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(10);

  auto* icon = new QLabel(this);
  icon->setPixmap(sparkles(14));
  layout->addWidget(icon);
  message_ = new QLabel(this);
  layout->addWidget(message_);
  busy_ = new BusyIndicator(this);
  layout->addWidget(busy_);
  // The flexible space: never less than the row's spacing of 10.
  layout->addStretch(1);

  undoButton_ = new QPushButton(
      QString::fromUtf8(AIBannerModel::undoTitle.data(), static_cast<int>(AIBannerModel::undoTitle.size())),
      this);
  undoButton_->setToolTip(
      QString::fromUtf8(AIBannerModel::undoHelp.data(), static_cast<int>(AIBannerModel::undoHelp.size())));
  // Fixed at 22 so it fits inside the 30 px banner.
  undoButton_->setFixedHeight(22);
  // A click leaves the keyboard where the user types: a round held back by
  // their typing leaves the caret in it (Tab still reaches the button).
  undoButton_->setFocusPolicy(Qt::TabFocus);
  layout->addWidget(undoButton_);

  hideButton_ = new QToolButton(this);
  hideButton_->setAutoRaise(true);
  hideButton_->setIcon(cross(12, palette().color(QPalette::WindowText)));
  hideButton_->setIconSize(QSize(12, 12));
  hideButton_->setToolTip(
      QString::fromUtf8(AIBannerModel::hideHelp.data(), static_cast<int>(AIBannerModel::hideHelp.size())));
  layout->addWidget(hideButton_);

  // Made after every child widget because its callback runs refresh(), which uses message_ and
  // busy_; the refresh() below sets the first state.
  model_ = std::make_unique<AIBannerModel>(ai, std::move(session), [this] { refresh(); });
  QObject::connect(undoButton_, &QPushButton::clicked, this, [this] { model_->undoRound(); });
  QObject::connect(hideButton_, &QToolButton::clicked, this, [this] { model_->hide(); });
  refresh();
}

AIBannerWidget::~AIBannerWidget() = default;

void AIBannerWidget::refresh() {
  // The text and spinner are only updated while visible, so a hidden banner keeps its last
  // message.
  const bool visible = model_->isVisible();
  if (visible) {
    message_->setText(QString::fromStdString(model_->message()));
    busy_->setVisible(model_->isWorking());
  }
  setVisible(visible);
  QWidget::update();
}

void AIBannerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor tint = purple;
  tint.setAlphaF(0.08);
  // Fills with the window colour first so the 8% purple tint blends over an opaque background.
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.fillRect(rect(), tint);
}

}  // namespace tavlo
