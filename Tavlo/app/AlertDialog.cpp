#include "Tavlo/app/AlertDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "Tavlo/document/FileErrorMessages.h"

namespace tavlo::AlertDialog {
namespace {

// Escape and the close button answer only as a button titled "Cancel" would,
// or as the only button; otherwise the alert stays until a button is
// pressed, so closing it can never pick a destructive answer.
class AlertBox final : public QDialog {
 public:
  using QDialog::QDialog;
  std::function<void()> cancel;
  void reject() override {
    if (cancel) cancel();
  }
  bool answered = false;
  // The alert presented over the same window while this one was up, shown once it is answered.
  QPointer<AlertBox> next;
  QLineEdit* field = nullptr;

 protected:
  // A click on the window this alert holds makes that window active (the
  // window manager does so though the window takes no input): the keyboard
  // comes back here, where Return and Escape answer.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && watched == parentWidget() && isVisible() && !answered)
      QMetaObject::invokeMethod(this, [this] { activateWindow(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
  }
};

// The alert a window shows now, if any: a window shows one at a time.
AlertBox* openAlert(const QWidget* parent, const AlertBox* besides) {
  if (!parent) return nullptr;
  for (AlertBox* box : parent->findChildren<AlertBox*>(Qt::FindDirectChildrenOnly))
    if (box != besides && !box->answered && box->isVisible()) return box;
  return nullptr;
}

// Shown, not opened: QDialog::open() would make a parent-less alert
// window-modal to no window, blocking nothing. While the user is in Tavlo
// it takes the keyboard at once, so Return and Escape answer it; it never
// takes the keyboard from another program (a window the AI opened).
void showAlert(AlertBox* dialog, bool userIsHere) {
  if (QWidget* window = dialog->parentWidget()) window->installEventFilter(dialog);
  dialog->show();
  dialog->raise();
  if (userIsHere) dialog->activateWindow();
  if (dialog->field) {
    dialog->field->setFocus();
    // As in rename fields: typing replaces the proposed text.
    dialog->field->selectAll();
  }
}

// The widest an alert's text runs; a narrower screen narrows it further, so
// the buttons and the close box stay on the screen.
constexpr int textWidth = 600;
// Longer runs without a space (a path, a link) are no words to keep whole.
constexpr qsizetype longestWord = 40;

// A long run without a space may break between any two characters: a
// zero-width space marks each place. Words of ordinary length still break
// only at spaces.
QString breakableAnywhere(const QString& text) {
  QString result;
  result.reserve(text.size());
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && !text.at(end).isSpace()) ++end;
    if (end - start <= longestWord) {
      result += text.mid(start, end - start);
    } else {
      const QString word = text.mid(start, end - start);
      QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
      qsizetype from = 0;
      for (qsizetype to = characters.toNextBoundary(); to != -1; to = characters.toNextBoundary()) {
        if (from > 0) result += QChar(0x200B);
        result += word.mid(from, to - from);
        from = to;
      }
    }
    for (; end < text.size() && text.at(end).isSpace(); ++end) result += text.at(end);
    start = end;
  }
  return result;
}

QLabel* textLabel(const std::string& text, QDialog* dialog, int width) {
  auto* label = new QLabel(breakableAnywhere(QString::fromStdString(text)), dialog);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setMaximumWidth(width);
  return label;
}

}  // namespace

QDialog* present(QWidget* parent, const Alert& alert, AlertPresenter::Completion completion) {
  auto* dialog = new AlertBox(parent);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  // The message is the alert's first line; a window manager would cut it as a title.
  dialog->setWindowTitle(QGuiApplication::applicationDisplayName());
  auto* layout = new QVBoxLayout(dialog);
  const QMargins margins = layout->contentsMargins();
  const int screenWidth = dialog->screen()->availableGeometry().width();
  const int width = std::max(1, std::min(textWidth, screenWidth - margins.left() - margins.right()));
  dialog->setMaximumWidth(screenWidth);
  auto* message = textLabel(alert.messageText, dialog, width);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  if (!alert.informativeText.empty()) layout->addWidget(textLabel(alert.informativeText, dialog, width));
  QLineEdit* field = nullptr;
  if (alert.textField) {
    field = new QLineEdit(QString::fromStdString(*alert.textField), dialog);
    field->setMinimumWidth(260);
    layout->addWidget(field);
  }
  auto* buttons = new QDialogButtonBox(dialog);
  layout->addWidget(buttons);
  dialog->field = field;
  auto answer = [dialog, field, completion](std::size_t index) {
    if (dialog->answered) return;
    dialog->answered = true;
    const std::string text = field ? field->text().toStdString() : std::string();
    dialog->hide();
    dialog->deleteLater();
    if (dialog->next) {
      showAlert(dialog->next, true);
    } else if (QWidget* window = dialog->parentWidget()) {
      // The keyboard goes back to where it was in the window, as the alert found it.
      window->activateWindow();
    }
    if (completion) completion(index, text);
  };
  std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    QPushButton* button = buttons->addButton(QString::fromStdString(titles[i]), QDialogButtonBox::ActionRole);
    if (i == 0) button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, dialog, [answer, i] { answer(i); });
    if (titles[i] == "Cancel" || titles.size() == 1) dialog->cancel = [answer, i] { answer(i); };
  }
  if (AlertBox* open = openAlert(parent, dialog)) {
    // Stacked alerts hide one another and fight for the keyboard: this one waits its turn.
    while (open->next) open = open->next;
    open->next = dialog;
    return dialog;
  }
  showAlert(dialog, QApplication::activeWindow() != nullptr);
  return dialog;
}

Alert errorAlert(std::exception_ptr error) {
  ErrorTexts texts;
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& failure) {
    texts.errorDescription = failure.code().message();
    texts.failureReason = failure.path1().empty() ? std::nullopt : std::optional(failure.path1().string());
  } catch (const std::exception& failure) {
    texts = errorTexts(failure);
  } catch (...) {
    texts.errorDescription = "The operation couldn't be completed.";
  }
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.messageText = texts.errorDescription.value_or("The operation couldn't be completed.");
  std::string more;
  for (const auto& part : {texts.failureReason, texts.recoverySuggestion}) {
    if (!part) continue;
    if (!more.empty()) more += " ";
    more += *part;
  }
  alert.informativeText = more;
  alert.buttons = {"OK"};
  return alert;
}

}  // namespace tavlo::AlertDialog
