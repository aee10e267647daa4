#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "core/tables/SQLQuery.h"
#include "core/tables/tests/StandInWorkers.h"

namespace tavlo::SQLQueryTests {
namespace {

using SQLQuery::Limits;
using SQLQuery::QueryError;
using SQLQuery::Result;
using SQLQuery::Table;
using SQLQuery::TableSource;
using SQLQuery::Value;
using StandInWorkers::childProcesses;

Table numbers(std::string name, int count) {
  Table table{std::move(name), {"_row", "n"}, {}};
  for (int i = 0; i < count; ++i) table.rows.push_back({Value::integer(i + 2), Value::real(i)});
  return table;
}

// Tests that are not about the time-out give their queries all the time they
// need: under the sanitizers on a loaded machine, a 20-million-character
// printf alone came close to the 3 s default.
constexpr double noTimeOut = std::numeric_limits<double>::infinity();

Result run(std::string_view sql, const std::vector<Table>& tables = {numbers("t", 3)}) {
  return SQLQuery::run(sql, tables, 500, noTimeOut);
}

// The message of the query's failure; "" when it succeeds.
std::string failure(std::string_view sql, const std::vector<TableSource>& tables, const Limits& limits = {},
                    const SQLQuery::Stop* stop = nullptr) {
  try {
    SQLQuery::run(sql, tables, limits, stop);
  } catch (const QueryError& error) {
    return error.message;
  }
  return "";
}

std::string failure(std::string_view sql, const std::vector<Table>& tables = {numbers("t", 3)}) {
  try {
    SQLQuery::run(sql, tables, 500, noTimeOut);
  } catch (const QueryError& error) {
    return error.message;
  }
  return "";
}

TEST(SQLQuery, ValuesKeepTheirStorageClass) {
  const Table table{
      "Mixed",
      {"_row", "a", "b", "c", "d"},
      {{Value::integer(2), Value::real(3), Value::text("x"), Value::null(), Value::integer(1)}}};
  const Result result = run("SELECT *, typeof(a), zeroblob(2) AS blob FROM Mixed", {table});
  EXPECT_EQ(result.columns, (std::vector<std::string>{"_row", "a", "b", "c", "d", "typeof(a)", "blob"}));
  EXPECT_EQ(result.rows, (std::vector<std::vector<Value>>{{Value::integer(2), Value::real(3),
                                                           Value::text("x"), Value::null(), Value::integer(1),
                                                           Value::text("real"), Value::text("(binary)")}}));
  EXPECT_FALSE(result.truncated);
}

TEST(SQLQuery, RowLimit) {
  const std::vector<Table> tables = {numbers("t", 501)};
  EXPECT_EQ(run("SELECT n FROM t LIMIT 500", tables).rows.size(), 500u);
  EXPECT_FALSE(run("SELECT n FROM t LIMIT 500", tables).truncated);
  const Result all = run("SELECT n FROM t", tables);
  EXPECT_EQ(all.rows.size(), 500u);
  EXPECT_TRUE(all.truncated);
}

TEST(SQLQuery, StatementsThatAreRefused) {
  struct Case {
    const char* sql;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"DELETE FROM t", "only SELECT queries are allowed"},
      {"INSERT INTO t VALUES (1, 2)", "only SELECT queries are allowed"},
      {"CREATE TABLE u (x)", "only SELECT queries are allowed"},
      {"UPDATE t SET n = 0", "only SELECT queries are allowed"},
      // Statements that change nothing but are no query either.
      {"BEGIN", "only SELECT queries are allowed"},
      {"BEGIN IMMEDIATE", "only SELECT queries are allowed"},
      {"COMMIT", "only SELECT queries are allowed"},
      {"END", "only SELECT queries are allowed"},
      {"ROLLBACK", "only SELECT queries are allowed"},
      {"SAVEPOINT s", "only SELECT queries are allowed"},
      {"RELEASE s", "only SELECT queries are allowed"},
      {"REINDEX", "only SELECT queries are allowed"},
      {"ANALYZE", "only SELECT queries are allowed"},
      {"VACUUM", "only SELECT queries are allowed"},
      {"SELECT 1; SELECT 2", "only one statement per query"},
      {"SELECT 1; -- done", "only one statement per query"},
      {"", "not an error"},
      {"  -- nothing here", "not an error"},
      {"SELECT nope FROM t", "no such column: nope"},
      {"SELECT * FROM missing", "no such table: missing"},
      {"SELECT * FROM temp.t", "no such table: temp.t"},
      {"PRAGMA table_info(t)", "not authorized"},
      {"PRAGMA query_only = 0", "not authorized"},
      {"SELECT * FROM pragma_table_info('t')", "not authorized"},
      {"DETACH main", "not authorized"},
      {"SELECT load_extension('/tmp/x.so')", "not authorized to use function: load_extension"},
      {"SELECT LOAD_EXTENSION('/tmp/x.so', 'init')", "not authorized to use function: LOAD_EXTENSION"},
      {"SELECT fts3_tokenizer('simple')", "not authorized to use function: fts3_tokenizer"},
      {"SELECT length(zeroblob(3000000000))", "string or blob too big"},
      {"SELECT length(replace(hex(zeroblob(5000000)), '0', '00'))", "string or blob too big"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.sql), c.message) << c.sql;
  // SQLite reads only up to a NUL; what follows it would be taken for a second statement.
  EXPECT_EQ(failure(std::string_view("SELECT 1 \0", 10)),
            "the statement holds a NUL character, and text after a NUL is not read as SQL");
  EXPECT_EQ(failure(std::string_view("SELECT 1;\0SELECT 2", 18)),
            "the statement holds a NUL character, and text after a NUL is not read as SQL");
  // printf stops at the length limit too (the sqlite3 program gives the whole text).
  EXPECT_EQ(failure("SELECT printf('%.*c', 20000000, 'x') IS NULL"),
            "the widths and precisions of one printf or format call may add up to at most 16777216");
  EXPECT_EQ(run("SELECT n FROM t ;; \r\n\t ").rows.size(), 3u);
  EXPECT_EQ(run("WITH x AS (SELECT 1) SELECT * FROM x").rows.size(), 1u);
}

// Functions whose cost follows an argument rather than the rows they read are
// refused before they run, where the argument asks for more than a query may
// make: inside one call neither the time-out nor an interrupt reaches them
// (printf repeating a character 2^31 times took 15 s, four of them a minute; a
// json_set path of 100,000 steps ended the process), and though the query's
// process is stopped at the time-out all the same, the refusal says why. What
// stays within the limits gives SQLite's own answer. instr, replace, trim, like and glob look
// at the time-out as they go (SQLTextFunctions); the others SQLite offers cost
// what the texts they are given hold, up to the length limit, or less.
TEST(SQLQuery, FunctionsWhoseCostAnArgumentAsksAreRefusedBeforeTheyRun) {
  const std::string widths =
      "the widths and precisions of one printf or format call may add up to at most 16777216";
  const std::string path = "a JSON path may have at most 1000 steps";
  const std::string tooBig = "string or blob too big";
  struct Case {
    std::string expression;
    std::string failure;  // "" when it answers
    Value answer;
  };
  const std::vector<Case> cases = {
      {"printf('%.*c', 2147483647, 'x')", widths, {}},
      {"format('%.*c', 2147483647, 'x')", widths, {}},
      {"printf('%.*c', -2147483647, 'x')", widths, {}},
      {"length(printf('%.*c%.*c%.*c%.*c', 2147483647, 'x', 2147483647, 'x', 2147483647, 'x', 2147483647, "
       "'x'))",
       widths,
       {}},
      {"printf('%*c', 2147483647, 'x')", widths, {}},
      {"printf('%.16000000g%.16000000g', 1.5, 1.5)", widths, {}},
      {"printf('%010000000d%.10000000f', 1, 1.5)", widths, {}},
      {"printf('%.2147483648c', 'x')", "", Value::text("x")},  // SQLite reads the precision as 0
      {"printf(replace(hex(zeroblob(10001)), '00', '%c'))",
       "printf and format take at most 10000 conversions in one call",
       {}},
      {"length(printf(replace(hex(zeroblob(10000)), '00', '%%')))", "", Value::integer(10000)},
      {"printf('%.*s|%.*q|%5.2f|%,d|%r', 2147483647, 'cut', 2147483647, 'it''s', 3.14159, 1234567, 2)", "",
       Value::text("cut|it''s| 3.14|1,234,567|2nd")},
      {"length(printf('%.*c', 1000000, 'x'))", "", Value::integer(1000000)},
      {"length(zeroblob(3000000000))", tooBig, {}},
      {"length(randomblob(3000000000))", tooBig, {}},
      {"length(replace(hex(zeroblob(5000000)), '0', '00'))", tooBig, {}},
      // The date and time functions are SQLite's own, however long their texts.
      {"length(strftime(replace(hex(zeroblob(1000)), '00', '%d'), 0))", "", Value::integer(2000)},
      {"date('2020-01-01', '+' || replace(hex(zeroblob(1000)), '00', '0') || '1 days')", "",
       Value::text("2020-01-02")},
      {"datetime('2020-01-01', '+1 days', 'start of month', '+36 hours')", "",
       Value::text("2020-01-02 12:00:00")},
      {"strftime('%Y/%m/%d %H', 86400.5, 'unixepoch') || time(0.25) || unixepoch('1970-01-02')", "",
       Value::text("1970/01/02 0018:00:0086400")},
      {"json_set('{}', '$' || replace(hex(zeroblob(1001)), '00', '.a'), 1)", path, {}},
      {"json_insert('[]', '$' || replace(hex(zeroblob(1001)), '00', '[#]'), 1)", path, {}},
      {"length(json_set('{}', '$' || replace(hex(zeroblob(1000)), '00', '.a'), 1))", "",
       Value::integer(6001)},
      // A JSON value stays JSON on its way through, and so does the answer.
      {"json_array(json_set('{\"a\":1}', '$.b', json('[2]'), '$.c', '[3]'), json_insert('[]', '$[#]', 4))",
       "", Value::text(R"([{"a":1,"b":[2],"c":"[3]"},[4]])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression.substr(0, 80));
    const std::string sql = "SELECT " + c.expression;
    EXPECT_EQ(failure(sql), c.failure);
    if (c.failure.empty()) EXPECT_EQ(run(sql).rows.at(0).at(0), c.answer);
  }
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-sql-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(SQLQuery, NoStatementCreatesAFile) {
  TemporaryFolder folder;
  const std::string file = (folder.path() / "stolen.db").string();
  EXPECT_EQ(failure("ATTACH 'file:" + file + "?mode=rwc' AS x"), "not authorized");
  EXPECT_EQ(failure("ATTACH '" + file + "' AS x"), "not authorized");
  EXPECT_EQ(failure("VACUUM INTO '" + file + "'"), "only SELECT queries are allowed");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(SQLQuery, AnswersJSONCanHold) {
  const Result result = run("SELECT 1e999, -1e999, 2.5, CAST(x'61ff62' AS TEXT) AS \"\xff\"");
  EXPECT_EQ(result.columns[3], "\xef\xbf\xbd");
  EXPECT_EQ(result.rows[0], (std::vector<Value>{Value::null(), Value::null(), Value::real(2.5),
                                                Value::text("a\xef\xbf\xbd"
                                                            "b")}));
}

std::vector<TableSource> sourcesOf(const std::vector<Table>& tables, int* loads = nullptr) {
  std::vector<TableSource> sources;
  for (const Table& table : tables) {
    sources.push_back({table.name, table.columns, [&table, loads](const SQLQuery::RowSink& sink) {
                         if (loads) ++*loads;
                         for (const auto& row : table.rows) sink(row);
                       }});
  }
  return sources;
}

TEST(SQLQuery, TimeOutOnAMonotonicClock) {
  Limits limits;
  limits.timeout = 1.5;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
                    {}, limits),
            "the query took longer than 1 seconds");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 1.4);
  EXPECT_LT(seconds, 10);  // generous: a loaded machine may be slow
  // A query that never ends but keeps answering stops at the row limit.
  const Result rows = run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c");
  EXPECT_TRUE(rows.truncated);
}

// SQLite looks at its interrupt and its progress handler only where it loops,
// and one call of a function may work inside one step for as long as its
// arguments ask: json_patch is quadratic in its objects, one row may call
// printf or strftime over 16 MB any number of times. Whatever a statement
// calls, the caller is answered at the time-out, nothing of the statement is
// left running, and the next query is answered. Only the slow statements may
// reach their time-out: the next query's is a guard that no machine reaches,
// however loaded.
TEST(SQLQuery, AStatementEndsAtItsTimeOutWhateverItCalls) {
  const std::string keys = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 150000)";
  const std::string jsonPatch = keys +
                                ", a(j) AS (SELECT json_group_object('a' || x, 0) FROM c), "
                                "b(j) AS (SELECT json_group_object('b' || x, 0) FROM c) "
                                "SELECT length(json_patch(a.j, b.j)) FROM a, b";
  std::string printfColumns = "SELECT ";
  for (int i = 0; i < 2000; ++i)
    printfColumns += (i ? ", " : "") + std::string("length(printf('%.*c', 16000000, 'x'))");
  std::string dateColumns = "WITH f(f) AS (SELECT replace(printf('%.*c', 8000000, 'x'), 'x', '%d')) SELECT ";
  for (int i = 0; i < 300; ++i) dateColumns += (i ? ", " : "") + std::string("length(strftime(f, 0))");
  dateColumns += " FROM f";
  std::string hexColumns = "WITH t(n) AS (SELECT 8000000) SELECT ";
  for (int i = 0; i < 300; ++i)
    hexColumns += (i ? ", " : "") + ("length(hex(zeroblob(n + " + std::to_string(i) + ")))");
  hexColumns += " FROM t";
  const std::vector<std::string> statements = {
      jsonPatch,
      printfColumns,
      dateColumns,
      hexColumns,
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
  };
  Limits limits;
  limits.timeout = 0.1;
  Limits next;
  next.timeout = 60;
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql.substr(0, 60));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(sql, {}, limits), "the query took longer than 0 seconds");
    // A guard far above the time-out and its half second of grace.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30);
    EXPECT_EQ(childProcesses(), std::vector<std::string>{});
    EXPECT_EQ(failure("SELECT 1", {}, next), "");
  }
}

