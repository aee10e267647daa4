#include "core/tables/SQLQuery.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/tables/SQLCheckedFunctions.h"
#include "core/tables/SQLTextFunctions.h"
#include "platform/Text.h"

namespace tavlo::SQLQuery {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The table's name lower-cased in ASCII: SQLite's own rule for telling table names apart.
std::string sqliteNameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// What the authorizer and the progress handler look at. While `trusted`, our
// own statements run (schema, loading, settings) and everything is allowed.
struct Guard {
  bool trusted = true;
  // SQLite's name keys of the tables the statement reads, when recording. A
  // table none of whose columns is read is reported under the name as the
  // statement spells it, in any letter case.
  std::unordered_set<std::string>* reads = nullptr;
  SQLTextFunctions::Deadline deadline;
};

int authorize(void* context, int action, const char* first, const char* second, const char*, const char*) {
  Guard& guard = *static_cast<Guard*>(context);
  if (guard.trusted) return SQLITE_OK;
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      // Function names come canonical from SQLite's table, but compare as SQL does.
      if (second &&
          (sqlite3_stricmp(second, "load_extension") == 0 || sqlite3_stricmp(second, "fts3_tokenizer") == 0))
        return SQLITE_DENY;
      return SQLITE_OK;
    case SQLITE_READ:
      if (guard.reads && first) guard.reads->insert(sqliteNameKey(first));
      return SQLITE_OK;
    default:
      // Writes stay allowed here, so that they reach the read-only check and its message.
      return SQLITE_OK;
  }
}

int progress(void* context) {
  return static_cast<Guard*>(context)->deadline.check() ? 1 : 0;
}

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

std::string messageOf(sqlite3* db) {
  // The message may echo the statement's own bytes.
  return Text::repairUTF8(sqlite3_errmsg(db));
}

[[noreturn]] void fail(sqlite3* db) {
  throw QueryError(messageOf(db));
}

// Tables that could not be created, with the reason, by SQLite's name key.
using LeftOut = std::unordered_map<std::string, std::string>;

// Tables whose names differ only in letter case are left out at once: SQLite
// could hold only one of them, and a statement naming either would silently
// read that one.
void leaveOutCaseTwins(const std::vector<TableSource>& tables, LeftOut& leftOut) {
  std::unordered_map<std::string, std::vector<std::size_t>> byKey;
  for (std::size_t i = 0; i < tables.size(); ++i) byKey[sqliteNameKey(tables[i].name)].push_back(i);
  for (const auto& [key, indices] : byKey) {
    if (indices.size() == 1) continue;
    std::string names;
    for (std::size_t i : indices) names += (names.empty() ? "" : ", ") + quoted(tables[i].name);
    leftOut[key] = "the tables " + names + " have names that differ only in letter case";
  }
}

// Creates the table, empty; false (and the reason in `leftOut`) when SQLite cannot hold it.
bool createTable(sqlite3* db, const TableSource& table, LeftOut& leftOut) {
  const int columnLimit = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
  const std::string key = sqliteNameKey(table.name);
  if (table.columns.size() > static_cast<std::size_t>(columnLimit)) {
    leftOut[key] = "the table " + quoted(table.name) + " has " + std::to_string(table.columns.size()) +
                   " columns, more than the " + std::to_string(columnLimit) + " SQLite allows";
    return false;
  }
  std::string create = "CREATE TABLE " + quoted(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) create += (i ? ", " : "") + quoted(table.columns[i]);
  create += ")";
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    leftOut[key] = "the table " + quoted(table.name) + " could not be created: " + messageOf(db);
    return false;
  }
  return true;
}

