#include "Tavlo/app/FormulaBar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <algorithm>

#include "Tavlo/app/BarStyle.h"

namespace tavlo {

FormulaField::FormulaField(FormulaBarModel& model, QWidget* parent) : QLineEdit(parent), model_(model) {
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFont(uiFont(12));
  QPalette transparent = palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  setPalette(transparent);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { edited(text); });
}

void FormulaField::edited(const QString& text) {
  if (!began_) {
    began_ = true;
    model_.beginEditing();
  }
  model_.textChanged(text.toStdString());
}

bool FormulaField::event(QEvent* event) {
  // The field keeps no undo of its own: Undo and Redo go to the menu's
  // shortcuts (the document's history, or dropping the open edit).
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) return false;
  }
  // Tab would move the focus before keyPressEvent sees it.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      const bool back = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
      began_ = false;
      model_.handle(back ? FormulaBarModel::FieldCommand::backtab : FormulaBarModel::FieldCommand::tab);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void FormulaField::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    event->ignore();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      began_ = false;
      model_.handle(FormulaBarModel::FieldCommand::returnKey, event->modifiers().testFlag(Qt::ShiftModifier));
      return;
    case Qt::Key_Escape:
      began_ = false;
      model_.handle(FormulaBarModel::FieldCommand::escape);
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

void FormulaField::focusInEvent(QFocusEvent* event) {
  began_ = false;
  QLineEdit::focusInEvent(event);
}

void FormulaField::inputMethodEvent(QInputMethodEvent* event) {
  const bool wasComposing = !preedit_.isEmpty();
  preedit_ = event->preeditString();
  // A composition is typing for the cell it is begun over: the edit opens
  // now, so the composition goes with that cell whatever happens around it
  // before it is picked (left untouched, it writes nothing). Earlier typing
  // may have been taken in meanwhile with the field keeping the keyboard (a
  // save, an AI's call), which leaves no edit open to compose in.
  if (!preedit_.isEmpty() && (!began_ || !model_.editOpen())) {
    began_ = true;
    editOpenedByComposition_ = !model_.editOpen();
    model_.beginEditing();
  }
  if (!event->commitString().isEmpty()) editOpenedByComposition_ = false;
  QLineEdit::inputMethodEvent(event);
  if (wasComposing && preedit_.isEmpty() && event->commitString().isEmpty() && editOpenedByComposition_) {
    // Dropped having typed nothing: the edit it opened closes, as at the
    // grid, and holds back no one's change to the cell. The input method
    // forgets what it may still hold, which it would otherwise commit here
    // when the keyboard next moves.
    editOpenedByComposition_ = false;
    began_ = false;
    model_.dropUntouchedEdit();
    QGuiApplication::inputMethod()->reset();
  }
}

void FormulaField::keepComposition() {
  if (preedit_.isEmpty()) return;
  QGuiApplication::inputMethod()->commit();
  if (preedit_.isEmpty()) return;
  // The input method kept it: it is taken as typed, and the input method told to forget it.
  QInputMethodEvent commit;
  commit.setCommitString(preedit_);
  QCoreApplication::sendEvent(this, &commit);
  QGuiApplication::inputMethod()->reset();
}

FormulaBar::FormulaBar(std::shared_ptr<SheetSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), model_(*session_) {
  setFixedHeight(barHeight);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 0, 0);
  layout->setSpacing(0);

  nameBox_ = new QLabel(this);
  QFont mono = uiFont(12, QFont::Medium);
  mono.setStyleHint(QFont::Monospace);
  // A family scripts/setup installs: the generic "monospace" is whatever the
  // machine has, and changed the bar's looks with any other monospaced font.
  mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
  nameBox_->setFont(mono);
  nameBox_->setFixedWidth(72);
  nameBox_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(nameBox_);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Sunken);
  divider->setFixedHeight(16);
  layout->addWidget(divider, 0, Qt::AlignVCenter);

  auto* fx = new QLabel(QStringLiteral("fx"), this);
  QFont serif = uiFont(12);
  serif.setStyleHint(QFont::Serif);
  serif.setFamily(QStringLiteral("serif"));
  serif.setItalic(true);
  fx->setFont(serif);
  fx->setForegroundRole(QPalette::PlaceholderText);
  fx->setContentsMargins(8, 0, 8, 0);
  layout->addWidget(fx);

  field_ = new FormulaField(model_, this);
  layout->addWidget(field_, 1);
  layout->addSpacing(8);

  auto* mark = new QWidget(this);
  auto* markLayout = new QHBoxLayout(mark);
  markLayout->setContentsMargins(0, 0, 10, 0);
  markLayout->setSpacing(3);
  auto* symbol = new QLabel(mark);
  symbol->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(12, 12));
  auto* text = new QLabel(QStringLiteral("Not recalculated"), mark);
  text->setFont(uiFont(11));
  QPalette orange = text->palette();
  orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
  text->setPalette(orange);
  markLayout->addWidget(symbol);
  markLayout->addWidget(text);
  mark_ = mark;
  layout->addWidget(mark_);

  watch_ = watchSession(this, *session_, [this] { refresh(); });
  refresh();

  // Both fields' compositions are taken in; the grid installed its own first.
  QPointer<FormulaField> field = field_;
  session_->keepComposition = [field, grid = std::move(session_->keepComposition)] {
    if (field) field->keepComposition();
    if (grid) grid();
  };
  session_->composing = [field, grid = std::move(session_->composing)] {
    return (field && field->composing()) || (grid && grid());
  };
}

FormulaBar::~FormulaBar() = default;

void FormulaBar::refresh() {
  nameBox_->setText(QString::fromStdString(model_.nameBoxText()));
  if (const auto text = model_.fieldUpdate(field_->text().toStdString(), field_->composing())) {
    // Rewritten under the typing, the text keeps the caret's distance from its end.
    const int fromEnd = static_cast<int>(field_->text().size()) - field_->cursorPosition();
    const bool typedInto = field_->hasFocus();
    field_->setText(QString::fromStdString(*text));
    if (typedInto) field_->setCursorPosition(std::max(0, static_cast<int>(field_->text().size()) - fromEnd));
  }
  const auto tooltip = model_.notRecalculatedTooltip();
  mark_->setVisible(tooltip.has_value());
  mark_->setToolTip(tooltip ? QString::fromStdString(*tooltip) : QString());
}

}  // namespace tavlo
