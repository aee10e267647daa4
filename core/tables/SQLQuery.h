#pragma once
// One read-only SQL statement over tables handed in by the caller, in a
// private in-memory SQLite database built for the call and thrown away after
// it. The statement comes from an AI and is treated as hostile: it may only
// read, with a row limit, a time-out on a monotonic clock, a cap on the size
// of any text or blob it makes, on its memory and on the size of its answer;
// ATTACH, DETACH, PRAGMA and the functions load_extension and fts3_tokenizer
// are refused at prepare. Only the tables the statement reads get their rows
// loaded.
//
// Each statement runs in a process of its own (tavlo-sql, `serveStatement`),
// started for the call: SQLite looks at its interrupt only where it loops,
// and a single call of a function (json_patch, printf, the date functions,
// whatever a later SQLite adds) may work inside one step for as long as its
// arguments ask. The caller is answered at the time-out and half a second
// whatever the statement does, and the process is killed and waited for
// before the answer, so nothing of the statement outlives it and the next
// query starts at once. Inside the process the system caps its address space
// and CPU time; a watchdog interrupts SQLite at the time-out, and the
// functions SQLTextFunctions and SQLCheckedFunctions put in place stop or
// refuse early where SQLite's own would not, so that the usual answer is
// SQLite's own message or ours rather than the kill. A cap on the statement's
// length bounds the work of SQLite's code generation, which never checks for
// an interrupt; so does a memory budget for preparing. Synchronous for the
// caller, which loads the rows the statement reads from its own thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavlo::SQLQuery {

// One field of a record.
struct Value {
  enum class Kind : std::uint8_t { integer, real, text, null };  // the order of `payload`

  static Value integer(std::int64_t v) { return Value{v}; }
  static Value real(double v) { return Value{v}; }
  static Value text(std::string v) { return Value{std::move(v)}; }
  static Value null() { return Value{}; }

  Kind kind() const { return static_cast<Kind>(payload.index()); }

  std::variant<std::int64_t, double, std::string, std::monostate> payload{std::monostate{}};

  friend bool operator==(const Value&, const Value&) = default;
};

// A table with its rows at hand.
struct Table {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;  // each as long as columns

  friend bool operator==(const Table&, const Table&) = default;
};

// Receives one record, as long as the table's columns.
using RowSink = std::function<void(std::span<const Value> row)>;

// A table whose rows are produced only when a statement reads it.
struct TableSource {
  std::string name;
  std::vector<std::string> columns;
  // Calls the sink once per record, in order.
  std::function<void(const RowSink& sink)> rows;
};

struct Result {
  std::vector<std::string> columns;  // the statement's result column names
  std::vector<std::vector<Value>> rows;
  bool truncated = false;  // more rows existed than the limit allowed

  friend bool operator==(const Result&, const Result&) = default;
};

// A failed query: SQLite's own message, or one of ours ("could not create the
// query database", "only one statement per query", "only SELECT queries are
// allowed", "the query took longer than <n> seconds", the refusals of a
// statement holding a NUL character, longer than its cap or too complex to
// prepare, the limits below, "could not start the query process ..." or
// "the query process ended without an answer ..." when its process fails, and
// "the query was stopped" when its Stop is asked for).
class QueryError : public std::exception {
 public:
  explicit QueryError(std::string message) : message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;

  friend bool operator==(const QueryError& a, const QueryError& b) { return a.message == b.message; }
};

struct Limits {
  std::int64_t rows = 500;  // rows returned; more set `truncated`
  double timeout = 3;       // seconds of preparing and running the statement
  // The longest text or blob the statement may make (zeroblob, group_concat, printf, ...).
  int length = 16 * 1024 * 1024;
  // The longest statement, in bytes. An AI's real queries are a few kilobytes;
  // preparing one of this length stays well inside the time-out.
  int statementBytes = 100 * 1024;
  // Bytes of the answer: texts, names and 8 per other field. A larger answer fails.
  std::int64_t resultBytes = 8 * 1024 * 1024;
  // Memory SQLite may take for preparing the statement. Its code generation
  // never stops for an interrupt and its time grows with its memory (about
  // 100 MiB a second), so this bounds how long preparing can hold the caller;
  // the longest statements allowed need a few MiB.
  std::int64_t prepareMemoryBytes = 16 * 1024 * 1024;
  // Memory SQLite may take for running the statement, beyond the loaded
  // tables (sorting, grouping, recursive queries).
  std::int64_t memoryBytes = 512 * 1024 * 1024;
  // Seconds the caller waits, while a table's rows load, for the statement's
  // process to take the next of them or to say they are in; in all it waits
  // at most this and a second for every 256 KiB of the table's rows. Loading
  // is not under the time-out, but a process that stops taking rows is
  // killed all the same.
  double loadingStall = 5;
};

// The version of the frames between the caller and the statement's process,
// the first thing each of them sends. Raised with every change to what a
// frame holds: a program and a process of builds that read frames otherwise
// refuse each other instead of misreading.
constexpr std::int64_t protocolVersion = 2;

// Lets another thread end the statements run under it: each is answered at
// once "the query was stopped", its process killed and waited for.
class Stop {
 public:
  Stop();
  ~Stop();
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;
  // From any thread; for good.
  void request();
  int descriptor() const { return fd_; }

 private:
  int fd_;
};

// Runs one statement, in the process `program` (empty: tavlo-sql). Every wait
// of the caller has a deadline and gives way to `stop`: it is answered at the
// latest at the time-out and half a second, besides the time the rows of the
// tables the statement reads take to load, whose waits are bounded by
// `Limits::loadingStall` and by the rows' size; the process is killed and
// waited for before the answer on every road out. A table is created only when the statement names it (all
// of them when it reads the schema); a table that SQLite cannot hold (its name differs from another's only in
// letter case, it has more columns than SQLite allows, or SQLite refuses it for another reason) is left out,
// and a statement that names it fails with a message that says why. Throws QueryError; no partial result
// exists.
Result run(std::string_view sql, const std::vector<TableSource>& tables, const Limits& limits = {},
           const Stop* stop = nullptr, const std::string& program = {});
Result run(std::string_view sql, const std::vector<Table>& tables, std::int64_t limit, double timeout);

// The statement process's side of `run`: reads the request from the socket,
// asks the caller for the rows it reads, answers, and returns the program's
// exit status. tavlo-sql's whole work.
int serveStatement(int socket);

// The identifier as an SQL quoted identifier: in double quotes, inner double quotes doubled.
std::string quoted(std::string_view identifier);

}  // namespace tavlo::SQLQuery
