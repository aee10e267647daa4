// tavlo: the application. The command line is read before Qt starts: a
// snapshot request renders a PNG under the offscreen platform (unless one is
// named) and ends; otherwise a launch while another instance runs hands its
// files over and ends; else this is the running instance until it quits.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QStyleFactory>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "Tavlo/app/SnapshotRun.h"
#include "Tavlo/app/TavloApplication.h"
#include "mcpkit/MCPBridge.h"
#include "platform/AppIdentity.h"
#include "platform/Folders.h"

namespace {

// A variable counts only when it exists and is non-empty, so DISPLAY="" counts as no display.
bool hasDisplay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Where the program's install tree begins: the folder above bin/.
std::string installRoot() {
  // Resolves the program's real path through the Linux /proc link: /opt/tavlo/bin/tavlo gives
  // /opt/tavlo, and a failed read gives the current directory ".".
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return program.parent_path().parent_path().string();
}

int runSnapshot(const tavlo::SnapshotRequest& request, int argc, char** argv, bool platformGiven) {
  // Offscreen applies only when neither the command line nor the environment chose a platform, and
  // it must be set before QApplication is built, because Qt picks the platform then.
  if (!platformGiven && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Fixes the logical DPI at 96 so the rendered picture does not depend on the screen; it too must
  // come before QApplication.
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  return tavlo::SnapshotRun::run(request, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavlo;
  std::vector<std::string> arguments(argv, argv + argc);
  // With the error_code overload, an unreadable current directory yields an empty path instead of
  // an exception.
  std::error_code noDirectory;
  const std::string here = std::filesystem::current_path(noDirectory).string();
  LaunchArguments launch = LaunchArguments::parse(arguments, here);
  // Checked before the single-instance claim, so a snapshot run never hands files over to a
  // running instance.
  if (auto request = SnapshotRequest::fromArguments(arguments)) {
    return runSnapshot(*request, argc, argv, launch.platformGiven);
  }

  SingleInstance instance(SingleInstance::applicationFolder(), Folders::appDataFolder());
  try {
    // Either the files go to the instance already running and this process ends with status 0, or
    // this process becomes the running instance; a claim error ends it with status 1.
    if (instance.claim({launch.files, launch.launchedByAI}) == SingleInstance::Claim::handedOver) return 0;
  } catch (const SingleInstance::Error& error) {
    std::cerr << "tavlo: " << error.what() << "\n";
    return 1;
  }
  // A start problem is only reported, and the launch goes on.
  if (std::string problem = instance.startProblem(); !problem.empty())
    std::cerr << "tavlo: " << problem << "\n";
  if (!launch.platformGiven && !hasDisplay()) {
    std::cerr << "tavlo: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                 "To draw a sheet to a PNG file without a display, use snapshot mode:\n"
                 "  tavlo --snapshot-input book.xlsx --snapshot-output sheet.png"
                 " [--sheet NAME] [--select A1:C10] [--size 1280x800]\n";
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);

  // Set before QApplication exists; a default-constructed QSettings, such as the one used for
  // window frames when no file is named, is keyed by these names.
  QCoreApplication::setOrganizationName("Tavlo");
  QCoreApplication::setOrganizationDomain("tavlo.app");
  QCoreApplication::setApplicationName("Tavlo");
  QApplication app(argc, argv);
  int status = 0;
  {
    TavloApplication::Options options;
    options.launch = launch;
    options.appInfo = MCPBridge::readAppInfo(installRoot());
    TavloApplication tavlo(std::move(options), &instance);
    tavlo.watchTerminationSignals();
    tavlo.finishLaunching();
    status = app.exec();
    tavlo.willTerminate();
  }
  return status;
}
