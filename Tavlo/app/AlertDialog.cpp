#include "Tavlo/app/AlertDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <filesystem>

#include "Tavlo/session/FileErrorMessages.h"

namespace tavlo::AlertDialog {
namespace {

// Escape and the close button answer only as a button titled "Cancel" would;
// without one the alert stays until a button is pressed, so closing it can
// never pick a destructive answer.
class AlertBox final : public QDialog {
 public:
  using QDialog::QDialog;
  std::function<void()> cancel;
  void reject() override {
    if (cancel) cancel();
  }
};

}  // namespace

QDialog* present(QWidget* parent, const Alert& alert, AlertPresenter::Completion completion) {
  auto* dialog = new AlertBox(parent);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setWindowTitle(QString::fromStdString(alert.messageText));
  auto* layout = new QVBoxLayout(dialog);
  auto* message = new QLabel(QString::fromStdString(alert.messageText), dialog);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  message->setWordWrap(true);
  layout->addWidget(message);
  if (!alert.informativeText.empty()) {
    auto* informative = new QLabel(QString::fromStdString(alert.informativeText), dialog);
    informative->setWordWrap(true);
    layout->addWidget(informative);
  }
  QLineEdit* field = nullptr;
  if (alert.textField) {
    field = new QLineEdit(QString::fromStdString(*alert.textField), dialog);
    field->setMinimumWidth(260);
    layout->addWidget(field);
  }
  auto* buttons = new QDialogButtonBox(dialog);
  layout->addWidget(buttons);
  auto answered = std::make_shared<bool>(false);
  auto answer = [dialog, field, completion, answered](std::size_t index) {
    if (*answered) return;
    *answered = true;
    const std::string text = field ? field->text().toStdString() : std::string();
    dialog->hide();
    dialog->deleteLater();
    if (completion) completion(index, text);
  };
  std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    QPushButton* button = buttons->addButton(QString::fromStdString(titles[i]), QDialogButtonBox::ActionRole);
    if (i == 0) button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, dialog, [answer, i] { answer(i); });
    if (titles[i] == "Cancel") dialog->cancel = [answer, i] { answer(i); };
  }
  dialog->open();
  if (field) field->setFocus();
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
