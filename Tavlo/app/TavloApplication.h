#pragma once
// The application's start-up and shut-down around Qt's event loop: after
// launching it starts the AI bridge and crash recovery and opens the files
// it was given (or shows the open panel; nothing when the AI helper started
// it); later launches hand their files over through the single-instance
// socket; a window closes its document after asking about unsaved changes;
// Quit asks about each edited document, SIGTERM and SIGINT keep unsaved work
// in the recovery store instead; then the bridge stops (its socket file goes)
// and the recovery queue is waited for. No empty
// workbook is ever made, and closing the last window leaves it running.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <vector>

#include "Tavlo/ai/AIBridgeServer.h"
#include "Tavlo/ai/AIClientSetups.h"
#include "Tavlo/ai/AIFormatTools.h"
#include "Tavlo/ai/AIReadTools.h"
#include "Tavlo/ai/AIRowColumnTools.h"
#include "Tavlo/ai/AISession.h"
#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/WorkbookDocumentRegistry.h"
#include "Tavlo/app/AlertDialog.h"
#include "Tavlo/app/FontBook.h"
#include "Tavlo/app/QtMainExecutor.h"
#include "Tavlo/app/SettingsWindow.h"
#include "Tavlo/app/WorkbookWindow.h"
#include "Tavlo/document/DocumentController.h"
#include "Tavlo/document/LaunchArguments.h"
#include "Tavlo/document/RecoveryCoordinator.h"
#include "Tavlo/document/SingleInstance.h"

namespace tavlo {

class TavloApplication {
 public:
  struct Options {
    LaunchArguments launch;
    // The install tree's information (version, build date) for get_status.
    std::optional<JSONValue> appInfo;
    // The settings file of the window frame; empty: the application's settings.
    QString frames;
    // Where unsaved work is kept; none: the application's store.
    std::optional<RecoveryStore> recoveryStore;
  };

  // Needs a QApplication. `instance` (may be none) is the claimed single instance whose later launches this
  // serves.
  TavloApplication(Options options, SingleInstance* instance);
  ~TavloApplication();
  TavloApplication(const TavloApplication&) = delete;
  TavloApplication& operator=(const TavloApplication&) = delete;

  // Launching has finished: the bridge, crash recovery, then the files.
  void finishLaunching();
  // Opens each file as a document and shows its window; a failure is shown and the others still open.
  void openFiles(const std::vector<std::string>& files, bool activate);
  // A later launch asked for this.
  void handleLaterLaunch(const SingleInstance::Request& request);
  void showOpenPanel();
  // The one settings window of the application, made on first use and shown again after.
  void showSettings();
  QWidget* settingsWindow() const { return settings_.get(); }
  // Asks about unsaved changes, then closes the document and its window.
  void closeDocument(const std::shared_ptr<WorkbookDocument>& document);
  // The Quit command: every edited document is asked about in turn (Cancel
  // stops it), then the event loop ends.
  void quit();
  // SIGTERM and SIGINT: nobody is asked; unsaved work goes to the recovery
  // store (offered at the next start), then the event loop ends.
  void terminate();
  // After the event loop: the bridge stops (its socket file goes), later
  // launches are no longer served, the recovery queue is waited for.
  void willTerminate();
  // SIGTERM and SIGINT quit through the self-pipe.
  void watchTerminationSignals();

  MainExecutor& executor() { return executor_; }
  DocumentController& documents() { return controller_; }
  AIBridgeServer& bridge() { return bridge_; }
  RecoveryCoordinator& recovery() { return recovery_; }
  // The open panel shown last (none once it closed).
  QWidget* openPanel() const { return openPanel_.data(); }

 private:
  void presentError(std::exception_ptr error);
  void exitEventLoop();
  void registerTools();

  Options options_;
  SingleInstance* instance_;
  QtMainExecutor executor_;
  std::shared_ptr<FontBook> fonts_ = std::make_shared<FontBook>();
  DocumentEnvironment environment_;
  std::unique_ptr<WorkbookWindowMaker> windows_;
  DocumentController controller_;
  AppAlerts alerts_;
  RecoveryCoordinator recovery_;
  AISession ai_;
  WorkbookDocumentRegistry registry_;
  AIWorkbooks workbooks_;
  AIWorkbookTools workbookTools_;
  AIReadTools readTools_;
  AIWriteTools writeTools_;
  AIFormatTools formatTools_;
  AIRowColumnTools rowColumnTools_;
  AISheetTools sheetTools_;
  AIToolRouter router_;
  AIBridgeServer bridge_;
  std::unique_ptr<QSocketNotifier> signals_;
  std::unique_ptr<AIClientSetups> setups_;
  std::unique_ptr<SettingsWindow> settings_;  // goes before the setups it shows
  QPointer<QWidget> openPanel_;
  QObject context_;  // the owner of connections that must end with the application
  bool quitting_ = false;
  bool terminated_ = false;
};

}  // namespace tavlo
