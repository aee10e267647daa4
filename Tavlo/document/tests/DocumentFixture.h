#pragma once
// A private folder per test, workbooks written to it, and fakes for the
// window: alerts and save panels are recorded and answered by hand.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Tavlo/document/DocumentController.h"
#include "Tavlo/session/tests/SessionFixture.h"
#include "TavloFiles/XLSXWriter.h"
#include "platform/FileIO.h"

namespace tavlo::testing {

class FakeWindow : public DocumentWindow {
 public:
  void present(Alert alert, Completion completion) override {
    alerts.push_back(alert);
    pendingAlerts.push_back(std::move(completion));
  }
  void runSavePanel(SavePanelRequest request, PanelCompletion completion) override {
    panels.push_back(request);
    pendingPanels.push_back(std::move(completion));
  }
  void presentError(std::exception_ptr error) override { errors.push_back(error); }
  void show() override { ++shown; }
  void showWithoutActivating() override { ++shownQuietly; }
  void close() override { ++closed; }

  void answer(std::size_t button) {
    ASSERT_FALSE(pendingAlerts.empty());
    auto completion = std::move(pendingAlerts.front());
    pendingAlerts.pop_front();
    completion(button, "");
  }
  void choose(std::optional<SavePanelChoice> choice) {
    ASSERT_FALSE(pendingPanels.empty());
    auto completion = std::move(pendingPanels.front());
    pendingPanels.pop_front();
    completion(std::move(choice));
  }

  std::vector<Alert> alerts;
  std::deque<Completion> pendingAlerts;
  std::vector<SavePanelRequest> panels;
  std::deque<PanelCompletion> pendingPanels;
  std::vector<std::exception_ptr> errors;
  int shown = 0;
  int shownQuietly = 0;
  int closed = 0;
};

class FakeWindowMaker : public WindowMaker {
 public:
  std::shared_ptr<DocumentWindow> makeWindow(WorkbookDocument&, std::shared_ptr<SheetSession>) override {
    last = std::make_shared<FakeWindow>();
    return last;
  }
  std::shared_ptr<FakeWindow> last;
};

// A test's own folder under the system's temporary folder, removed afterwards.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-document-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    environment.windows = &windows;
    environment.backups = BackupStore{folder + "/Backups", 10};
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string path(const std::string& name) const { return folder + "/" + name; }

  // Writes a new package of the workbook to the file.
  std::string writeBook(const std::string& name, const Workbook& book) {
    auto result = XLSXWriter::newPackage(book, Clock::now());
    std::string file = path(name);
    FileIO::replaceAtomically(file, std::string(result.data.begin(), result.data.end()));
    return file;
  }
  std::string writeText(const std::string& name, const std::string& bytes) {
    std::string file = path(name);
    FileIO::replaceAtomically(file, bytes, 0644);
    return file;
  }
  // Names in the folder (not below it) other than Backups.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename() != "Backups") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Types a value into a cell of the document's session as one edit and ends the turn.
  void typeInto(WorkbookDocument& document, const char* a1, const std::string& text) {
    document.session()->performEdit("Typing", std::nullopt, [&](Workbook& book) { type(book, 0, a1, text); });
    executor.runPending();
  }

  std::string folder;
  ManualExecutor executor;
  FakeWindowMaker windows;
  DocumentEnvironment environment{executor};
  DocumentController controller{environment};
};

// What python3-openpyxl, an independent reader, finds in a cell of a saved
// file ("None" for an empty cell), or its error output. Run without a shell.
inline std::string openpyxlCell(const std::string& file, const std::string& sheet, const std::string& cell) {
  const char* script =
      "import openpyxl,sys\n"
      "book = openpyxl.load_workbook(sys.argv[1])\n"
      "print(book[sys.argv[2]][sys.argv[3]].value, end='')\n";
  int out[2];
  if (::pipe(out) != 0) return "(no pipe)";
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::execl("/usr/bin/python3", "python3", "-c", script, file.c_str(), sheet.c_str(), cell.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

// The error's dynamic type, for checks.
template <class E>
bool holds(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tavlo::testing