// A stop asked for from another thread ends a statement that would never end
// by itself, whether it is asked before the statement starts, while its rows
// load or once they are loaded, and leaves no process behind.
TEST(SQLQuery, AStopEndsAStatementAtOnce) {
  enum class When : std::uint8_t { before, whileLoading, afterLoading };
  for (When when : {When::before, When::whileLoading, When::afterLoading}) {
    SCOPED_TRACE(static_cast<int>(when));
    SQLQuery::Stop stop;
    std::promise<void> loading;
    const std::vector<TableSource> tables = {{"t", {"v"}, [&](const SQLQuery::RowSink& sink) {
                                                if (when == When::whileLoading) stop.request();
                                                sink(std::vector<Value>{Value::integer(1)});
                                                if (when == When::afterLoading) loading.set_value();
                                              }}};
    if (when == When::before) stop.request();
    Limits limits;
    limits.timeout = noTimeOut;
    auto answer = std::async(std::launch::async, [&] {
      return failure(
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c, t", tables,
          limits, &stop);
    });
    if (when == When::afterLoading) {
      loading.get_future().wait();
      stop.request();
    }
    // A guard far above the moment it takes: without the stop the statement runs for good.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), "the query was stopped");
    EXPECT_EQ(childProcesses(), std::vector<std::string>{});
  }
}