void bind(sqlite3* db, sqlite3_stmt* insert, int parameter, const Value& value) {
  int status = SQLITE_OK;
  switch (value.kind()) {
    case Value::Kind::integer:
      status = sqlite3_bind_int64(insert, parameter, std::get<std::int64_t>(value.payload));
      break;
    case Value::Kind::real:
      status = sqlite3_bind_double(insert, parameter, std::get<double>(value.payload));
      break;
    case Value::Kind::text: {
      const std::string& text = std::get<std::string>(value.payload);
      // SQLite copies the text at binding: the producer reuses its row buffer for
      // the next record, and binding it in place corrupted earlier records.
      status =
          sqlite3_bind_text64(insert, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case Value::Kind::null:
      status = sqlite3_bind_null(insert, parameter);
      break;
  }
  if (status != SQLITE_OK) fail(db);
}

// Fills one created table with its rows, inside the caller's transaction.
void fill(sqlite3* db, const TableSource& table) {
  if (!table.rows) return;
  std::string sql = "INSERT INTO " + quoted(table.name) + " VALUES (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) sql += i ? ", ?" : "?";
  sql += ")";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK || !raw) fail(db);
  Statement insert(raw);
  const int width = static_cast<int>(table.columns.size());
  table.rows([&](std::span<const Value> row) {
    sqlite3_reset(insert.get());
    for (int i = 0; i < width; ++i) {
      bind(db, insert.get(), i + 1, static_cast<std::size_t>(i) < row.size() ? row[i] : Value::null());
    }
    if (sqlite3_step(insert.get()) != SQLITE_DONE) fail(db);
  });
}

// The statement's text after its first statement, without blanks, tabs, line
// breaks and semicolons at either end.
std::string_view trimmedTail(std::string_view tail) {
  constexpr std::string_view ignored = " ;\t\r\n";
  const std::size_t first = tail.find_first_not_of(ignored);
  if (first == std::string_view::npos) return {};
  return tail.substr(first, tail.find_last_not_of(ignored) - first + 1);
}

bool isWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_' || byte == '$' || byte >= 0x80;
}

// SQLite's name keys of every identifier the statement text holds, bare or
// quoted ("x", `x`, [x]), and of every string literal, which SQLite takes as a
// name where only a name can stand (FROM 'Sales'); comments are skipped: the
// tables it may name, found without preparing it. A key that names no table
// costs nothing.
std::unordered_set<std::string> identifierKeys(std::string_view sql) {
  std::unordered_set<std::string> keys;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '-' && next == '-') {
      i = sql.find('\n', i);
    } else if (c == '/' && next == '*') {
      i = sql.find("*/", i + 2);
      if (i != std::string_view::npos) i += 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // Quotes inside are doubled; brackets have no escape.
      const char close = c == '[' ? ']' : c;
      std::string text;
      for (++i; i < sql.size(); ++i) {
        if (sql[i] != close) {
          text += sql[i];
        } else if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
          text += sql[++i];
        } else {
          break;
        }
      }
      if (i < sql.size()) ++i;
      keys.insert(sqliteNameKey(text));
    } else if (isWordByte(c)) {
      const std::size_t start = i;
      while (i < sql.size() && isWordByte(sql[i])) ++i;
      if (c < '0' || c > '9') keys.insert(sqliteNameKey(sql.substr(start, i - start)));
    } else {
      ++i;
    }
  }
  return keys;
}

bool namesTheSchema(const std::unordered_set<std::string>& keys) {
  for (const char* name : {"sqlite_master", "sqlite_schema", "sqlite_temp_master", "sqlite_temp_schema"}) {
    if (keys.contains(name)) return true;
  }
  return false;
}

