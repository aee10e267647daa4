#include "core/tables/SQLQuery.h"

#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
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

  // Everything before running the statement. Loading reads the tables'
  // rows; afterwards neither the statement text nor the tables are looked at
  // again.
  void prepare() {
    refuseUnreadable();
    open();
    leaveOutCaseTwins(tables_, leftOut_);
    own("PRAGMA temp_store = MEMORY");
    harden();
    watchdog_.emplace(db_.get());
    const double seconds = std::isfinite(limits_.timeout) ? std::clamp(limits_.timeout, 0.0, 1e9) : 1e9;
    remaining_ = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));

    // Creating the named tables, preparing and running share one time budget;
    // loading the rows of the tables the preparation found read does not.
    arm();
    createNamedTables();
    std::unordered_set<std::string> reads;
    prepareChecked(reads);
    loadRowsOf(reads);
  }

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

  // A step that runs on past the limit is not waited for: the caller kills
  // this process at the time-out and its grace, and answers itself.
  [[noreturn]] void failTimedOut() const { throw QueryError(tookLonger(limits_.timeout)); }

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
  // Runs the prepared statement, once prepare() is done.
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

  // SQLite's heap limit is for the whole process, which runs this one
  // statement, so it bounds this statement. The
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
  SteadyClock::duration remaining_{};  // of the time budget, while it is not being spent
  // Last: it goes first, so it never interrupts a closed connection.
  std::optional<Watchdog> watchdog_;
};

// Between the caller and the statement's process: frames of a length (8
// bytes, in the machine's order) and that many bytes, over a socket pair.
// The caller sends the request (the limits, the statement, the tables' names
// and columns); the process asks for the rows of each table it reads ('T'),
// which come in batches ('R') and an end ('E'), and says when they are loaded
// ('L'); it answers with a result ('K') or a failure ('X').
constexpr std::int64_t largestFrame = std::int64_t{1} << 32;
constexpr std::size_t rowBatchBytes = 256 * 1024;
// While rows load, the caller's waits for the process may add up to a second
// for every this many bytes of rows sent, beyond the loading stall.
constexpr std::uint64_t loadingBytesPerSecond = 256 * 1024;

// How long the caller waits past the time-out for the statement's process to
// stop by itself, which SQLite does at its next loop, before it is killed.
constexpr auto stopGrace = std::chrono::milliseconds(500);

const char* const unreadableAnswer = "the query process gave an answer that could not be read";
const char* const stoppedMessage = "the query was stopped";