// 'now' is one time for the whole statement, as in SQLite, in every date and
// time function and however many rows read it.
TEST(SQLQuery, NowIsOneTimeWithinAStatement) {
  const std::vector<std::string> calls = {
      "date('now')",      "time('now')",      "datetime('now')",
      "julianday('now')", "unixepoch('now')", "strftime('%Y-%m-%d %H:%M:%f', 'now')",
  };
  for (const std::string& call : calls) {
    const std::string sql =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 50000) "
        "SELECT count(DISTINCT " +
        call + "), sum(" + call + " <> " + call + ") FROM c";
    EXPECT_EQ(run(sql).rows.at(0), (std::vector<Value>{Value::integer(1), Value::integer(0)})) << call;
  }
}

// Long statements are refused before anything is built: SQLite's code
// generation is super-linear in long CASE expressions and never stops for an
// interrupt.
TEST(SQLQuery, StatementLengthIsCapped) {
  std::string sql = "SELECT 1";
  sql.resize(100 * 1024, ' ');
  EXPECT_EQ(run(sql).rows.size(), 1u);
  sql += ' ';
  EXPECT_EQ(failure(sql), "the statement is longer than 100 KB; write a shorter one");
}

// The time-out covers preparing: a watchdog interrupts SQLite's parser, which
// the progress handler never reaches. With the length cap and the memory
// budget for preparing lifted, a list of a million and a half values takes
// SQLite seconds to prepare.
TEST(SQLQuery, TheTimeOutStopsAPreparationToo) {
  std::string sql = "SELECT 1 IN (0";
  for (int i = 1; i < 1'500'000; ++i) sql += ", " + std::to_string(i);
  sql += ")";
  Limits limits;
  limits.statementBytes = 64 * 1024 * 1024;
  limits.prepareMemoryBytes = limits.memoryBytes;
  limits.timeout = 1;
  EXPECT_EQ(failure(sql, {}, limits), "the query took longer than 1 seconds");
}

