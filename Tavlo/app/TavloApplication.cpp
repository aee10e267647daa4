/*
 * Builds the application's parts and drives launch and shut-down. Members are constructed in their
 * declared order and later ones take references to earlier ones, so that order is part of the
 * wiring. finishLaunching starts the bridge and recovery and opens files through openFiles, which
 * later launches and the open panel also use. Quit reviews unsaved documents while a termination
 * signal snapshots them instead; both leave through exitEventLoop, and willTerminate, run at most
 * once, stops the bridge and waits for the recovery queue.
 */
#include "Tavlo/app/TavloApplication.h"

#include <QApplication>
#include <QFileDialog>
#include <iostream>

#include "platform/SignalPipe.h"

namespace tavlo {

TavloApplication::TavloApplication(Options options, SingleInstance* instance)
    : options_(std::move(options)),
      instance_(instance),
      environment_(executor_),
      controller_(environment_),
      recovery_(controller_, options_.recoveryStore ? *options_.recoveryStore : RecoveryStore::application(),
                alerts_),
      ai_(executor_),
      registry_(controller_),
      workbooks_(registry_, ai_),
      workbookTools_(workbooks_, options_.appInfo),
      readTools_(workbooks_, executor_),
      writeTools_(workbooks_, [] { return std::make_unique<FontBook>(); }),
      formatTools_(workbooks_),
      rowColumnTools_(workbooks_, [] { return std::make_unique<FontBook>(); }),
      sheetTools_(workbooks_),
      router_(executor_, ai_),
      bridge_(executor_, [this](const MCPBridge::Request& request, std::shared_ptr<AICallStart> start,
                                std::function<void(JSONValue)> reply) {
        // Each request the bridge receives goes to the router, with its reply callback and start,
        // to reach the tools registerTools added.
        router_.handle(request, std::move(reply), std::move(start));
      }) {
  // Closing the last window leaves the loop running; only exitEventLoop ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  environment_.measurer = fonts_.get();
  WorkbookWindow::Commands commands;
  commands.open = [this] { showOpenPanel(); };
  commands.quit = [this] { quit(); };
  commands.settings = [this] { showSettings(); };
  commands.ai = &ai_;
  commands.close = [this](const std::shared_ptr<WorkbookDocument>& document) { closeDocument(document); };
  // Made here, once every member exists: the commands hold a pointer to ai_, which is declared
  // after windows_.
  windows_ = std::make_unique<WorkbookWindowMaker>(fonts_, std::move(commands), options_.frames);
  environment_.windows = windows_.get();
  recovery_.presentError = [this](std::exception_ptr error) { presentError(error); };
  registerTools();
  // context_ owns the connection, so it ends with the application.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &context_,
                   [this](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) recovery_.applicationDidBecomeActive();
                   });
}

TavloApplication::~TavloApplication() {
  // Guarded by terminated_, so a call made before the destructor is not repeated.
  willTerminate();
  // Windows go before the documents that own their sessions. The documents
  // are not closed: that would remove the recovery snapshots taken at quit.
  for (const auto& document : controller_.documents())
    if (document->window()) document->window()->close();
  // environment_ is declared before windows_ and so outlives it; clearing the pointer leaves it no
  // dangling window maker.
  environment_.windows = nullptr;
}

void TavloApplication::registerTools() {
  workbookTools_.registerWith(router_);
  readTools_.registerWith(router_);
  writeTools_.registerWith(router_);
  formatTools_.registerWith(router_);
  rowColumnTools_.registerWith(router_);
  sheetTools_.registerWith(router_);
}

void TavloApplication::finishLaunching() {
  const bool byAI = options_.launch.launchedByAI;
  bridge_.start(std::cerr);
  recovery_.start(!byAI);
  if (instance_) {
    instance_->serve(executor_, [this](SingleInstance::Request request) { handleLaterLaunch(request); });
  }
  // Files given at launch are opened and activated only for a launch by a person; an AI launch
  // with no files shows nothing.
  if (!options_.launch.files.empty()) {
    openFiles(options_.launch.files, !byAI);
  } else if (!byAI) {
    showOpenPanel();
  }
}