// Interrupts the connection from its own thread once the armed deadline has
// passed. The progress handler only runs between virtual-machine instructions;
// this reaches SQLite in any phase that looks at its interrupt flag (the
// parser among them). Disarming waits for an interrupt being sent, so none
// reaches a statement of ours that runs afterwards.
class Watchdog {
 public:
  explicit Watchdog(sqlite3* db) : db_(db), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard guard(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void arm(SteadyClock::time_point at) {
    {
      std::lock_guard guard(lock_);
      at_ = at;
    }
    wake_.notify_all();
  }
  void disarm() {
    std::lock_guard guard(lock_);
    at_.reset();
  }
  bool fired() const { return fired_.load(); }

 private:
  void watch() {
    std::unique_lock guard(lock_);
    while (!ending_) {
      if (!at_) {
        wake_.wait(guard);
      } else if (SteadyClock::now() < *at_) {
        wake_.wait_until(guard, *at_);
      } else {
        sqlite3_interrupt(db_);
        fired_ = true;
        at_.reset();
      }
    }
  }

  sqlite3* const db_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::optional<SteadyClock::time_point> at_;  // guarded by lock_
  bool ending_ = false;                        // guarded by lock_
  std::atomic<bool> fired_ = false;
  std::thread thread_;
};

std::string wholeSeconds(double seconds) {
  if (!(seconds >= 0)) return "0";
  if (seconds >= 1e18) return std::to_string(static_cast<std::int64_t>(1e18));
  return std::to_string(static_cast<std::int64_t>(seconds));
}

std::string tookLonger(double timeout) {
  return "the query took longer than " + wholeSeconds(timeout) + " seconds";
}

std::string mebibytes(std::int64_t bytes) {
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// One call: the database, its guard and the limits.
class Query {
 public:
  Query(std::string_view sql, const std::vector<TableSource>& tables, const Limits& limits)
      : sql_(sql), tables_(tables), limits_(limits) {}

  // Everything before running the statement, on the caller's thread: it reads
  // the caller's tables. Afterwards neither the statement text nor the tables
  // are looked at again.
  void prepare() {
    refuseUnreadable();
    open();
    leaveOutCaseTwins(tables_, leftOut_);
    own("PRAGMA temp_store = MEMORY");
    harden();
    watchdog_.emplace(db_.get());
    const double seconds = std::isfinite(limits_.timeout) ? std::clamp(limits_.timeout, 0.0, 1e9) : 1e9;
    budget_ = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    remaining_ = budget_;

    // Creating the named tables, preparing and running share one time budget;
    // loading the rows of the tables the preparation found read does not.
    arm();
    createNamedTables();
    std::unordered_set<std::string> reads;
    prepareChecked(reads);
    loadRowsOf(reads);
  }

  // What is left of the time budget for running the statement.
  SteadyClock::duration remaining() const { return remaining_; }

 private:
  // Before anything is built: a statement SQLite would misread, or one so long
  // that preparing it could outlast the time-out.
  void refuseUnreadable() const {
    if (sql_.find('\0') != std::string_view::npos) {
      throw QueryError("the statement holds a NUL character, and text after a NUL is not read as SQL");
    }
    if (sql_.size() > static_cast<std::size_t>(std::max(limits_.statementBytes, 0))) {
      throw QueryError("the statement is longer than " + std::to_string(limits_.statementBytes / 1024) +
                       " KB; write a shorter one");
    }
  }

  void open() {
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(raw);
    if (status != SQLITE_OK || !raw) throw QueryError("could not create the query database");
  }

  void harden() {
    sqlite3* db = db_.get();
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, limits_.length);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    fullLength_ = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    SQLTextFunctions::install(db, guard_.deadline);
    checked_.emplace(db, limits_.length);
    sqlite3_set_authorizer(db, authorize, &guard_);
    sqlite3_progress_handler(db, 10000, progress, &guard_);
    lock();
  }

  // One of our own statements. Under the time-out it may be interrupted, which
  // is the time-out's failure.
  void own(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return;
    if (timedOut()) failTimedOut();
    fail(db_.get());
  }

  // From here on only the AI's statement runs.
  void lock() {
    own("PRAGMA query_only = 1");
    sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, limits_.length);
    guard_.trusted = false;
  }