class Encoder {
 public:
  void byte(char b) { bytes_.push_back(b); }
  void integer(std::int64_t v) { bytes_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void real(double v) { bytes_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void text(std::string_view t) {
    integer(static_cast<std::int64_t>(t.size()));
    bytes_.append(t);
  }
  void value(const Value& v) {
    byte(static_cast<char>(v.kind()));
    switch (v.kind()) {
      case Value::Kind::integer:
        integer(std::get<std::int64_t>(v.payload));
        break;
      case Value::Kind::real:
        real(std::get<double>(v.payload));
        break;
      case Value::Kind::text:
        text(std::get<std::string>(v.payload));
        break;
      case Value::Kind::null:
        break;
    }
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}
  bool atEnd() const { return at_ == bytes_.size(); }
  char byte() {
    need(1);
    return bytes_[at_++];
  }
  std::int64_t integer() {
    std::int64_t v = 0;
    need(sizeof v);
    std::memcpy(&v, bytes_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  double real() {
    double v = 0;
    need(sizeof v);
    std::memcpy(&v, bytes_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  // A number of things that follow, each at least a byte long.
  std::size_t count() {
    const std::int64_t n = integer();
    if (n < 0 || static_cast<std::uint64_t>(n) > bytes_.size() - at_) throw QueryError(unreadableAnswer);
    return static_cast<std::size_t>(n);
  }
  std::string text() {
    const std::size_t size = count();
    std::string t(bytes_.substr(at_, size));
    at_ += size;
    return t;
  }
  Value value() {
    switch (static_cast<Value::Kind>(byte())) {
      case Value::Kind::integer:
        return Value::integer(integer());
      case Value::Kind::real:
        return Value::real(real());
      case Value::Kind::text:
        return Value::text(text());
      case Value::Kind::null:
        return Value::null();
    }
    throw QueryError(unreadableAnswer);
  }

 private:
  void need(std::size_t n) const {
    if (bytes_.size() - at_ < n) throw QueryError(unreadableAnswer);
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

enum class Transfer : std::uint8_t { done, ended, timedOut, stopped };

bool stopAsked(int stop) {
  pollfd asked{stop, POLLIN, 0};
  return stop >= 0 && ::poll(&asked, 1, 0) > 0;
}

// Waits for the socket to be ready for `events`, at most until `until`, and
// unless the stop is asked for (its descriptor becomes readable).
Transfer awaitSocket(int socket, short events, std::optional<SteadyClock::time_point> until, int stop) {
  while (true) {
    int milliseconds = -1;
    if (until) {
      const auto left = *until - SteadyClock::now();
      if (left <= SteadyClock::duration::zero()) return Transfer::timedOut;
      milliseconds = static_cast<int>(
          std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1'000'000));
    }
    pollfd ready[2] = {{socket, events, 0}, {stop, POLLIN, 0}};
    const int polled = ::poll(ready, stop >= 0 ? 2 : 1, milliseconds);
    if (polled < 0 && errno != EINTR) return Transfer::ended;
    if (polled <= 0) continue;
    if (stop >= 0 && ready[1].revents != 0) return Transfer::stopped;
    return Transfer::done;
  }
}

// How the statement's process waits for its caller: for as long as it takes,
// since the caller kills it when it has waited enough.
struct WaitForever {
  Transfer wait(int socket, short events) { return awaitSocket(socket, events, std::nullopt, -1); }
};

// Sockets are never left to block: every call that would wait asks the
// waiter, which decides how long and whether a stop ends it.
template <class Waiter>
Transfer sendAll(int socket, std::string_view bytes, Waiter& waiter) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const Transfer waited = waiter.wait(socket, POLLOUT); waited != Transfer::done) return waited;
    } else if (!(sent < 0 && errno == EINTR)) {
      return Transfer::ended;
    }
  }
  return Transfer::done;
}

// `size` bytes into `into`, which grows as they come: a length that promises
// more than comes costs no more memory than what came.
template <class Waiter>
Transfer receiveAll(int socket, std::string& into, std::size_t size, Waiter& waiter) {
  into.clear();
  std::size_t filled = 0;
  while (filled < size) {
    if (filled == into.size()) into.resize(std::min(size, std::max<std::size_t>(2 * filled, 64 * 1024)));
    const ssize_t got = ::recv(socket, into.data() + filled, into.size() - filled, MSG_DONTWAIT);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const Transfer waited = waiter.wait(socket, POLLIN); waited != Transfer::done) return waited;
    } else if (!(got < 0 && errno == EINTR)) {
      return Transfer::ended;
    }
  }
  into.resize(filled);
  return Transfer::done;
}

template <class Waiter>
Transfer sendFrame(int socket, std::string_view payload, Waiter& waiter) {
  const auto size = static_cast<std::int64_t>(payload.size());
  const Transfer head =
      sendAll(socket, std::string_view(reinterpret_cast<const char*>(&size), sizeof size), waiter);
  return head == Transfer::done ? sendAll(socket, payload, waiter) : head;
}

template <class Waiter>
Transfer receiveFrame(int socket, std::string& payload, Waiter& waiter) {
  std::string head;
  if (const Transfer got = receiveAll(socket, head, sizeof(std::int64_t), waiter); got != Transfer::done)
    return got;
  std::int64_t size = 0;
  std::memcpy(&size, head.data(), sizeof size);
  if (size < 0 || size > largestFrame) return Transfer::ended;
  return receiveAll(socket, payload, static_cast<std::size_t>(size), waiter);
}

// The caller's side of one statement's process. Every wait for the process
// ends at a deadline or at the stop: the statement's own steps share the
// time-out and half a second; while a table's rows load, that clock stands
// still, and each wait ends after the loading stall, all of them together
// after the stall and a second for every 256 KiB of rows sent.
class Caller {
 public:
  Caller(int socket, int stop, const Limits& limits)
      : socket_(socket), stop_(stop), stall_(seconds(limits.loadingStall)) {
    if (std::isfinite(limits.timeout))
      statementDeadline_ = SteadyClock::now() + seconds(limits.timeout) + stopGrace;
  }

  Transfer send(std::string_view payload) {
    // A process that takes every batch at once is never waited for.
    if (stopAsked(stop_)) return Transfer::stopped;
    if (loading_) rowBytes_ += payload.size();
    return sendFrame(socket_, payload, *this);
  }
  Transfer receive(std::string& payload) { return receiveFrame(socket_, payload, *this); }

  void beginLoading() {
    loading_ = true;
    loadingSince_ = SteadyClock::now();
    waited_ = SteadyClock::duration::zero();
    rowBytes_ = 0;
  }
  void endLoading() {
    if (statementDeadline_) *statementDeadline_ += SteadyClock::now() - loadingSince_;
    loading_ = false;
  }

