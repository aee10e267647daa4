// A save killed at any moment (the process ends by SIGKILL, nothing of ours
// runs afterwards) leaves the user's file as it was or as the save meant it,
// never a mix, a truncated file or nothing at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "Tavlo/document/tests/DocumentFixture.h"

namespace tavlo::testing::KilledSaveTests {
namespace {

class KilledSaveTest : public DocumentTest {
 protected:
  // Saves the document (opened and changed before the fork); reports on
  // `ready` just before the save starts. Runs in the child and never returns.
  [[noreturn]] void saveInChild(int ready) {
    int status = 1;
    try {
      // The file was put back by the test since the document read it.
      document->setFileModificationDate(modificationDate(file));
      char byte = 'r';
      if (::write(ready, &byte, 1) != 1) ::_exit(2);
      document->saveDocument([&](bool saved) { status = saved ? 0 : 1; });
    } catch (...) {
    }
    ::_exit(status);
  }

  struct Run {
    pid_t child;
    std::chrono::steady_clock::time_point saveStarted;
  };
  // Starts a child saving the file and waits until its save begins.
  Run startSave() {
    int pipeFDs[2];
    EXPECT_EQ(::pipe(pipeFDs), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFDs[0]);
      saveInChild(pipeFDs[1]);
    }
    ::close(pipeFDs[1]);
    char byte = 0;
    EXPECT_EQ(::read(pipeFDs[0], &byte, 1), 1);
    ::close(pipeFDs[0]);
    return {child, std::chrono::steady_clock::now()};
  }
  static int waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  // Removes what a killed save left beside the file: its temporary file, nothing else.
  void removeTemporaries() {
    for (const auto& name : listing()) {
      if (name == "large.xlsx") continue;
      EXPECT_EQ(name.rfind(".large.xlsx" + std::string(SafeReplace::temporaryTail), 0), 0u) << name;
      std::filesystem::remove(path(name));
    }
  }

  void SetUp() override {
    DocumentTest::SetUp();
    Workbook book = makeBook({"Data", "More"});
    for (std::size_t sheet = 0; sheet < 2; ++sheet) {
      Sheet& target = book.mutableSheet(sheet);
      for (std::int64_t row = 1; row < 4'000; ++row)
        for (std::int64_t column = 0; column < 6; ++column)
          target.cells.set(row, column, Cell(CellValue::number(Decimal(row * 10 + column))));
    }
    file = writeBook("large.xlsx", book);
    old = FileIO::readFile(file);
    // A fixed clock makes every complete save write the same bytes.
    environment.now = [] { return Clock::TimePoint(std::chrono::hours(24 * 365 * 50)); };
    document = controller.openDocument(file);
    typeInto(*document, "A1", "changed");
  }

  std::string file;
  std::string old;
  std::shared_ptr<WorkbookDocument> document;
};

TEST_F(KilledSaveTest, KilledAtEachStepBeforeTheRenameTheFileIsUntouched) {
  using Step = SafeReplace::Step;
  for (Step step :
       {Step::createTemporary, Step::write, Step::flush, Step::readBack, Step::verify, Step::rename}) {
    environment.saveFaults = [step](Step now) {
      if (now == step) ::raise(SIGKILL);
    };
    int status = waitFor(startSave().child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << int(step);
    EXPECT_EQ(FileIO::readFile(file), old) << int(step);
    removeTemporaries();
  }
}

TEST_F(KilledSaveTest, KilledAtRandomMomentsTheFileIsTheOldOrTheNewOne) {
  Run whole = startSave();
  ASSERT_TRUE(WIFEXITED(waitFor(whole.child)));
  auto saveTime = std::chrono::steady_clock::now() - whole.saveStarted;
  const std::string fresh = FileIO::readFile(file);
  ASSERT_NE(fresh, old);
  EXPECT_EQ(openpyxlCell(file, "Data", "A1"), "changed");

  std::mt19937 random(std::random_device{}());
  constexpr int rounds = 8;
  std::uniform_real_distribution<double> within(0.0, 1.0);
  for (int round = 0; round < rounds; ++round) {
    FileIO::replaceAtomically(file, old, 0644);
    // A random moment in each slice of the save and a little past its end.
    double share = (round + within(random)) / rounds * 1.2;
    auto delay = std::chrono::duration_cast<std::chrono::microseconds>(saveTime * share);
    Run run = startSave();
    std::this_thread::sleep_until(run.saveStarted + delay);
    ::kill(run.child, SIGKILL);
    waitFor(run.child);
    std::string now = FileIO::readFile(file);
    EXPECT_TRUE(now == old || now == fresh) << "killed " << delay.count() << " us into the save";
    removeTemporaries();
  }
}

}  // namespace
}  // namespace tavlo::testing::KilledSaveTests
