// One running instance per folder: the first claim runs, a later one hands
// its request over (to the running instance's main thread) and ends, a
// second instance on another socket but the same store is refused, and the
// request line keeps every byte of a path.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Tavlo/document/SingleInstance.h"
#include "platform/FileDescriptor.h"
#include "platform/ManualExecutor.h"

namespace tavlo::testing::SingleInstanceTests {
namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-instance-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Runs the executor until a request arrived.
  void waitFor(ManualExecutor& executor, const std::vector<SingleInstance::Request>& received) {
    for (int i = 0; i < 400 && received.empty(); ++i) {
      executor.runPending();
      std::this_thread::sleep_for(5ms);
    }
  }

  std::string folder;
};

TEST_F(SingleInstanceTest, LaterLaunchHandsItsFilesToTheRunningOne) {
  ManualExecutor executor;
  std::vector<SingleInstance::Request> received;
  SingleInstance running(folder + "/run", folder + "/data");
  ASSERT_EQ(running.claim({{"/a.xlsx"}, false}), SingleInstance::Claim::running);
  running.serve(executor, [&](SingleInstance::Request request) {
    EXPECT_TRUE(executor.isMainThread());
    received.push_back(std::move(request));
  });

  SingleInstance later(folder + "/run", folder + "/data");
  SingleInstance::Request request{{"/b c.csv", "/d%\n\xff.tsv"}, true};
  EXPECT_EQ(later.claim(request), SingleInstance::Claim::handedOver);
  waitFor(executor, received);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], request);

  running.stopServing();
  EXPECT_FALSE(std::filesystem::exists(running.socketPath()));
}

TEST_F(SingleInstanceTest, TheLockGoesWithTheInstanceAndAStaleSocketIsReplaced) {
  {
    SingleInstance first(folder + "/run", folder + "/data");
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::running);
  }
  // A socket file left by a crash: nobody listens, the lock is free.
  {
    UniqueFD left(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder + "/run/instance.sock";
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(left.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  SingleInstance stale(folder + "/run", folder + "/data");
  ASSERT_EQ(stale.claim({}), SingleInstance::Claim::running);
  stale.stopServing();
  SingleInstance next(folder + "/run", folder + "/data");
  EXPECT_THROW(next.claim({}, 100ms), SingleInstance::Error);  // the lock is still held by `stale`
}

TEST_F(SingleInstanceTest, AnotherSocketOnTheSameStoreIsRefused) {
  SingleInstance first(folder + "/one", folder + "/data");
  ASSERT_EQ(first.claim({}), SingleInstance::Claim::running);
  SingleInstance second(folder + "/two", folder + "/data");
  EXPECT_THROW(second.claim({}), SingleInstance::Error);
  // It let go of its own lock: a launch on its socket is not stuck behind it.
  SingleInstance third(folder + "/two", folder + "/other");
  EXPECT_EQ(third.claim({}), SingleInstance::Claim::running);
}

TEST_F(SingleInstanceTest, ARunningInstanceThatNeverAnswersEndsTheWaitWithAnError) {
  std::filesystem::create_directories(folder + "/run");
  UniqueFD held(::open((folder + "/run/instance.lock").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  SingleInstance later(folder + "/run", folder + "/data");
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(later.claim({{"/a.xlsx"}, false}, 300ms), SingleInstance::Error);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Where the lock or the socket cannot be made the launch still runs, without
// the hand-over: it says why, holds no instance lock (a later launch is not
// kept waiting for an answer) and still keeps its recovery store to itself.
// A store that cannot be made does not stop it either.
TEST_F(SingleInstanceTest, ALaunchThatCannotSetUpTheHandOverRunsWithoutIt) {
  std::ofstream(folder + "/file") << "not a folder";
  // Others may put files into it, as into a folder another user made before us.
  std::filesystem::create_directories(folder + "/open");
  std::filesystem::permissions(folder + "/open", std::filesystem::perms::all);
  // Room for "mcp.sock" in a socket address, not for "instance.sock".
  std::string tooLong = folder + "/" + std::string(103 - folder.size() - 1 - 9, 'l');
  struct Case {
    const char* name;
    std::string instanceFolder, storeFolder;
    bool handsOver;
  } cases[] = {
      {"folder that cannot be made", folder + "/file/run", folder + "/data1", false},
      {"folder others may write", folder + "/open", folder + "/data2", false},
      {"socket path too long", tooLong, folder + "/data3", false},
      {"store that cannot be made", folder + "/run", folder + "/file/data", true},
  };
  for (const Case& c : cases) {
    ManualExecutor executor;
    SingleInstance running(c.instanceFolder, c.storeFolder);
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::running) << c.name;
    running.serve(executor, [](SingleInstance::Request) {});
    EXPECT_NE(running.startProblem(), "") << c.name;
    EXPECT_EQ(running.startProblem().find('\n'), std::string::npos) << c.name;
    SingleInstance later(c.instanceFolder, c.storeFolder);
    if (c.handsOver) {
      EXPECT_EQ(later.claim({}), SingleInstance::Claim::handedOver) << c.name;
      continue;
    }
    // Refused for the store at once, not after waiting for an answer.
    try {
      later.claim({}, 0ms);
      ADD_FAILURE() << c.name << ": a second instance on the same store ran";
    } catch (const SingleInstance::Error& error) {
      EXPECT_NE(std::string(error.what()).find("recovery folder"), std::string::npos) << c.name;
    }
    SingleInstance elsewhere(c.instanceFolder, c.storeFolder + "-other");
    EXPECT_EQ(elsewhere.claim({}), SingleInstance::Claim::running) << c.name;
  }
}

TEST(SingleInstanceLine, RoundTripsAndRefusesOtherLines) {
  SingleInstance::Request request{{"/plain.xlsx", "/with space/é.csv", "/100%.txt"}, false};
  EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(request)), request);
  EXPECT_EQ(SingleInstance::decode("tavlo-open/1 ai"), (SingleInstance::Request{{}, true}));
  for (const char* line :
       {"", "tavlo-open/1", "tavlo-open/2 user", "tavlo-open/1 root /a", "tavlo-open/1 user %4",
        "tavlo-open/1 user %zz", "tavlo-open/1 user /a  /b", "GET / HTTP/1.1"}) {
    EXPECT_FALSE(SingleInstance::decode(line)) << line;
  }
}

}  // namespace
}  // namespace tavlo::testing::SingleInstanceTests