void TavloApplication::openFiles(const std::vector<std::string>& files, bool activate) {
  for (const auto& file : files) {
    try {
      auto document = controller_.openDocument(file, false);
      // A document opened without a window is left as it is.
      if (!document->window()) continue;
      if (activate) {
        document->window()->show();
      } else {
        document->window()->showWithoutActivating();
      }
    } catch (...) {
      // One failure is alerted and the remaining files still open.
      presentError(std::current_exception());
    }
  }
}

void TavloApplication::handleLaterLaunch(const SingleInstance::Request& request) {
  if (!request.files.empty()) return openFiles(request.files, !request.launchedByAI);
  if (request.launchedByAI) return;
  // Started again with nothing to open: the user wants to see the application.
  auto current = controller_.currentDocument();
  if (current && current->window()) {
    current->window()->show();
  } else {
    showOpenPanel();
  }
}

void TavloApplication::showSettings() {
  // Made on first use: the setups start watching for the clients only when someone looks.
  if (!setups_) setups_ = std::make_unique<AIClientSetups>(executor_, &SettingsWindow::copyToClipboard);
  if (!settings_) settings_ = std::make_unique<SettingsWindow>(setups_->claudeCode, setups_->claudeDesktop);
  settings_->showSettings();
}

void TavloApplication::showOpenPanel() {
  // One panel at a time; the QPointer clears when WA_DeleteOnClose deletes the closed dialog, so
  // the next call makes a new one.
  if (openPanel_) {
    openPanel_->raise();
    openPanel_->activateWindow();
    return;
  }
  auto* panel = new QFileDialog(nullptr, "Open");
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setFileMode(QFileDialog::ExistingFiles);
  panel->setNameFilters({"Spreadsheets (*.xlsx *.csv *.tsv *.txt)", "All Files (*)"});
  QObject::connect(panel, &QFileDialog::filesSelected, &context_, [this](const QStringList& chosen) {
    std::vector<std::string> files;
    for (const QString& file : chosen) files.push_back(file.toStdString());
    openFiles(files, true);
  });
  openPanel_ = panel;
  panel->show();
}

void TavloApplication::closeDocument(const std::shared_ptr<WorkbookDocument>& document) {
  controller_.askToCloseDocument(document, {});
}

void TavloApplication::quit() {
  // Blocks a second Quit while the review is open; the flag is reset whatever the answer, so a
  // cancelled quit can be asked again.
  if (quitting_) return;
  quitting_ = true;
  // Each edited document is asked about in turn; Cancel keeps the application running.
  controller_.reviewUnsavedDocuments([this](bool quit) {
    quitting_ = false;
    if (quit) exitEventLoop();
  });
}

void TavloApplication::terminate() {
  // Nobody can be asked: unsaved work, the text of an open cell edit
  // included, is kept in the recovery store and offered at the next start.
  for (const auto& document : controller_.documents()) document->commitEditing();
  recovery_.snapshotEditedDocuments();
  exitEventLoop();
}

void TavloApplication::exitEventLoop() {
  // exit(), not quit(): quit() asks every window to close first, and a window
  // with unsaved changes would stop it.
  QCoreApplication::exit(0);
}

void TavloApplication::willTerminate() {
  if (terminated_) return;
  terminated_ = true;
  bridge_.stop();
  if (instance_) instance_->stopServing();
  recovery_.waitForQueue();
}

void TavloApplication::watchTerminationSignals() {
  const int pipe = SignalPipe::install();
  signals_ = std::make_unique<QSocketNotifier>(pipe, QSocketNotifier::Read);
  QObject::connect(signals_.get(), &QSocketNotifier::activated, &context_, [this] {
    bool received = false;
    while (SignalPipe::take()) received = true;
    if (received) terminate();
  });
}

void TavloApplication::presentError(std::exception_ptr error) {
  alerts_.present(AlertDialog::errorAlert(error), {});
}

}  // namespace tavlo
