// Start-up of the application object: files given open in windows; a normal
// launch without files shows the open panel and no workbook; a launch by the
// AI helper without files shows nothing; the bridge listens until the
// application terminates; each workbook window has its AI banner; the
// Settings item opens the application's one settings window; recovery
// snapshots that fail are told in the document's window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <chrono>
#include <filesystem>

#include "Tavlo/app/AIBannerWidget.h"
#include "Tavlo/app/MenuBar.h"
#include "Tavlo/app/TavloApplication.h"
#include "Tavlo/app/WorkbookCommands.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "TavloFiles/XLSXWriter.h"
#include "platform/FileIO.h"

namespace tavlo::TavloApplicationTests {
namespace {

class TavloApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtTestApp();
    folder = QDir::tempPath().toStdString() + "/tavlo-app-" + std::to_string(::getpid());
    QDir().mkpath(QString::fromStdString(folder));
    if (const char* data = std::getenv("XDG_DATA_HOME")) savedDataHome = data;
    ::setenv("TAVLO_MCP_SOCKET", (folder + "/run/mcp.sock").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TAVLO_MCP_SOCKET");
    if (savedDataHome) {
      ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    QDir(QString::fromStdString(folder)).removeRecursively();
  }

  TavloApplication::Options options(std::vector<std::string> files, bool byAI) {
    TavloApplication::Options made;
    made.launch.files = std::move(files);
    made.launch.launchedByAI = byAI;
    made.frames = QString::fromStdString(folder + "/frames.ini");
    made.recoveryStore = RecoveryStore(folder + "/Recovery");
    return made;
  }

  std::string book(const std::string& name) {
    testing::CanvasFixture f;
    const auto bytes = XLSXWriter::newPackage(f.workbook, std::chrono::system_clock::now()).data;
    const std::string path = folder + "/" + name;
    FileIO::replaceAtomically(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  static int visibleWorkbookWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && dynamic_cast<WorkbookWindow*>(widget)) ++count;
    return count;
  }

  // Launches and returns the window of the one document it opened.
  static WorkbookWindow* onlyWindow(TavloApplication& application) {
    application.finishLaunching();
    const auto& documents = application.documents().documents();
    return documents.size() == 1 ? WorkbookWindowMaker::widget(*documents.front()->window()) : nullptr;
  }

  std::string folder;
  std::optional<std::string> savedDataHome;
};

TEST_F(TavloApplicationTest, FilesGivenOpenInWindowsAndTheBridgeListensUntilTheEnd) {
  auto application =
      std::make_unique<TavloApplication>(options({book("a.xlsx"), book("b.xlsx")}, false), nullptr);
  application->finishLaunching();
  EXPECT_EQ(application->documents().documents().size(), 2u);
  EXPECT_EQ(visibleWorkbookWindows(), 2);
  EXPECT_EQ(application->openPanel(), nullptr);
  const std::string socket = folder + "/run/mcp.sock";
  EXPECT_EQ(application->bridge().socketPath(), socket);
  EXPECT_TRUE(std::filesystem::exists(socket));
  application->willTerminate();
  EXPECT_FALSE(std::filesystem::exists(socket));
  application.reset();
  EXPECT_TRUE(testing::spinUntil([] { return visibleWorkbookWindows() == 0; }));
}

TEST_F(TavloApplicationTest, ANormalLaunchWithoutFilesShowsTheOpenPanelAndNoWorkbook) {
  TavloApplication application(options({}, false), nullptr);
  application.finishLaunching();
  ASSERT_NE(application.openPanel(), nullptr);
  EXPECT_TRUE(application.openPanel()->isVisible());
  EXPECT_TRUE(application.documents().documents().empty());
  application.openPanel()->close();
}

TEST_F(TavloApplicationTest, ALaunchByTheAIWithoutFilesShowsNothing) {
  TavloApplication application(options({}, true), nullptr);
  application.finishLaunching();
  EXPECT_EQ(application.openPanel(), nullptr);
  EXPECT_EQ(visibleWorkbookWindows(), 0);
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

TEST_F(TavloApplicationTest, AFileThatCannotOpenIsReportedAndTheOthersStillOpen) {
  TavloApplication application(options({folder + "/missing.xlsx", book("c.xlsx")}, false), nullptr);
  application.finishLaunching();
  EXPECT_EQ(application.documents().documents().size(), 1u);
  bool alertShown = false;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->inherits("QDialog") && !widget->inherits("QFileDialog")) {
      alertShown = true;
      widget->hide();
      widget->deleteLater();
    }
  EXPECT_TRUE(alertShown);
}

TEST_F(TavloApplicationTest, AWorkbookWindowHasTheAIBannerHiddenWhileNoRoundTouchedIt) {
  TavloApplication application(options({book("d.xlsx")}, false), nullptr);
  WorkbookWindow* window = onlyWindow(application);
  ASSERT_NE(window, nullptr);
  auto* banner = dynamic_cast<AIBannerWidget*>(window->content()->banner());
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->model().isVisible());
  EXPECT_FALSE(banner->isVisible());
}

TEST_F(TavloApplicationTest, TheSettingsItemIsEnabledAndOpensTheOneSettingsWindow) {
  TavloApplication application(options({book("e.xlsx")}, false), nullptr);
  WorkbookWindow* window = onlyWindow(application);
  ASSERT_NE(window, nullptr);
  MenuBar* bar = window->bindings()->menuBar();
  QAction* settings = bar->action({"Tavlo", "Settings\u2026"});
  ASSERT_NE(settings, nullptr);
  Q_EMIT qobject_cast<QMenu*>(bar->actions()[0]->menu())->aboutToShow();
  EXPECT_TRUE(settings->isEnabled());
  EXPECT_EQ(application.settingsWindow(), nullptr);
  settings->trigger();
  QWidget* shown = application.settingsWindow();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->windowTitle(), "Tavlo Settings");
  shown->close();
  settings->trigger();
  EXPECT_EQ(application.settingsWindow(), shown);  // made once, shown again
  EXPECT_TRUE(shown->isVisible());
  shown->close();
}