  // Our own statements again: texts of any length can be loaded.
  void unlock() {
    guard_.trusted = true;
    sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, fullLength_);
    own("PRAGMA query_only = 0");
  }

  void loadRowsOf(const std::unordered_set<std::string>& reads) {
    // Loading is not under the time-out: its cost is bounded by the tables.
    // Filling tables leaves the prepared statement valid (the schema stays).
    unlock();
    own("BEGIN");
    for (const TableSource& table : tables_) {
      const std::string key = sqliteNameKey(table.name);
      if (reads.contains(key) && !leftOut_.contains(key)) fill(db_.get(), table);
    }
    own("COMMIT");
    lock();
  }

  // Starts spending what is left of the time budget.
  void arm() {
    SQLTextFunctions::Deadline& deadline = guard_.deadline;
    deadline.armed = true;
    deadline.at = SteadyClock::now() + remaining_;
    watchdog_->arm(deadline.at);
  }

  // Stops spending it, keeping what is left.
  void pause() {
    watchdog_->disarm();
    SQLTextFunctions::Deadline& deadline = guard_.deadline;
    deadline.armed = false;
    remaining_ = std::max(SteadyClock::duration::zero(), deadline.at - SteadyClock::now());
  }

  bool timedOut() const { return guard_.deadline.passed || (watchdog_ && watchdog_->fired()); }

  [[noreturn]] void failTimedOut() const {
    // A step that does not look at the clock may run on well past the limit:
    // then the time it took is said too, as measured.
    const SQLTextFunctions::Deadline& deadline = guard_.deadline;
    const auto left = deadline.armed ? deadline.at - SteadyClock::now() : remaining_;
    const double spent = std::chrono::duration<double>(budget_ - left).count();
    std::string message = tookLonger(limits_.timeout);
    if (spent >= limits_.timeout + 1)
      message += " (it was stopped after " + wholeSeconds(spent) + " seconds)";
    throw QueryError(std::move(message));
  }

  [[noreturn]] void failStatement() {
    // Memory first: code generation runs on past the time-out until the memory
    // cap stops it, and that cap is what to say.
    if (sqlite3_errcode(db_.get()) == SQLITE_NOMEM) {
      throw QueryError("the query needed more than " + mebibytes(limits_.memoryBytes) + " of memory");
    }
    if (timedOut()) failTimedOut();
    std::string message = messageOf(db_.get());
    if (auto reason = leftOutReason(message)) message += " (" + *reason + ", so it was left out)";
    throw QueryError(std::move(message));
  }

  // The reason a table the message says is missing was left out, if it was.
  std::optional<std::string> leftOutReason(std::string_view message) const {
    constexpr std::string_view prefix = "no such table: ";
    if (!message.starts_with(prefix)) return std::nullopt;
    std::string_view name = message.substr(prefix.size());
    for (std::string_view candidate :
         {name, name.starts_with("main.") ? name.substr(5) : std::string_view{}}) {
      if (auto it = leftOut_.find(sqliteNameKey(candidate)); it != leftOut_.end()) return it->second;
    }
    return std::nullopt;
  }

  // Prepares the AI's statement, once, recording the tables it reads; its
  // errors are the statement's errors. Then refuses anything but one read-only
  // statement.
  void prepareChecked(std::unordered_set<std::string>& reads) {
    guard_.reads = &reads;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int status = SQLITE_OK;
    {
      // Code generation never looks at the interrupt flag, and a short
      // statement can make it run without end (common table expressions that
      // each read the one before twice double its work with every level); its
      // work grows with its memory, which a budget of its own stops early.
      HeapLimit heapLimit(limits_.prepareMemoryBytes);
      status = sqlite3_prepare_v2(db_.get(), sql_.data(), static_cast<int>(sql_.size()), &raw, &tail);
    }
    statement_.reset(raw);
    guard_.reads = nullptr;
    pause();
    if (status != SQLITE_OK && sqlite3_errcode(db_.get()) == SQLITE_NOMEM) {
      throw QueryError("the statement is too complex to prepare: it needed more than " +
                       mebibytes(limits_.prepareMemoryBytes) + " of memory; write a simpler one");
    }
    if (status != SQLITE_OK || !raw) failStatement();
    // SQLite may finish a preparation it was told to stop.
    if (timedOut()) failTimedOut();
    const char* end = sql_.data() + sql_.size();
    if (tail && tail < end &&
        !trimmedTail(std::string_view(tail, static_cast<std::size_t>(end - tail))).empty()) {
      throw QueryError("only one statement per query");
    }
    // A query reads and answers with columns: transaction control, savepoints
    // and REINDEX count as reading for SQLite, but answer with none.
    if (!sqlite3_stmt_readonly(statement_.get()) || sqlite3_column_count(statement_.get()) == 0)
      throw QueryError("only SELECT queries are allowed");
  }

  // Only the tables the statement's text names are created (every table when
  // it names the schema): each creation reads the whole schema, so creating the
  // thousands of tables of a large workbook took SQLite minutes, and a
  // statement names a few.
  void createNamedTables() {
    const std::unordered_set<std::string> keys = identifierKeys(sql_);
    const bool all = namesTheSchema(keys);
    unlock();
    own("BEGIN");
    // In their order, which the schema then lists.
    for (const TableSource& table : tables_) {
      const std::string key = sqliteNameKey(table.name);
      if (leftOut_.contains(key) || !(all || keys.contains(key))) continue;
      createTable(db_.get(), table, leftOut_);
      if (timedOut()) failTimedOut();
    }
    own("COMMIT");
    lock();
  }

 public:
  // Runs the prepared statement: on any thread, once prepare() is done.
  Result step() {
    sqlite3_stmt* statement = statement_.get();
    Result result;
    std::int64_t bytes = 0;
    const int width = sqlite3_column_count(statement);
    for (int i = 0; i < width; ++i) {
      const char* name = sqlite3_column_name(statement, i);
      result.columns.push_back(Text::repairUTF8(name ? name : ""));
      bytes += static_cast<std::int64_t>(result.columns.back().size());
    }
    HeapLimit heapLimit(limits_.memoryBytes);
    arm();
    while (true) {
      const int status = sqlite3_step(statement);
      if (status == SQLITE_DONE) break;
      if (status != SQLITE_ROW) failStatement();
      if (static_cast<std::int64_t>(result.rows.size()) >= limits_.rows) {
        result.truncated = true;
        break;
      }
      std::vector<Value>& row = result.rows.emplace_back();
      row.reserve(static_cast<std::size_t>(width));
      for (int i = 0; i < width; ++i) {
        row.push_back(columnValue(statement, i));
        const Value& value = row.back();
        bytes += value.kind() == Value::Kind::text
                     ? static_cast<std::int64_t>(std::get<std::string>(value.payload).size())
                     : 8;
      }
      if (bytes > limits_.resultBytes) {
        throw QueryError("the result is larger than " + mebibytes(limits_.resultBytes) +
                         "; select fewer rows or shorter values");
      }
    }
    pause();
    return result;
  }

 private:
  static Value columnValue(sqlite3_stmt* statement, int i) {
    switch (sqlite3_column_type(statement, i)) {
      case SQLITE_INTEGER:
        return Value::integer(sqlite3_column_int64(statement, i));
      case SQLITE_FLOAT: {
        // JSON has no infinity or NaN; an answer holding one must not turn into
        // an unreadable one.
        const double v = sqlite3_column_double(statement, i);
        return std::isfinite(v) ? Value::real(v) : Value::null();
      }
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        const int size = sqlite3_column_bytes(statement, i);
        return Value::text(Text::repairUTF8(std::string_view(text ? text : "", text ? size : 0)));
      }
      case SQLITE_NULL:
        return Value::null();
      default:
        return Value::text("(binary)");
    }
  }

  // SQLite's heap limit is for the whole process; this library is its only
  // user and runs one query at a time, so it bounds this statement. The
  // loaded tables are already counted in the memory in use.
  class HeapLimit {
   public:
    explicit HeapLimit(std::int64_t extra) : previous_(sqlite3_hard_heap_limit64(-1)) {
      sqlite3_hard_heap_limit64(sqlite3_memory_used() + std::max<std::int64_t>(extra, 0));
    }
    ~HeapLimit() { sqlite3_hard_heap_limit64(previous_); }
    HeapLimit(const HeapLimit&) = delete;
    HeapLimit& operator=(const HeapLimit&) = delete;

   private:
    sqlite3_int64 previous_;
  };

  std::string_view sql_;
  const std::vector<TableSource>& tables_;
  Limits limits_;
  Guard guard_;
  // Before the database: its statements may call them until it is closed.
  std::optional<SQLCheckedFunctions::Functions> checked_;
  // Declared after the guard: the statement and the database go first, while
  // the callbacks could still look at the guard.
  Database db_;
  Statement statement_;
  LeftOut leftOut_;
  int fullLength_ = 0;
  SteadyClock::duration budget_{};     // the whole time budget
  SteadyClock::duration remaining_{};  // of the time budget, while it is not being spent
  // Last: it goes first, so it never interrupts a closed connection.
  std::optional<Watchdog> watchdog_;
};