const std::string tooComplexToPrepare =
    "the statement is too complex to prepare: it needed more than 16 MiB of memory; write a simpler one";

// Preparing has a memory budget of its own, far below what running may take:
// SQLite's code generation never stops for an interrupt and its time grows
// with its memory, so 1.7 KB of common table expressions, each reading the one
// before twice, held the caller for seconds until the cap for running stopped
// it. The longest statements an AI may send still fit.
TEST(SQLQuery, PreparingHasASmallMemoryBudget) {
  std::string doubling = "WITH a0 AS (SELECT 1 AS v)";
  for (int level = 1; level < 31; ++level) {
    const std::string below = "a" + std::to_string(level - 1);
    doubling += ", a" + std::to_string(level) + " AS (SELECT v FROM " + below + " UNION ALL SELECT v FROM " +
                below + ")";
  }
  doubling += " SELECT count(*) FROM a30";
  EXPECT_LT(doubling.size(), 1800u);
  EXPECT_EQ(failure(doubling), tooComplexToPrepare);

  Limits limits;
  limits.timeout = noTimeOut;
  std::string list = "SELECT 99 IN (0";
  for (int i = 1; list.size() < static_cast<std::size_t>(limits.statementBytes) - 10; ++i)
    list += "," + std::to_string(i);
  list += ")";
  std::string arms = "SELECT CASE 5";
  for (int i = 0; arms.size() < static_cast<std::size_t>(limits.statementBytes) - 10; ++i)
    arms += " WHEN " + std::to_string(i) + " THEN " + std::to_string(-i);
  arms += " END";
  for (const std::string& sql : {list, arms}) {
    const Result result = SQLQuery::run(sql, std::vector<TableSource>{}, limits);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], Value::integer(sql == list ? 1 : -5));
  }
}

