/*
 * Checks the instr, replace, trim, like and glob that SQLQuery runs against SQLite's own. Each
 * expression is evaluated twice: once by builtin in a fresh in-memory connection, and once by ours
 * through SQLQuery::run with no tables. The two Values must then be equal. Fixed cases cover
 * NULLs, empty arguments, blobs, numbers and multibyte text, and a seeded random run builds LIKE
 * and GLOB pairs. A last test gives each function long work and expects the time-out to end it
 * within seconds.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <random>
#include <string>

#include "core/tables/SQLQuery.h"
#include "core/tables/SQLTextFunctions.h"

namespace tavlo::SQLTextFunctionsTests {
namespace {

using SQLQuery::Value;

// What SQLite's own function gives, in a plain connection, as the query reports it.
Value builtin(const std::string& expression) {
  sqlite3* db = nullptr;
  // Each call opens and closes its own connection, so no state carries over from one expression to
  // the next.
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT " + expression).c_str(), -1, &statement, nullptr), SQLITE_OK)
      << expression;
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW) << expression;
  Value value;
  // Only the result types these expressions yield are mapped. A REAL or BLOB falls to the default
  // and fails the test, and a NULL leaves value default-constructed, which ours must then match.
  switch (sqlite3_column_type(statement, 0)) {
    case SQLITE_INTEGER:
      value = Value::integer(sqlite3_column_int64(statement, 0));
      break;
    case SQLITE_TEXT:
      // sqlite3_column_bytes is read after sqlite3_column_text, so the length is that of the UTF-8
      // text. Passing that length keeps any NUL bytes the result holds.
      value = Value::text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))));
      break;
    case SQLITE_NULL:
      break;
    default:
      ADD_FAILURE() << "unexpected type for " << expression;
  }
  // The statement is finalized before the connection closes, since sqlite3_close refuses to close
  // while a statement is still open.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// Only the time-out test may run into the time-out, however slow the machine.
Value ours(const std::string& expression) {
  SQLQuery::Limits limits;
  limits.timeout = std::numeric_limits<double>::infinity();
  // The expression runs alone over an empty table list, and .at() throws rather than reads past
  // the end if no row comes back.
  return SQLQuery::run("SELECT " + expression, std::vector<SQLQuery::TableSource>{}, limits).rows.at(0).at(0);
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
      "'Hello' LIKE 'h%O'",
      "'\u00c9t\u00e9' LIKE '\u00e9%'",
      "'a_b' LIKE 'a!_b' ESCAPE '!'",
      "'a%b' LIKE 'a%%b' ESCAPE '%'",
      "'ab' LIKE 'a' || char(0) || 'x'",
      "NULL LIKE 'a'",
      "'a' LIKE NULL",
      "like('a', 'a', NULL)",
      "x'6162' LIKE 'ab'",
      "1.5 LIKE '1._'",
      "'abc' GLOB 'a[a-c]?'",
      "'a]' GLOB 'a[]]'",
      "'b' GLOB '[^a-c]'",
      "'Abc' GLOB 'a*'",
      "'x' GLOB '*[x'",
  };
  // The message names the expression because the loop reports every mismatch, not only the first.
  for (const std::string& expression : expressions)
    EXPECT_EQ(ours(expression), builtin(expression)) << expression;
}

// Texts of a few characters drawn from the pattern characters, letters in both
// cases and bytes that are not valid UTF-8; each pattern is made from its text
// (characters kept, changed in case, made wildcards or sets) so that many match.
TEST(SQLTextFunctions, PatternsMatchAsSQLitesOwnOnRandomInput) {
  const std::vector<std::string> pieces = {"a", "A", "b", "%", "_",        "*",        "?",    "[",
                                           "]", "^", "-", "!", "\xc3\xa9", "\xc3\x89", "\xff", "\xc3"};
  // The fixed seed makes every run build the same 4000 cases, so a failure repeats.
  std::mt19937 random(19);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Texts go in as hex blobs cast to TEXT, so invalid UTF-8 and quote characters reach the
  // function byte for byte, with no SQL quoting.
  auto literal = [](const std::string& bytes) {
    std::string hex = "CAST(x'";
    for (unsigned char c : bytes) hex += fmt::format("{:02x}", c);
    return hex + "' AS TEXT)";
  };
  for (int i = 0; i < 4000; ++i) {
    // Odd iterations test GLOB and even ones LIKE, 2000 cases each.
    const bool glob = i % 2 == 1;
    std::string text, pattern;
    // pick(7) gives 0 to 6 pieces, so empty texts and patterns are tested too.
    for (std::size_t n = pick(7); n > 0; --n) {
      const std::string& piece = pieces[pick(pieces.size())];
      text += piece;
      // Of nine choices, 0 and 1 give wildcards, 2 swaps the case of a and A (a match for LIKE,
      // not for GLOB), and 3 to 5 give sets. Choice 6 gives a random piece that may not match, and
      // 7 and 8 keep the piece as it is.
      switch (pick(9)) {
        case 0:
          pattern += glob ? "?" : "_";
          break;
        case 1:
          pattern += glob ? "*" : "%";
          break;
        case 2:
          pattern += piece == "a" ? "A" : piece == "A" ? "a" : piece;
          break;
        case 3:
          pattern += "[" + piece + "]";
          break;
        case 4:
          pattern += "[^" + piece + "]";
          break;
        case 5:
          pattern += "[" + pieces[pick(pieces.size())] + "-" + pieces[pick(pieces.size())] + "]";
          break;
        case 6:
          pattern += pieces[pick(pieces.size())];
          break;
        default:
          pattern += piece;
      }
    }
    std::string expression = literal(text) + (glob ? " GLOB " : " LIKE ") + literal(pattern);
    // i % 6 == 2 picks i = 2, 8, 14 and so on, all even, so only LIKE gets an ESCAPE. pick(12)
    // draws from the first twelve pieces, which are all ASCII.
    if (i % 6 == 2) expression += " ESCAPE " + literal(pieces[pick(12)]);
    EXPECT_EQ(ours(expression), builtin(expression)) << expression;
  }
}

TEST(SQLTextFunctions, LongWorkStopsAtTheTimeOut) {
  SQLQuery::Limits limits;
  // 0.3 s appears as 0 seconds in the message checked below.
  limits.timeout = 0.3;
  const std::string a = "printf('%.*c', 2000000, 'a')";
  const std::string half = "printf('%.*c', 1000000, 'a')";
  // Each needle almost matches at every position of the long text. For example, instr looks for a
  // million a's followed by b in two million a's, about 10^6 positions times 10^6 comparisons.
  const std::vector<std::string> queries = {
      "SELECT instr(" + a + ", " + half + " || 'b')",
      "SELECT replace(" + a + ", " + half + " || 'b', '')",
      "SELECT trim(" + half + ", printf('%.*c', 1000000, 'b') || 'a')",
      "SELECT rtrim(" + half + ", printf('%.*c', 1000000, 'b') || 'a')",
      // A long literal after a wildcard is tried at every position of the text.
      "SELECT " + a + " LIKE '%' || printf('%.*c', 2000, 'a') || 'b'",
      "SELECT " + a + " NOT GLOB '*' || printf('%.*c', 2000, 'a') || 'b'",
      "SELECT like('%' || printf('%.*c', 2000, 'a') || 'b', " + a + ", '!')",
  };
  for (const std::string& sql : queries) {
    const auto start = std::chrono::steady_clock::now();
    try {
      SQLQuery::run(sql, std::vector<SQLQuery::TableSource>{}, limits);
      // Reaching this line means the query finished without its time-out.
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
}  // namespace tavlo::SQLTextFunctionsTests