// One statement at a time in the process: SQLite's heap limit, which bounds
// it, is the process's. A statement whose caller was answered at its time-out
// holds the gate until SQLite lets go of it.
struct Gate {
  std::mutex lock;
  std::condition_variable freed;
  bool taken = false;  // guarded by lock
};

// Never destroyed: a statement still stopping may use it while the process ends.
Gate& theGate() {
  static Gate* gate = new Gate;
  return *gate;
}

// Opens the gate when it goes (a moved-from hold does nothing).
struct GateHold {
  Gate* gate;
  explicit GateHold(Gate* g) : gate(g) {}
  GateHold(GateHold&& other) noexcept : gate(std::exchange(other.gate, nullptr)) {}
  GateHold& operator=(GateHold&&) = delete;
  ~GateHold() {
    if (!gate) return;
    {
      std::lock_guard held(gate->lock);
      gate->taken = false;
    }
    gate->freed.notify_all();
  }
};

// How long the caller waits past the time-out for SQLite to stop, which it
// does at its next loop; and how long a new query waits for a statement that
// is still stopping.
constexpr auto stopGrace = std::chrono::milliseconds(500);
constexpr auto lateStatementWait = std::chrono::seconds(1);

// What the statement's thread hands back.
struct Outcome {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;  // guarded by lock; result and error are set before it
  Result result;
  std::exception_ptr error;
};

}  // namespace