// Long statements of the kinds an AI writes over a wide sheet prepare within
// that budget: many computed columns, many arms of a UNION ALL, windows, a
// wide common table expression read by many arms.
TEST(SQLQuery, LargeStatementsAnAIWritesStillPrepare) {
  Table wide{"Wide", {"_row"}, {}};
  for (int c = 0; c < 60; ++c) wide.columns.push_back("c" + std::to_string(c));
  for (int r = 0; r < 5; ++r) {
    std::vector<Value> row{Value::integer(r + 2)};
    for (int c = 0; c < 60; ++c) row.push_back(Value::integer(r * c));
    wide.rows.push_back(std::move(row));
  }
  const auto column = [](int i) { return "c" + std::to_string(i % 60); };
  std::string cases = "SELECT _row";
  for (int i = 0; i < 400; ++i) {
    cases += ", CASE WHEN " + column(i) + " > 10 THEN 'high' WHEN " + column(i + 1) + " BETWEEN 1 AND 10 THEN 'mid' " +
             "WHEN " + column(i + 2) + " IS NULL THEN 'none' ELSE upper(substr('low' || " + column(i + 3) +
             ", 1, 4)) END AS k" + std::to_string(i);
  }
  cases += " FROM Wide WHERE c1 >= 0 ORDER BY _row";
  std::string unions;
  for (int i = 0; i < 40; ++i) {
    if (i) unions += " UNION ALL ";
    unions += "SELECT '" + column(i) + "' AS name, sum(" + column(i) + ") AS total, avg(" + column(i) +
              ") AS mean, count(DISTINCT " + column(i + 1) + ") AS kinds FROM Wide WHERE " + column(i + 2) +
              " IS NOT NULL GROUP BY c0 HAVING count(*) > 0";
  }
  unions = "SELECT name, total FROM (" + unions + ") ORDER BY total DESC, name LIMIT 100";
  std::string windows = "WITH base AS (SELECT _row";
  for (int i = 0; i < 60; ++i) windows += ", " + column(i);
  windows += " FROM Wide) SELECT _row";
  for (int i = 0; i < 60; ++i) {
    windows += ", sum(" + column(i) + ") OVER (PARTITION BY c" + std::to_string(i % 3) + " ORDER BY _row ROWS " +
               "BETWEEN 2 PRECEDING AND CURRENT ROW), rank() OVER (ORDER BY " + column(i) + " DESC), lag(" +
               column(i) + ", 1, 0) OVER (ORDER BY _row)";
  }
  windows += " FROM base ORDER BY _row";
  std::string shared = "WITH classified AS (SELECT _row";
  for (int i = 0; i < 200; ++i) {
    shared += ", CASE WHEN " + column(i) + " > 10 THEN 'high' WHEN " + column(i + 1) + " BETWEEN 1 AND 10 THEN 'mid' " +
             "ELSE 'low' END AS k" + std::to_string(i);
  }
  shared += " FROM Wide)";
  // Each use of a common table expression is prepared anew.
  for (int i = 0; i < 20; ++i) {
    shared += (i ? " UNION ALL " : " ") + std::string("SELECT 'k") + std::to_string(i) + "', k" + std::to_string(i) +
              ", count(*) FROM classified GROUP BY k" + std::to_string(i);
  }
  for (const std::string* sql : {&cases, &unions, &windows, &shared}) {
    EXPECT_LT(sql->size(), static_cast<std::size_t>(Limits{}.statementBytes));
    EXPECT_EQ(failure(*sql, {wide}), "") << sql->substr(0, 60);
  }
}