  // For sendAll and receiveAll.
  Transfer wait(int socket, short events) {
    if (!loading_) return awaitSocket(socket, events, statementDeadline_, stop_);
    const auto allowance = stall_ + std::chrono::seconds(rowBytes_ / loadingBytesPerSecond);
    const auto left = std::min(stall_, allowance - waited_);
    const auto before = SteadyClock::now();
    const Transfer waited = awaitSocket(socket, events, before + left, stop_);
    waited_ += SteadyClock::now() - before;
    return waited;
  }

 private:
  static SteadyClock::duration seconds(double value) {
    const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, 1e9) : 1e9;
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(clamped));
  }

  const int socket_;
  const int stop_;
  const SteadyClock::duration stall_;
  std::optional<SteadyClock::time_point> statementDeadline_;  // none: no time-out
  bool loading_ = false;
  SteadyClock::time_point loadingSince_;
  SteadyClock::duration waited_{};  // for the process, while loading
  std::uint64_t rowBytes_ = 0;      // sent while loading
};

void encodeRequest(Encoder& request, std::string_view sql, const std::vector<TableSource>& tables,
                   const Limits& limits) {
  request.integer(protocolVersion);
  request.integer(limits.rows);
  request.real(limits.timeout);
  request.integer(limits.length);
  request.integer(limits.statementBytes);
  request.integer(limits.resultBytes);
  request.integer(limits.prepareMemoryBytes);
  request.integer(limits.memoryBytes);
  request.text(sql);
  request.integer(static_cast<std::int64_t>(tables.size()));
  for (const TableSource& table : tables) {
    request.text(table.name);
    request.integer(static_cast<std::int64_t>(table.columns.size()));
    for (const std::string& column : table.columns) request.text(column);
  }
}

void encodeResult(Encoder& answer, const Result& result) {
  answer.byte('K');
  answer.integer(static_cast<std::int64_t>(result.columns.size()));
  for (const std::string& column : result.columns) answer.text(column);
  answer.integer(static_cast<std::int64_t>(result.rows.size()));
  for (const std::vector<Value>& row : result.rows) {
    answer.integer(static_cast<std::int64_t>(row.size()));
    for (const Value& value : row) answer.value(value);
  }
  answer.byte(result.truncated ? 1 : 0);
}

Result decodeResult(Decoder& answer) {
  Result result;
  result.columns.resize(answer.count());
  for (std::string& column : result.columns) column = answer.text();
  result.rows.resize(answer.count());
  for (std::vector<Value>& row : result.rows) {
    row.resize(answer.count());
    for (Value& value : row) value = answer.value();
  }
  result.truncated = answer.byte() != 0;
  return result;
}

struct CallerGone {};

// In the statement's process: the rows of one table, asked of the caller.
void receiveRows(int socket, std::size_t index, const RowSink& sink) {
  WaitForever waiter;
  Encoder ask;
  ask.byte('T');
  ask.integer(static_cast<std::int64_t>(index));
  if (sendFrame(socket, ask.bytes(), waiter) != Transfer::done) throw CallerGone{};
  std::string frame;
  std::vector<Value> row;
  while (true) {
    if (receiveFrame(socket, frame, waiter) != Transfer::done) throw CallerGone{};
    Decoder rows(frame);
    if (rows.byte() == 'E') break;
    while (!rows.atEnd()) {
      row.resize(rows.count());
      for (Value& value : row) value = rows.value();
      sink(row);
    }
  }
  Encoder loaded;
  loaded.byte('L');
  if (sendFrame(socket, loaded.bytes(), waiter) != Transfer::done) throw CallerGone{};
}

