#pragma once
// The parts a stand-in for tavlo-sql plays (tests/tools/sql_stand_in.cpp),
// and what the tests that start it share: a gate the stand-in opens once it
// is in the state a test is about, tables whose rows and names go well beyond
// a socket's buffer, and the look at this process's children.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/tables/SQLQuery.h"

namespace tavlo::StandInWorkers {

// What the statement's process does. The last two are tavlo-sql itself.
enum class Part : std::uint8_t {
  silent,                       // reads nothing and says nothing
  takesNoRequest,               // says which version it speaks, then reads nothing
  stopsReading,                 // asks for a table's rows and reads none of them
  neverSaysLoaded,              // reads every row and never says they are in
  asksTwice,                    // asks for the same table again, as often as it gets it
  stopsAfterAnswer,             // answers and then neither reads nor ends
  otherVersion,                 // speaks frames of another version
  tavloSQL,                     // tavlo-sql, left alone
  tavloSQLStoppedWhileLoading,  // tavlo-sql, stopped (SIGSTOP) while the rows load
};

struct Named {
  Part part;
  const char* name;
};

inline constexpr Named parts[] = {
    {Part::silent, "silent"},
    {Part::takesNoRequest, "takes no request"},
    {Part::stopsReading, "stops reading"},
    {Part::neverSaysLoaded, "never says loaded"},
    {Part::asksTwice, "asks twice"},
    {Part::stopsAfterAnswer, "stops after the answer"},
    {Part::otherVersion, "other version"},
    {Part::tavloSQL, "tavlo-sql"},
    {Part::tavloSQLStoppedWhileLoading, "tavlo-sql stopped while loading"},
};
static_assert(std::size(parts) == static_cast<std::size_t>(Part::tavloSQLStoppedWhileLoading) + 1,
              "every part has its name, and so its row in every table of these tests");

inline Part partNamed(std::string_view name) {
  for (const Named& named : parts)
    if (name == named.name) return named.part;
  return Part::silent;
}

#ifdef TAVLO_SQL_STAND_IN
// The program that plays `part`: the stand-in, or tavlo-sql (empty).
inline std::string programFor(Part part) {
  if (part == Part::tavloSQL || part == Part::tavloSQLStoppedWhileLoading) return {};
  for (const Named& named : parts)
    if (named.part == part) ::setenv("TAVLO_STAND_IN", named.name, 1);
  return TAVLO_SQL_STAND_IN;
}
#endif

// This process's children, zombies among them.
inline std::vector<std::string> childProcesses() {
  std::vector<std::string> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    std::string pid;
    while (list >> pid) children.push_back(pid);
  }
  return children;
}

// No child runs and none waits to be reaped.
inline bool noChildLeft() {
  int status = 0;
  return childProcesses().empty() && ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// So that a test whose caller never answers ends, and fails, instead of hanging.
inline void killChildren() {
  for (const std::string& pid : childProcesses()) ::kill(std::stoi(pid), SIGKILL);
}

// A FIFO the stand-in (or a test's table) writes a byte to; its path is in
// TAVLO_STAND_IN_GATE for the processes started after it.
class Gate {
 public:
  Gate() {
    static std::atomic<int> made = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("tavlo-stand-in-" + std::to_string(::getpid()) + "-" + std::to_string(made++)))
                .string();
    ::unlink(path_.c_str());
    ::mkfifo(path_.c_str(), 0600);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::setenv("TAVLO_STAND_IN_GATE", path_.c_str(), 1);
  }
  ~Gate() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void open() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, "!", 1);
    ::close(fd);
  }
  // False when the guard passed first.
  bool wait(std::chrono::seconds guard) const {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < until) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
        char byte = 0;
        if (::read(fd_, &byte, 1) == 1) return true;
      }
    }
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// A table "t" of about 4 MiB of rows, well beyond a socket's buffer, and a
// table "wide" whose column names alone make the request about 1 MiB long.
// `atRow` is called before each of t's rows with the bytes of text so far.
inline std::vector<SQLQuery::TableSource> largeTables(std::function<void(std::int64_t bytes)> atRow = {}) {
  std::vector<SQLQuery::TableSource> tables;
  tables.push_back({"t", {"_row", "text"}, [atRow](const SQLQuery::RowSink& sink) {
                      const std::string text(100, 'x');
                      std::vector<SQLQuery::Value> row(2);
                      for (std::int64_t i = 0; i < 40'000; ++i) {
                        if (atRow) atRow(i * static_cast<std::int64_t>(text.size()));
                        row[0] = SQLQuery::Value::integer(i + 2);
                        row[1] = SQLQuery::Value::text(text);
                        sink(row);
                      }
                    }});
  SQLQuery::TableSource wide{"wide", {}, {}};
  for (int i = 0; i < 16'000; ++i)
    wide.columns.push_back("a column named at some length, number " + std::to_string(i));
  tables.push_back(std::move(wide));
  return tables;
}

// What a table's rows do for `part` while they load: tavlo-sql is stopped
// once a MiB of them went, or the gate opens at the first row for tavlo-sql
// left alone.
inline std::function<void(std::int64_t)> whileLoading(Part part, const Gate& gate) {
  if (part == Part::tavloSQL) {
    return [&gate](std::int64_t bytes) {
      if (bytes == 0) gate.open();
    };
  }
  if (part == Part::tavloSQLStoppedWhileLoading) {
    return [&gate, stopped = false](std::int64_t bytes) mutable {
      if (stopped || bytes < 1024 * 1024) return;
      stopped = true;
      for (const std::string& pid : childProcesses()) ::kill(std::stoi(pid), SIGSTOP);
      gate.open();
    };
  }
  return {};
}

}  // namespace tavlo::StandInWorkers