TEST(SQLQuery, MemoryAndAnswerSizeAreCapped) {
  Limits limits;
  limits.memoryBytes = 16 * 1024 * 1024;
  // Only the caps may stop these queries, however slow the machine.
  limits.timeout = std::numeric_limits<double>::infinity();
  // Sorting keeps every row in memory (temporary storage is in memory, never on disk).
  EXPECT_EQ(failure("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000) "
                    "SELECT x, randomblob(1000) FROM c ORDER BY x DESC",
                    {}, limits),
            "the query needed more than 16 MiB of memory");
  // Preparing is bounded too: each level of these common table expressions
  // doubles the work and the memory of SQLite's code generation, which never
  // looks at the interrupt flag (40 levels, 2 KB, ran for ever and took every
  // byte of the machine).
  std::string doubling = "WITH a0 AS (SELECT 1 AS v)";
  for (int level = 1; level < 17; ++level) {
    const std::string below = "a" + std::to_string(level - 1);
    doubling += ", a" + std::to_string(level) + " AS (SELECT v FROM " + below + " UNION ALL SELECT v FROM " +
                below + ")";
  }
  EXPECT_EQ(failure(doubling + " SELECT v FROM a16 LIMIT 1", {}, limits), tooComplexToPrepare);
  limits.resultBytes = 4 * 1024 * 1024;
  EXPECT_EQ(failure("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 10) "
                    "SELECT printf('%.*c', 1000000, 'x') FROM c",
                    {}, limits),
            "the result is larger than 4 MiB; select fewer rows or shorter values");
}