// In the caller: the rows of one table, for the statement's process, in
// batches; how the last send went (a stop or a deadline ends them there).
Transfer sendRows(Caller& caller, const TableSource& table) {
  struct Ended {};
  Encoder batch;
  batch.byte('R');
  Transfer sent = Transfer::done;
  const auto flush = [&] {
    sent = caller.send(batch.bytes());
    if (sent != Transfer::done) throw Ended{};
    batch.bytes().resize(1);
  };
  try {
    if (table.rows) {
      table.rows([&](std::span<const Value> row) {
        batch.integer(static_cast<std::int64_t>(row.size()));
        for (const Value& value : row) batch.value(value);
        if (batch.bytes().size() >= rowBatchBytes) flush();
      });
    }
    if (batch.bytes().size() > 1) flush();
    Encoder end;
    end.byte('E');
    sent = caller.send(end.bytes());
  } catch (const Ended&) {
  }
  return sent;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Room beyond the tables and the statement's own memory: code, stacks, the
// answer on its way out.
constexpr std::int64_t spareAddressSpace = 256 * 1024 * 1024;

// In the statement's process, once the rows are loaded: the system holds it
// to its memory and its time, whatever it runs. The caller kills it at the
// time-out; these hold even if the caller cannot.
void capResources(const Limits& limits) {
  if (std::isfinite(limits.timeout)) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    const auto seconds = used + static_cast<rlim_t>(std::ceil(std::clamp(limits.timeout, 0.0, 1e6))) + 1;
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
  }
  // The sanitizers reserve terabytes of address space for themselves.
  if (sanitized) return;
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return;
  long long pages = 0;
  const bool read = std::fscanf(statm, "%lld", &pages) == 1;
  std::fclose(statm);
  if (!read) return;
  const std::int64_t bytes = pages * ::sysconf(_SC_PAGESIZE) + std::max<std::int64_t>(limits.memoryBytes, 0) +
                             2 * std::max<std::int64_t>(limits.resultBytes, 0) + spareAddressSpace;
  const rlimit space{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(RLIMIT_AS, &space);
}

// The statement's program: installed as <root>/libexec/tavlo/tavlo-sql beside
// <root>/bin/tavlo; a program outside that layout (the test programs, the
// benchmarks) takes the one its build tree made.
std::string statementProgram() {
  std::string self(4096, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", self.data(), self.size());
  if (size > 0 && static_cast<std::size_t>(size) < self.size()) {
    self.resize(static_cast<std::size_t>(size));
    const std::size_t folder = self.rfind('/');
    const std::size_t root = folder == std::string::npos || folder == 0 ? std::string::npos
                                                                        : self.rfind('/', folder - 1);
    if (root != std::string::npos) {
      std::string installed = self.substr(0, root) + "/libexec/tavlo/tavlo-sql";
      if (::access(installed.c_str(), X_OK) == 0) return installed;
    }
  }
  // Defined by the build for this library, always.
  return TAVLO_SQL_WORKER_BUILT;
}

// The process one statement runs in, on the other end of a socket pair. It is
// killed and waited for when this goes, so that nothing of the statement
// outlives the call.
class StatementProcess {
 public:
  explicit StatementProcess(const std::string& program) : program_(program) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw QueryError("could not start the query process: " + std::string(std::strerror(errno)));
    socket_ = ends[0];
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t reset;
    sigemptyset(&reset);
    for (int signal : {SIGPIPE, SIGXCPU, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&reset, signal);
    ::posix_spawnattr_setsigdefault(&attributes, &reset);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string path = program;
    std::string parent = std::to_string(::getpid());
    char* arguments[] = {path.data(), parent.data(), nullptr};
    const int status = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, arguments, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (status != 0) {
      ::close(socket_);
      pid_ = -1;
      throw QueryError("could not start the query process " + program + ": " + std::strerror(status));
    }
  }
  ~StatementProcess() {
    stop();
    ::close(socket_);
  }
  StatementProcess(const StatementProcess&) = delete;
  StatementProcess& operator=(const StatementProcess&) = delete;

  int socket() const { return socket_; }
  const std::string& program() const { return program_; }

  // Kills the process, if it still runs, and waits until it is gone; its status.
  int stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    return status_;
  }

 private:
  std::string program_;
  int socket_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
};

// What a process that ended without answering met.
std::string endedWithoutAnswer(int status, const Limits& limits) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return tookLonger(limits.timeout);
  if (WIFSIGNALED(status))
    return "the query process ended without an answer (" + std::string(::strsignal(WTERMSIG(status))) + ")";
  return "the query process ended without an answer";
}

std::string stoppedLoading(const TableSource& table) {
  return "the query process stopped taking the rows of the table " + quoted(table.name);
}

// The first frame of the statement's process: the version of its frames.
std::string hello() {
  Encoder frame;
  frame.byte('V');
  frame.integer(protocolVersion);
  return std::move(frame.bytes());
}

// Why a process whose first frame was not our hello cannot be spoken with.
std::string otherVersion(const std::string& program, std::string_view first) {
  std::string said;
  if (first.size() == 1 + sizeof(std::int64_t) && first[0] == 'V') {
    Decoder frame(first.substr(1));
    said = " (its frames are version " + std::to_string(frame.integer()) + ", this program's " +
           std::to_string(protocolVersion) + ")";
  }
  return "the query process " + program + " belongs to another version of Tavlo" + said +
         "; install Tavlo again";
}

}  // namespace