Result run(std::string_view sql, const std::vector<TableSource>& tables, const Limits& limits) {
  Gate& gate = theGate();
  {
    std::unique_lock held(gate.lock);
    if (!gate.freed.wait_for(held, lateStatementWait, [&] { return !gate.taken; }))
      throw QueryError("the previous query is still being stopped; try again in a few seconds");
    gate.taken = true;
  }
  GateHold hold(&gate);
  // After the hold: the database closes before the gate opens.
  auto query = std::make_shared<Query>(sql, tables, limits);
  query->prepare();

  // The statement runs on a thread of its own while the caller waits, so that
  // the caller is answered at the time-out even when SQLite does not stop then.
  auto outcome = std::make_shared<Outcome>();
  const SteadyClock::duration waitFor = query->remaining();
  std::thread([query = std::move(query), outcome, hold = std::move(hold)]() mutable {
    try {
      outcome->result = query->step();
    } catch (...) {
      outcome->error = std::current_exception();
    }
    query.reset();
    {
      std::lock_guard held(outcome->lock);
      outcome->done = true;
    }
    outcome->finished.notify_all();
  }).detach();

  std::unique_lock held(outcome->lock);
  const auto done = [&] { return outcome->done; };
  if (std::isfinite(limits.timeout)) {
    if (!outcome->finished.wait_for(held, waitFor + stopGrace, done))
      throw QueryError(tookLonger(limits.timeout));
  } else {
    outcome->finished.wait(held, done);
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(outcome->result);
}

Result run(std::string_view sql, const std::vector<Table>& tables, std::int64_t limit, double timeout) {
  std::vector<TableSource> sources;
  sources.reserve(tables.size());
  for (const Table& table : tables) {
    sources.push_back({table.name, table.columns, [&table](const RowSink& sink) {
                         for (const std::vector<Value>& row : table.rows) sink(row);
                       }});
  }
  Limits limits;
  limits.rows = limit;
  limits.timeout = timeout;
  return run(sql, sources, limits);
}

std::string quoted(std::string_view identifier) {
  std::string result = "\"";
  for (char c : identifier) {
    result += c;
    if (c == '"') result += '"';
  }
  result += '"';
  return result;
}

}  // namespace tavlo::SQLQuery