TEST(SQLQuery, OnlyTablesTheStatementReadsAreLoaded) {
  const std::vector<Table> tables = {numbers("a", 3), numbers("b", 4)};
  struct Case {
    const char* sql;
    int loads;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {"SELECT n FROM a", 1, 3},
      {"SELECT count(*) FROM b", 1, 1},
      {"SELECT * FROM a JOIN b USING (n)", 2, 3},
      {"WITH x AS (SELECT n FROM b) SELECT * FROM x WHERE n > 0", 1, 3},
      {"SELECT (SELECT max(n) FROM b)", 1, 1},
      {"SELECT 1 FROM b", 1, 4},
      {"SELECT rowid FROM b", 1, 4},
      {"SELECT EXISTS (SELECT 1 FROM a WHERE rowid > 2)", 1, 1},
      {"SELECT * FROM a UNION ALL SELECT * FROM b", 2, 7},
      {"SELECT n FROM A", 1, 3},
      // SQLite takes a name in single quotes where only a table can stand.
      {"SELECT n FROM 'a'", 1, 3},
      {"SELECT n FROM main.b WHERE n IN (SELECT n FROM a)", 2, 3},
      // Reading the schema sees every table, named or not.
      {"SELECT name FROM sqlite_schema ORDER BY name", 0, 2},
      {"SELECT name FROM sqlite_master UNION ALL SELECT n FROM a", 1, 5},
      {"SELECT 1", 0, 1},
  };
  for (const Case& c : cases) {
    int loads = 0;
    const std::vector<TableSource> sources = sourcesOf(tables, &loads);
    const Result result = SQLQuery::run(c.sql, sources);
    EXPECT_EQ(loads, c.loads) << c.sql;
    EXPECT_EQ(result.rows.size(), c.rows) << c.sql;
  }
  EXPECT_EQ(SQLQuery::run("SELECT max(n) FROM b", sourcesOf(tables)).rows[0][0], Value::real(3));
  // The schema lists the tables in their order.
  const std::vector<Table> many = {numbers("e", 1), numbers("d", 1), numbers("c", 1),
                                   numbers("b", 1), numbers("a", 1), numbers("f", 1)};
  EXPECT_EQ(SQLQuery::run("SELECT group_concat(name) FROM sqlite_master", sourcesOf(many)).rows[0][0],
            Value::text("e,d,c,b,a,f"));
  int loads = 0;
  EXPECT_EQ(failure("DELETE FROM a", sourcesOf(tables, &loads)), "only SELECT queries are allowed");
  EXPECT_EQ(loads, 0);
}

TEST(SQLQuery, TablesSQLiteCannotHoldAreLeftOutAndNamedWhenNeeded) {
  Table wide{"Wide", {"_row"}, {}};
  for (int i = 0; i < 2000; ++i) wide.columns.push_back("c" + std::to_string(i));
  const std::vector<Table> tables = {numbers("Sales_2", 2), numbers("ok", 2), numbers("sales_2", 3), wide,
                                     Table{"Odd", {"_row", std::string("a\0b", 3)}, {}}};
  EXPECT_EQ(run("SELECT count(*) FROM ok", tables).rows[0][0], Value::integer(2));
  EXPECT_EQ(
      failure("SELECT * FROM SALES_2", tables),
      "no such table: SALES_2 (the tables \"Sales_2\", \"sales_2\" have names that differ only in letter "
      "case, so it was left out)");
  EXPECT_EQ(failure("SELECT * FROM main.wide", tables),
            "no such table: main.wide (the table \"Wide\" has 2001 columns, more than the 2000 SQLite "
            "allows, so it "
            "was left out)");
  EXPECT_TRUE(
      failure("SELECT * FROM Odd", tables)
          .starts_with("no such table: Odd (the table \"Odd\" could not be created: unrecognized token"));
  EXPECT_EQ(failure("SELECT * FROM nowhere", tables), "no such table: nowhere");
}

TEST(SQLQuery, QuotedIdentifiers) {
  EXPECT_EQ(SQLQuery::quoted("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(SQLQuery::quoted(""), "\"\"");
  const Table table{
      "x\"; DROP TABLE t; --", {"_row", "it's \"quoted\""}, {{Value::integer(2), Value::text("v")}}};
  EXPECT_EQ(run("SELECT \"it's \"\"quoted\"\"\" FROM \"x\"\"; DROP TABLE t; --\"", {table}).rows[0][0],
            Value::text("v"));
}

}  // namespace
}  // namespace tavlo::SQLQueryTests