int serveStatement(int socket) {
  WaitForever waiter;
  if (sendFrame(socket, hello(), waiter) != Transfer::done) return 1;
  std::string frame;
  if (receiveFrame(socket, frame, waiter) != Transfer::done) return 1;
  Encoder answer;
  Limits limits;
  try {
    Decoder request(frame);
    // A caller of another build: nothing it sends can be read as it means it.
    if (request.integer() != protocolVersion) return 1;
    limits.rows = request.integer();
    limits.timeout = request.real();
    limits.length = static_cast<int>(request.integer());
    limits.statementBytes = static_cast<int>(request.integer());
    limits.resultBytes = request.integer();
    limits.prepareMemoryBytes = request.integer();
    limits.memoryBytes = request.integer();
    const std::string sql = request.text();
    std::vector<TableSource> tables(request.count());
    for (std::size_t i = 0; i < tables.size(); ++i) {
      TableSource& table = tables[i];
      table.name = request.text();
      table.columns.resize(request.count());
      for (std::string& column : table.columns) column = request.text();
      table.rows = [socket, i](const RowSink& sink) { receiveRows(socket, i, sink); };
    }
    Query query(sql, tables, limits);
    query.prepare();
    capResources(limits);
    encodeResult(answer, query.step());
  } catch (const QueryError& error) {
    answer.bytes().clear();
    answer.byte('X');
    answer.text(error.message);
  } catch (const std::bad_alloc&) {
    answer.bytes().clear();
    answer.byte('X');
    answer.text("the query needed more than " + mebibytes(limits.memoryBytes) + " of memory");
  } catch (const CallerGone&) {
    return 1;
  }
  return sendFrame(socket, answer.bytes(), waiter) == Transfer::done ? 0 : 1;
}

Stop::Stop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

Stop::~Stop() {
  ::close(fd_);
}

void Stop::request() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

Result run(std::string_view sql, const std::vector<TableSource>& tables, const Limits& limits,
           const Stop* stop, const std::string& program) {
  const int stopped = stop ? stop->descriptor() : -1;
  if (stopAsked(stopped)) throw QueryError(stoppedMessage);
  static const std::string tavloSQL = statementProgram();
  StatementProcess process(program.empty() ? tavloSQL : program);
  Caller caller(process.socket(), stopped, limits);
  // Every road out of here kills the process and waits for it, here or when
  // `process` goes.
  const auto failed = [&](Transfer transfer, const TableSource* loading) {
    const int status = process.stop();
    if (transfer == Transfer::stopped) return QueryError(stoppedMessage);
    if (transfer == Transfer::timedOut)
      return QueryError(loading ? stoppedLoading(*loading) : tookLonger(limits.timeout));
    return QueryError(endedWithoutAnswer(status, limits));
  };
  // Nothing is said to a process of another version.
  std::string frame;
  if (const Transfer got = caller.receive(frame); got != Transfer::done) throw failed(got, nullptr);
  if (frame != hello()) {
    process.stop();
    throw QueryError(otherVersion(process.program(), frame));
  }
  {
    Encoder request;
    encodeRequest(request, sql, tables, limits);
    // A process that is gone already says why when its end is read.
    if (const Transfer sent = caller.send(request.bytes()); sent != Transfer::done && sent != Transfer::ended)
      throw failed(sent, nullptr);
  }
  // The index of the table whose rows are loading, and which tables were asked
  // for: each once, so that loading, which the time-out does not count, ends.
  std::optional<std::size_t> loading;
  std::vector<bool> asked(tables.size());
  const auto unreadable = [&] {
    process.stop();
    return QueryError(unreadableAnswer);
  };
  while (true) {
    if (const Transfer got = caller.receive(frame); got != Transfer::done)
      throw failed(got, loading ? &tables[*loading] : nullptr);
    Decoder answer(frame);
    switch (answer.byte()) {
      case 'T': {
        const std::int64_t index = answer.integer();
        if (loading || index < 0 || static_cast<std::size_t>(index) >= tables.size() ||
            asked[static_cast<std::size_t>(index)])
          throw unreadable();
        loading = static_cast<std::size_t>(index);
        asked[*loading] = true;
        caller.beginLoading();
        const Transfer sent = sendRows(caller, tables[*loading]);
        // A process that ended while loading says why when its end is read.
        if (sent != Transfer::done && sent != Transfer::ended) throw failed(sent, &tables[*loading]);
        break;
      }
      case 'L':
        if (!loading) throw unreadable();
        caller.endLoading();
        loading.reset();
        break;
      case 'K':
        return decodeResult(answer);
      case 'X':
        throw QueryError(answer.text());
      default:
        throw unreadable();
    }
  }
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
