#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "core/tables/SQLQuery.h"
#include "core/tables/SQLTextFunctions.h"

namespace tavlo {
namespace {

using SQLQuery::Value;

// What SQLite's own function gives, in a plain connection, as the query reports it.
Value builtin(const std::string& expression) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT " + expression).c_str(), -1, &statement, nullptr), SQLITE_OK)
      << expression;
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW) << expression;
  Value value;
  switch (sqlite3_column_type(statement, 0)) {
    case SQLITE_INTEGER:
      value = Value::integer(sqlite3_column_int64(statement, 0));
      break;
    case SQLITE_TEXT:
      value = Value::text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))));
      break;
    case SQLITE_NULL:
      break;
    default:
      ADD_FAILURE() << "unexpected type for " << expression;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

Value ours(const std::string& expression) {
  return SQLQuery::run("SELECT " + expression, std::vector<SQLQuery::TableSource>{}).rows.at(0).at(0);
}

TEST(SQLTextFunctions, GiveWhatSQLitesOwnGive) {
  const std::vector<std::string> expressions = {
      "instr('hello', 'l')",
      "instr('hello', 'z')",
      "instr('hello', '')",
      "instr('', '')",
      "instr('', 'a')",
      "instr(NULL, 'a')",
      "instr('a', NULL)",
      "instr('h\u00e9llo w\u00f6rld', 'w')",
      "instr('\u00e9\u00e9\u00e9x', 'x')",
      "instr(12345, 34)",
      "instr(1.5, '.')",
      "instr(x'00616263', x'6263')",
      "instr(x'00616263', 'bc')",
      "instr('abc', x'63')",
      "instr(x'c3a9c3a9', x'a9')",
      "instr('aaab', 'aab')",
      "replace('banana', 'an', 'AN')",
      "replace('banana', 'a', '')",
      "replace('banana', '', 'x')",
      "replace('banana', 'na', 'nana')",
      "replace('aaa', 'aa', 'b')",
      "replace(NULL, 'a', 'b')",
      "replace('a', NULL, 'b')",
      "replace('a', 'a', NULL)",
      "replace('a', '', NULL)",
      "replace(123.5, '.', ',')",
      "replace(x'616263', 'b', 'B')",
      "replace('x', 'xyz', 'q')",
      "replace('\u00e9t\u00e9', '\u00e9', 'e')",
      "replace('abc', char(0) || 'b', 'z')",
      "trim('  a b  ')",
      "ltrim('  a  ')",
      "rtrim('  a  ')",
      "trim('xxaxx', 'x')",
      "trim('xyaxy', 'yx')",
      "ltrim('\u00e9\u00e9a\u00e9', '\u00e9')",
      "rtrim('a\u00e9\u00e8', '\u00e8\u00e9')",
      "trim('abc', '')",
      "trim(NULL)",
      "trim('a', NULL)",
      "trim(12300, '0')",
      "trim(x'2061', ' ')",
      "trim('   ')",
      "rtrim('abcabc', 'cb')",
  };
  for (const std::string& expression : expressions)
    EXPECT_EQ(ours(expression), builtin(expression)) << expression;
}

TEST(SQLTextFunctions, LongWorkStopsAtTheTimeOut) {
  SQLQuery::Limits limits;
  limits.timeout = 0.3;
  const std::string a = "printf('%.*c', 2000000, 'a')";
  const std::string half = "printf('%.*c', 1000000, 'a')";
  const std::vector<std::string> queries = {
      "SELECT instr(" + a + ", " + half + " || 'b')",
      "SELECT replace(" + a + ", " + half + " || 'b', '')",
      "SELECT trim(" + half + ", printf('%.*c', 1000000, 'b') || 'a')",
      "SELECT rtrim(" + half + ", printf('%.*c', 1000000, 'b') || 'a')",
  };
  for (const std::string& sql : queries) {
    const auto start = std::chrono::steady_clock::now();
    try {
      SQLQuery::run(sql, std::vector<SQLQuery::TableSource>{}, limits);
      ADD_FAILURE() << "no time-out: " << sql.substr(0, 30);
    } catch (const SQLQuery::QueryError& error) {
      EXPECT_EQ(error.message, "the query took longer than 0 seconds") << sql.substr(0, 30);
    }
    // SQLite's own functions take half a minute and more here; a loaded machine may be slow.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10)
        << sql.substr(0, 30);
  }
}

}  // namespace
}  // namespace tavlo
