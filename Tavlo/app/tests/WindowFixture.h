#pragma once
// A document controller whose documents open real workbook windows, with the
// frames file and backups in a private folder: the base of tests that drive
// whole windows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <memory>
#include <string>
#include <vector>

#include "Tavlo/app/QtMainExecutor.h"
#include "Tavlo/app/WorkbookWindow.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/document/DocumentController.h"

namespace tavlo::testing {

class WindowFixture : public ::testing::Test {
 protected:
  // Makes the folder (named after `prefix` and this process) and the window
  // maker whose menus call `commands`.
  void startWindows(const std::string& prefix, WorkbookWindow::Commands commands) {
    qtTestApp();
    folder = QDir::tempPath().toStdString() + "/" + prefix + std::to_string(::getpid());
    QDir().mkpath(QString::fromStdString(folder));
    frames = QString::fromStdString(folder + "/frames.ini");
    maker = std::make_unique<WorkbookWindowMaker>(std::make_shared<FontBook>(), std::move(commands), frames);
    environment.windows = maker.get();
    environment.backups = BackupStore{folder + "/Backups", 10};
  }
  void TearDown() override {
    for (const auto& document : std::vector(controller.documents())) controller.closeDocument(document);
    QCoreApplication::processEvents();
    QDir(QString::fromStdString(folder)).removeRecursively();
  }

  std::string folder;
  QString frames;
  QtMainExecutor executor;
  DocumentEnvironment environment{executor};
  std::unique_ptr<WorkbookWindowMaker> maker;
  DocumentController controller{environment};
};

}  // namespace tavlo::testing