// SIGTERM (logout, shutdown) asks nobody: the text of a cell still being
// edited reaches the recovery store with the rest of the unsaved work, as
// Quit and Close would have entered it.
TEST_F(TavloApplicationTest, TerminatingKeepsTheOpenCellEditInTheRecoveryStore) {
  TavloApplication application(options({book("f.xlsx")}, true), nullptr);
  application.finishLaunching();
  ASSERT_EQ(application.documents().documents().size(), 1u);
  auto session = application.documents().documents().front()->session();
  session->select(*CellRange::fromA1("B2"));
  session->beginEditing(CellEditing::Origin::typing, "typed");
  application.terminate();
  application.willTerminate();
  const auto entries = application.recovery().store().entries();
  ASSERT_EQ(entries.size(), 1u);
  SheetSession kept(
      DocumentLoader::load(application.recovery().store().dataURL(entries[0].id), std::nullopt).workbook);
  EXPECT_EQ(kept.editText(1, 1), "typed");
}

// A desktop user never reads standard error: a recovery store that cannot be
// written is said in the document's own window.
TEST_F(TavloApplicationTest, UnsavedChangesThatCannotBeKeptForRecoveryAreToldInTheirWindow) {
  FileIO::replaceAtomically(folder + "/Recovery", "a file where the store's folder belongs");
  TavloApplication application(options({book("g.xlsx")}, false), nullptr);
  WorkbookWindow* window = onlyWindow(application);
  ASSERT_NE(window, nullptr);
  auto session = application.documents().documents().front()->session();
  session->beginEditing(CellEditing::Origin::typing, "unsaved");
  session->commitEditing(0, 0);
  QCoreApplication::processEvents();  // the turn ends: the document counts as edited
  application.recovery().snapshotEditedDocuments();
  application.recovery().waitForQueue();
  QCoreApplication::processEvents();  // the outcome reaches the main thread
  std::vector<QWidget*> alerts;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->inherits("QDialog") && widget->parentWidget() == window)
      alerts.push_back(widget);
  ASSERT_EQ(alerts.size(), 1u);
  QString shownText;
  for (const QLabel* label : alerts[0]->findChildren<QLabel*>()) shownText += label->text();
  shownText.remove(QChar(0x200B));  // the places a long path may break
  EXPECT_TRUE(shownText.contains(QString::fromUtf8("Unsaved changes to \u201Cg.xlsx\u201D aren't being kept for recovery.")))
      << shownText.toStdString();
  for (QWidget* alert : alerts) {
    alert->hide();
    alert->deleteLater();
  }
}

}  // namespace
}  // namespace tavlo::TavloApplicationTests
