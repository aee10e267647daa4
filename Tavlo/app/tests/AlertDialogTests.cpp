#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/app/AlertDialog.h"
#include "Tavlo/app/tests/QtTestApp.h"

namespace tavlo::AlertDialogTests {
namespace {

Alert alertWith(std::string message, std::string informative, std::vector<std::string> buttons) {
  Alert alert;
  alert.messageText = std::move(message);
  alert.informativeText = std::move(informative);
  alert.buttons = std::move(buttons);
  return alert;
}

// Counts the times a window is made active.
class ActivationCount : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) ++count;
    return false;
  }
};

class AlertDialogTests : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApp(); }
  void TearDown() override {
    for (const QPointer<QDialog>& dialog : shown) delete dialog.data();
  }

  QDialog* present(QWidget* parent, const Alert& alert) {
    QDialog* dialog = AlertDialog::present(
        parent, alert, [this](std::size_t button, const std::string&) { answer = button; });
    shown.emplace_back(dialog);
    return dialog;
  }

  std::optional<std::size_t> answer;
  std::vector<QPointer<QDialog>> shown;
};

// The question after a crash (and every alert without a window) holds the
// whole application until it is answered, without a nested event loop.
TEST_F(AlertDialogTests, AnAlertWithoutAWindowIsApplicationModal) {
  QWidget window;
  window.show();
  AppAlerts alerts;
  alerts.present(alertWith("Tavlo quit before 2 documents were saved.", "Restore the unsaved changes?",
                           {"Restore", "Not Now", "Discard"}),
                 [this](std::size_t button, const std::string&) { answer = button; });
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  shown.emplace_back(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(answer);
  dialog->findChildren<QPushButton*>()[2]->click();
  EXPECT_EQ(answer, 2u);

  // With a window it blocks that window only.
  QDialog* sheet = present(&window, alertWith("Sheet", "", {"OK"}));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
}

// The window manager shows the title whole: the application's name, never
// the message cut in the middle.
TEST_F(AlertDialogTests, AnAlertIsTitledWithTheApplicationsName) {
  QDialog* dialog = present(nullptr, alertWith("Do you want to save the changes made to the document "
                                               "\u201Cpeople.csv\u201D?",
                                               "Your changes will be lost if you don't save them.",
                                               {"Save", "Cancel", "Don't Save"}));
  EXPECT_EQ(dialog->windowTitle(), QGuiApplication::applicationDisplayName());
  EXPECT_FALSE(dialog->windowTitle().isEmpty());
}

// A 250-character path in "File name too long" wraps within the screen,
// so the button stays in reach.
TEST_F(AlertDialogTests, ALongPathWrapsAndTheAlertFitsTheScreen) {
  const std::string path = "/home/someone/" + std::string(230, 'n') + ".xlsx";
  QWidget window;
  window.resize(700, 500);
  window.show();
  for (QWidget* parent : {static_cast<QWidget*>(nullptr), &window}) {
    QDialog* dialog = present(
        parent,
        alertWith("File name too long", "The file \u201C" + path + "\u201D couldn't be saved.", {"OK"}));
    QCoreApplication::processEvents();
    const QRect screen = dialog->screen()->availableGeometry();
    EXPECT_LE(dialog->width(), std::min(screen.width(), 700));
    const QPushButton* ok = dialog->findChild<QPushButton*>();
    EXPECT_TRUE(dialog->rect().contains(ok->geometry()));
    EXPECT_TRUE(ok->isVisible());
    // Every character still shows.
    QString shownText;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) shownText += label->text();
    shownText.remove(QChar(0x200B));
    EXPECT_TRUE(shownText.contains(QString::fromStdString(path)));
  }
}

// Escape answers as Cancel would, or as the only button; it never picks one
// of several other answers.
TEST_F(AlertDialogTests, EscapeAnswersCancelOrTheOnlyButton) {
  struct Case {
    std::vector<std::string> buttons;
    std::optional<std::size_t> answer;
  };
  const Case cases[] = {{{"OK"}, 0u}, {{"Replace", "Cancel"}, 1u}, {{"Save", "Don't Save"}, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons.front());
    answer.reset();
    QDialog* dialog = present(nullptr, alertWith("Message", "", c.buttons));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(answer, c.answer);
  }
}

// A window shows one alert at a time, the next once the first is answered;
// each has the keyboard, so Return answers its first button and Escape its
// Cancel. Stacked, they hid one another and only mouse clicks reached them.
TEST_F(AlertDialogTests, AWindowShowsOneAlertAtATimeAndEachTakesTheKeys) {
  QWidget window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  std::vector<std::size_t> answers;
  const auto record = [&answers](std::size_t button, const std::string&) { answers.push_back(button); };
  QDialog* refusal = AlertDialog::present(&window, alertWith("Refused", "", {"OK"}), record);
  QDialog* question =
      AlertDialog::present(&window, alertWith("Save?", "", {"Save", "Don't Save", "Cancel"}), record);
  shown = {refusal, question};
  EXPECT_TRUE(refusal->isVisible());
  EXPECT_FALSE(question->isVisible());
  // The keys go to whatever has the keyboard, as a user's would.
  const auto keyboardIn = [](QDialog* dialog) {
    return testing::spinUntil(
        [dialog] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog; });
  };
  ASSERT_TRUE(keyboardIn(refusal));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(keyboardIn(question));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(answers, (std::vector<std::size_t>{0, 2}));
}

// A click on the window an alert holds (the second click of a double-click
// that brought the alert up) lets the window manager make that window active,
// though it takes no input: the keyboard goes back to the alert, or Return
// and Escape would reach nothing.
TEST_F(AlertDialogTests, TheKeyboardStaysWithTheAlertWhenItsWindowIsActivated) {
  QWidget window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QDialog* refusal = present(&window, alertWith("Refused", "", {"OK"}));
  const auto keyboardInAlert = [refusal] {
    return QApplication::focusWidget() && QApplication::focusWidget()->window() == refusal;
  };
  ASSERT_TRUE(testing::spinUntil(keyboardInAlert));
  ActivationCount activations;
  window.installEventFilter(&activations);
  window.activateWindow();
  ASSERT_TRUE(testing::spinUntil([&] { return activations.count > 0; }));
  ASSERT_TRUE(testing::spinUntil(keyboardInAlert));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(answer, 0u);
}

// A field that proposes a text (the sheet's name in the rename dialog) shows it
// selected, so typing replaces it rather than adding to it.
TEST_F(AlertDialogTests, TheProposedTextIsSelectedSoTypingReplacesIt) {
  Alert alert = alertWith("Rename Sheet", "", {"Rename", "Cancel"});
  alert.textField = "Old name";
  QDialog* dialog = present(nullptr, alert);
  auto* field = dialog->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->selectedText(), "Old name");
  QTest::keyClicks(field, "New");
  EXPECT_EQ(field->text(), "New");
}

}  // namespace
}  // namespace tavlo::AlertDialogTests
