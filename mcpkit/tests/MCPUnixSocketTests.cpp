/*
 * Exercises MCPUnixSocket, the layer that listens on, connects to and moves lines of text over a
 * Unix stream socket. The fixture makes a fresh folder under /tmp for each test and removes it
 * afterwards. errorOf turns a thrown SocketError into its description, so each refusal is checked
 * by its exact text. The tests cover path limits, private folder and file modes, replacing stale
 * sockets while leaving other files alone, line limits and timeouts, peer user checks, process
 * start times, and accept surviving signals, shutdown and a full descriptor table.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "mcpkit/MCPUnixSocket.h"
#include "platform/FileDescriptor.h"

namespace tavlo::MCPUnixSocketTests {
namespace {

namespace fs = std::filesystem;
using MCPUnixSocket::SocketError;

class MCPUnixSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-sock-XXXXXX";
    // mkdtemp fills in the XXXXXX part in place, so pattern holds the new folder's path
    // afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // The mode is read with lstat, so a symbolic link reports its own mode. The mask keeps the
  // permission, setuid, setgid and sticky bits only.
  static mode_t modeOf(const std::string& file) {
    struct stat status {};
    EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
  }

  // Text of the SocketError thrown by `operation`, or "" when none is thrown.
  template <class F>
  static std::string errorOf(F&& operation) {
    try {
      operation();
    } catch (const SocketError& error) {
      // what() and description must hold the same text.
      EXPECT_STREQ(error.what(), error.description.c_str());
      return error.description;
    }
    // An empty string means nothing was thrown; any exception other than SocketError escapes to
    // the test.
    return "";
  }

  std::string folder_;
};

// Two connected ends of a Unix stream socket.
std::pair<UniqueFD, UniqueFD> socketPair() {
  int ends[2];
  // SOCK_CLOEXEC keeps these ends out of the children forked by other tests.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  return {UniqueFD(ends[0]), UniqueFD(ends[1])};
}

void send(int fd, std::string_view bytes) {
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and the check needs all
  // bytes sent in one call.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

TEST_F(MCPUnixSocketTest, PathLengthLimit) {
  std::string prefix = path("sub/");
  // The name is padded so the whole path is 103 bytes, the longest that is accepted.
  std::string exact = prefix + std::string(103 - prefix.size(), 's');
  ASSERT_EQ(exact.size(), 103u);
  // The sub folder does not exist yet, so listen also creates it.
  UniqueFD listener(MCPUnixSocket::listen(exact));
  EXPECT_TRUE(listener);

  std::string tooLong = path("new/") + std::string(103 - path("new/").size() + 1, 's');
  ASSERT_EQ(tooLong.size(), 104u);
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(tooLong); }),
            "socket path is longer than 103 bytes: " + tooLong);
  // The length check comes before any folder is made, so the new folder must not exist.
  EXPECT_FALSE(fs::exists(path("new")));
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::connect(tooLong); }),
            "socket path is longer than 103 bytes: " + tooLong);
}

// An empty path would listen on an abstract socket: no file, open to every user.
TEST_F(MCPUnixSocketTest, EmptyPathIsRefused) {
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(""); }), "the socket path is empty");
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::connect(""); }), "the socket path is empty");
  // A path holding a NUL byte gets its own refusal.
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(std::string("\0x", 2)); }),
            "the socket path holds a NUL byte");
}

TEST_F(MCPUnixSocketTest, ListenMakesPrivateFoldersAndSocket) {
  // A permissive umask is set, so the 0700 and 0600 checks show that listen sets these modes
  // itself rather than inheriting them.
  mode_t previous = umask(022);
  std::string socket = path("a/b/mcp.sock");
  UniqueFD listener(MCPUnixSocket::listen(socket));
  EXPECT_EQ(modeOf(path("a")), 0700u);
  EXPECT_EQ(modeOf(path("a/b")), 0700u);
  EXPECT_EQ(modeOf(socket), 0600u);
  EXPECT_TRUE(fs::is_socket(socket));
  umask(previous);
}

TEST_F(MCPUnixSocketTest, StaleSocketIsReplacedLiveOneIsRefused) {
  std::string socket = path("mcp.sock");
  UniqueFD first(MCPUnixSocket::listen(socket));
  // A second listen on a live socket throws and leaves the first listener running.
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(socket); }),
            "another process is already listening on " + socket);
  // The live listener is untouched and still answers.
  UniqueFD client(MCPUnixSocket::connect(socket));
  EXPECT_TRUE(client);

  first.reset();  // the listener exits, its socket file stays behind
  client.reset();
  ASSERT_TRUE(fs::is_socket(socket));
  // A socket file that no process listens on is replaced.
  UniqueFD second(MCPUnixSocket::listen(socket));
  UniqueFD again(MCPUnixSocket::connect(socket));
  EXPECT_TRUE(again);
}

TEST_F(MCPUnixSocketTest, ListenNeverRemovesOtherFiles) {
  std::string workbook = path("Budget.xlsx");
  std::ofstream(workbook) << "precious";
  std::string link = path("link.sock");
  fs::create_symlink(workbook, link);
  fs::create_directory(path("folder.sock"));
  // A regular file, a symbolic link to it and a directory are each refused, whatever their names
  // end with.
  for (const std::string& target : {workbook, link, path("folder.sock")}) {
    EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(target); }),
              "not removing " + target + ": it is not a socket left by this user");
  }
  std::ifstream in(workbook);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "precious");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(path("folder.sock")));
  // removeSocketFile also refuses a file that is not a socket, and returns false.
  EXPECT_FALSE(MCPUnixSocket::removeSocketFile(workbook));
  EXPECT_TRUE(fs::exists(workbook));
}

TEST_F(MCPUnixSocketTest, FolderOthersCanChangeIsRefused) {
  fs::create_directory(path("open"));
  // With 0777 and no sticky bit, other users could remove or rename what is in the folder.
  chmod(path("open").c_str(), 0777);
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(path("open/mcp.sock")); }),
            "the socket's folder is not private to this user: " + path("open"));
  // Sticky like /tmp: others cannot remove or rename what is ours.
  chmod(path("open").c_str(), 01777);
  UniqueFD listener(MCPUnixSocket::listen(path("open/mcp.sock")));
  EXPECT_TRUE(listener);
  // A symbolic link in place of the folder is refused.
  fs::create_directory(path("real"));
  chmod(path("real").c_str(), 0700);
  // The link points to a private 0700 folder and is refused all the same.
  fs::create_directory_symlink(path("real"), path("linked"));
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(path("linked/mcp.sock")); }),
            "the socket's folder is not private to this user: " + path("linked"));
}

TEST_F(MCPUnixSocketTest, ConnectErrors) {
  std::string missing = path("none.sock");
  // The error text is the call and the path, then the system's message for the error.
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::connect(missing); }),
            "connect(" + missing + "): No such file or directory");
  std::string plain = path("plain");
  std::ofstream(plain) << "x";
  // A plain file at the path gives a refused connection rather than a missing file.
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::connect(plain); }), "connect(" + plain + "): Connection refused");
}

TEST_F(MCPUnixSocketTest, OneLineEachWayOverARealSocket) {
  std::string socket = path("mcp.sock");
  UniqueFD listener(MCPUnixSocket::listen(socket));
  // The client runs on another thread, because accept blocks until it connects.
  auto client = std::async(std::launch::async, [&] {
    UniqueFD fd(MCPUnixSocket::connect(socket));
    MCPUnixSocket::setTimeouts(fd.get(), 5);
    MCPUnixSocket::writeLine(fd.get(), R"({"tool":"get_status"})");
    return MCPUnixSocket::readLine(fd.get(), MCPUnixSocket::maxLineBytes);
  });
  auto accepted = MCPUnixSocket::accept(listener.get());
  ASSERT_TRUE(accepted);
  UniqueFD connection(*accepted);
  // Both ends belong to this process, so the peer is the same user.
  EXPECT_TRUE(MCPUnixSocket::peerIsSameUser(connection.get()));
  // An accepted descriptor must carry FD_CLOEXEC.
  EXPECT_NE(fcntl(connection.get(), F_GETFD) & FD_CLOEXEC, 0);
  MCPUnixSocket::setTimeouts(connection.get(), 5);
  EXPECT_EQ(MCPUnixSocket::readLine(connection.get(), MCPUnixSocket::maxLineBytes),
            R"({"tool":"get_status"})");
  std::string big(300000, 'x');  // several reads' worth
  MCPUnixSocket::writeLine(connection.get(), big);
  connection.reset();
  EXPECT_EQ(client.get(), big);
  // removeSocketFile returns true when it removed the file.
  EXPECT_TRUE(MCPUnixSocket::removeSocketFile(socket));
  EXPECT_FALSE(fs::exists(socket));
}

// A line stops at the first line feed and keeps a carriage return. Text cut off by a close with no
// line feed is still returned, and a close before any byte gives nullopt. Twelve bytes and a line
// feed with a limit of 10 still return the line, while twelve bytes with no line feed and the peer
// still open throw message too large.
TEST_F(MCPUnixSocketTest, ReadLineCases) {
  struct Case {
    std::string sent;
    bool closeAfter;
    std::size_t maxBytes;
    std::optional<std::string> line;
    std::string error;
  } cases[] = {
      {"ab\ncd", false, 100, "ab", ""},
      {"ab\r\n", false, 100, "ab\r", ""},
      {"\n", false, 100, "", ""},
      {std::string(100, 'z'), true, 1000, std::string(100, 'z'), ""},
      {"", true, 100, std::nullopt, ""},
      {std::string(12, 'm') + "\n", false, 10, std::string(12, 'm'), ""},
      {std::string(12, 'm'), false, 10, std::nullopt, "message too large"},
  };
  for (const auto& c : cases) {
    auto [reader, writer] = socketPair();
    // Empty text is not sent, so that case tests only a closed peer.
    if (!c.sent.empty()) send(writer.get(), c.sent);
    // Closing the writer gives the reader end of file after the sent bytes.
    if (c.closeAfter) writer.reset();
    std::optional<std::string> line;
    std::string error = errorOf([&] { line = MCPUnixSocket::readLine(reader.get(), c.maxBytes); });
    EXPECT_EQ(error, c.error) << c.sent;
    EXPECT_EQ(line, c.line) << c.sent;
  }
}

TEST_F(MCPUnixSocketTest, ReadTimesOut) {
  auto [reader, writer] = socketPair();
  MCPUnixSocket::setTimeouts(reader.get(), 1);
  // With a timeout of 1 and nothing sent, the read gives up with EAGAIN, and the error text
  // carries systemErrorText of it.
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::readLine(reader.get(), 100); }), "read: " + systemErrorText(EAGAIN));
}

TEST_F(MCPUnixSocketTest, WriteToGonePeerFailsWithoutSignal) {
  auto [reader, writer] = socketPair();
  // With the reader closed the write fails with EPIPE, and the test process surviving shows that
  // no SIGPIPE was raised.
  reader.reset();
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::writeLine(writer.get(), "hello"); }), "write: Broken pipe");
  // Plain descriptors work too.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  UniqueFD in(ends[0]), out(ends[1]);
  // writeLine and readLine also work on a pipe, which is not a socket.
  MCPUnixSocket::writeLine(out.get(), "via pipe");
  out.reset();
  EXPECT_EQ(MCPUnixSocket::readLine(in.get(), 100), "via pipe");
}

TEST_F(MCPUnixSocketTest, PeerCheckNeedsAUnixSocket) {
  auto [a, b] = socketPair();
  EXPECT_TRUE(MCPUnixSocket::peerIsSameUser(a.get()));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  UniqueFD in(ends[0]), out(ends[1]);
  // A pipe, an unconnected socket and an invalid descriptor all give false rather than throwing.
  EXPECT_FALSE(MCPUnixSocket::peerIsSameUser(in.get()));
  UniqueFD unconnected(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_FALSE(MCPUnixSocket::peerIsSameUser(unconnected.get()));
  EXPECT_FALSE(MCPUnixSocket::peerIsSameUser(-1));
}

// A process's start time tells it from a later process given the same id; a
// name with blanks and parentheses does not shift what is read.
TEST_F(MCPUnixSocketTest, ProcessStartNamesOneProcess) {
  const std::optional<std::int64_t> self = MCPUnixSocket::processStart(getpid());
  ASSERT_TRUE(self.has_value());
  // go tells the child when to rename itself and when to exit, and renamed tells the parent that
  // the rename is done.
  int go[2], renamed[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(renamed, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    close(renamed[0]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(1);
    // The rename happens only after the first start time is read, so the two readings come before
    // and after it.
    prctl(PR_SET_NAME, "a) 1 2 (b");
    if (write(renamed[1], &byte, 1) != 1) _exit(1);
    // This read returns only when the parent closes go, which keeps the child alive until its last
    // check.
    if (read(go[0], &byte, 1) < 0) _exit(1);
    _exit(0);
  }
  close(go[0]);
  close(renamed[1]);
  const std::optional<std::int64_t> started = MCPUnixSocket::processStart(child);
  ASSERT_TRUE(started.has_value());
  // The child started after this process, so its start time is not earlier.
  EXPECT_GE(*started, *self);
  char byte = 0;
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  ASSERT_EQ(read(renamed[0], &byte, 1), 1);
  // The rename must not change the start time that is read.
  EXPECT_EQ(MCPUnixSocket::processStart(child), started);
  close(go[1]);
  close(renamed[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Once waitpid has reaped the child its entry is gone, so no start time is returned.
  EXPECT_EQ(MCPUnixSocket::processStart(child), std::nullopt);
}

// Needs root to run a listener as another user; skipped otherwise.
TEST_F(MCPUnixSocketTest, ListenerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  chmod(folder_.c_str(), 0711);  // let the other user reach the shared folder
  std::string shared = path("shared");
  fs::create_directory(shared);
  chmod(shared.c_str(), 01777);
  std::string socket = shared + "/mcp.sock";
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the child could no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    try {
      int listener = MCPUnixSocket::listen(socket);
      (void)listener;
      char byte = 1;
      // One byte on ready tells the parent the listener is up, and pause keeps the child alive
      // until it is killed.
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      pause();
    } catch (...) {
    }
    // The child reaches this only when a step failed, so it exits with 1.
    _exit(1);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  EXPECT_EQ(errorOf([&] { MCPUnixSocket::connect(socket); }),
            "connect(" + socket + "): the listener runs as another user");
  // Even root's listen refuses to remove a socket owned by another user.
  EXPECT_EQ(errorOf([&] { MCPUnixSocket::listen(socket); }),
            "not removing " + socket + ": it is not a socket left by this user");
  EXPECT_FALSE(MCPUnixSocket::removeSocketFile(socket));
  EXPECT_TRUE(fs::is_socket(socket));
  // The child is killed and reaped here, because it pauses until it receives a signal.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// The handler does nothing, so the signal only interrupts the call that is blocked.
void ignoreSignal(int) {}

TEST_F(MCPUnixSocketTest, AcceptSurvivesSignalsAndEndsOnShutdown) {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // no SA_RESTART: accept sees EINTR
  struct sigaction previous {};
  // The old action is kept in previous so it can be restored at the end.
  sigaction(SIGUSR1, &action, &previous);

  std::string socket = path("mcp.sock");
  UniqueFD listener(MCPUnixSocket::listen(socket));
  std::promise<pthread_t> threadId;
  auto accepted = std::async(std::launch::async, [&] {
    // The thread id is published so the signals can be aimed at the thread blocked in accept.
    threadId.set_value(pthread_self());
    return MCPUnixSocket::accept(listener.get());
  });
  pthread_t acceptThread = threadId.get_future().get();
  // Five signals, 20 ms apart, interrupt accept with EINTR, and it must keep waiting rather than
  // return.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(acceptThread, SIGUSR1);
  }
  UniqueFD client(MCPUnixSocket::connect(socket));
  auto fd = accepted.get();
  ASSERT_TRUE(fd);
  UniqueFD connection(*fd);

  // A second accept blocks because no client is pending.
  auto ended = std::async(std::launch::async, [&] { return MCPUnixSocket::accept(listener.get()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // shutdownListener wakes the blocked accept, which returns nullopt instead of throwing.
  MCPUnixSocket::shutdownListener(listener.get());
  EXPECT_EQ(ended.get(), std::nullopt);
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(MCPUnixSocketTest, AcceptWaitsOutAFullDescriptorTable) {
  std::string socket = path("mcp.sock");
  UniqueFD listener(MCPUnixSocket::listen(socket));
  UniqueFD client(MCPUnixSocket::connect(socket));  // waits in the backlog

  // The helper thread is made before the table fills: while it is full nothing
  // here may need a new descriptor (the sanitizers' runtime included).
  std::vector<UniqueFD> filler;
  std::atomic<bool> started = false, full = false;
  std::thread release([&] {
    started = true;
    while (!full.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The extra 300 ms keeps the table full long enough for accept's wait to be measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Two free: one for the accepted connection, one for the sanitizers' runtime.
    filler.pop_back();
    filler.pop_back();
  });
  while (!started.load()) std::this_thread::yield();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // The soft limit is set 16 above the client's descriptor, so a few duplicates fill the table.
  lowered.rlim_cur = static_cast<rlim_t>(client.get()) + 16;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // Reserving 64 slots, more than the 16 of headroom, means the loop never reallocates while the
  // table fills.
  filler.reserve(64);
  for (;;) {
    // Descriptors are duplicated until the table is full, and the error that stops the loop must
    // be EMFILE.
    int fd = fcntl(listener.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) break;
    filler.emplace_back(fd);
  }
  int fillError = errno;
  // Timed from before the helper may start its wait, however late this thread runs on.
  auto start = std::chrono::steady_clock::now();
  full = true;
  // accept meets a full table and must wait until descriptors are freed, not fail.
  auto accepted = MCPUnixSocket::accept(listener.get());
  auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  // The remaining fillers are closed before the old limit is restored.
  filler.clear();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(fillError, EMFILE);
  ASSERT_TRUE(accepted);
  UniqueFD connection(*accepted);
  // At least 250 ms shows that accept waited for the release rather than returning early.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
}

TEST_F(MCPUnixSocketTest, ConnectToFullBacklogTimesOut) {
  std::string socket = path("mcp.sock");
  UniqueFD listener(MCPUnixSocket::listen(socket));  // never accepts
  std::vector<UniqueFD> queued;
  std::string error;
  // Each connect with a timeout of 1 queues until the backlog is full, and the first one that
  // times out ends the loop. The loop stops after 64 attempts at most.
  for (int i = 0; i < 64 && error.empty(); ++i) {
    error = errorOf([&] { queued.emplace_back(MCPUnixSocket::connect(socket, 1)); });
  }
  // A timed-out connect reports EAGAIN in its error text.
  EXPECT_EQ(error, "connect(" + socket + "): " + systemErrorText(EAGAIN));
}

}  // namespace
}  // namespace tavlo::MCPUnixSocketTests
