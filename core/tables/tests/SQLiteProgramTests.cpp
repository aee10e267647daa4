// Answers checked against the sqlite3 program, run on the CSV text that the
// AI tools export for the same table: a second route to each answer that
// shares none of the loading code.

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TableFixtures.h"
#include "TavloFiles/CSVWriter.h"
#include "core/tables/QueryTables.h"

namespace tavlo::SQLiteProgramTests {
namespace {

using SQLQuery::Value;

// 60 rows under the header Region, Amount, Qty, Day; some cells left empty.
Sheet sheet() {
  // Fixed formulas vary every column. Region is left empty where i % 11 == 5 (i = 5, 16, 27, 38,
  // 49), and "north's" tests quote doubling. Amount is empty where i % 13 == 7; for example, i = 3
  // gives 111 - 50 and so "61.35", and i = 0 gives "-50.05". Qty runs from 0 to 6, and Day takes
  // nine date-styled values.
  Sheet sheet(1, "Sales");
  putRow(sheet, "A1", {text("Region"), text("Amount"), text("Qty"), text("Day")});
  const char* regions[] = {"North", "South", "East", "West", "north's"};
  for (int i = 0; i < 60; ++i) {
    const int row = i + 1;
    if (i % 11 != 5) sheet.cells.set(row, 0, text(regions[i % 5]));
    const std::string amount = std::to_string((i * 37) % 200 - 50) + "." + std::to_string(i % 10) + "5";
    if (i % 13 != 7) sheet.cells.set(row, 1, number(amount.c_str()));
    sheet.cells.set(row, 2, number(std::to_string(i % 7).c_str()));
    sheet.cells.set(row, 3, number(std::to_string(45300 + i % 9).c_str(), dateStyle));
  }
  return sheet;
}

// rows holds the parsed lines of the program's standard output; errors holds its standard error
// text.
struct Program {
  std::vector<std::vector<Value>> rows;
  std::string errors;
};

// One field of the sqlite3 program's quote mode: NULL, 'text' or a number.
Value parseField(std::string_view& line) {
  if (line.starts_with('\'')) {
    std::string text;
    std::size_t i = 1;
    for (; i < line.size(); ++i) {
      if (line[i] == '\'') {
        // A doubled quote inside quoted text stands for one quote, so 'north''s' is read as
        // north's; a single quote ends the field.
        if (i + 1 < line.size() && line[i + 1] == '\'') {
          text += '\'';
          ++i;
          continue;
        }
        break;
      }
      text += line[i];
    }
    // Removes the text through the closing quote; min keeps an unterminated field from removing
    // past the end.
    line.remove_prefix(std::min(line.size(), i + 1));
    return Value::text(text);
  }
  const std::string_view field = line.substr(0, line.find(','));
  line.remove_prefix(field.size());
  if (field == "NULL") return Value::null();
  // A field with no '.', 'e' or 'E' is read as an integer, so "60" is an integer and "61.35" is a
  // real; if from_chars fails, the value stays 0.
  if (field.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t n = 0;
    std::from_chars(field.data(), field.data() + field.size(), n);
    return Value::integer(n);
  }
  double d = 0;
  std::from_chars(field.data(), field.data() + field.size(), d);
  return Value::real(d);
}

class SQLiteProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-sqlite3-XXXXXX").string();
    // mkdtemp fills in the trailing X's of the pattern in place, which is why it is given
    // pattern's own buffer.
    folder_ = ::mkdtemp(pattern.data());
    book_ = workbookOf({sheet()});
    const Sheet& s = book_.sheet(0);
    std::ofstream(folder_ / "sales.csv")
        << CSVWriter::analysisData(s, *s.contentRange(), *book_.styles, book_.dateSystem);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The sqlite3 program's answer: the CSV imported into typed columns (empty
  // fields made NULL), "_row" added from the import order.
  Program program(const std::string& query) {
    // The header line is skipped on import, and empty Region and Amount fields become NULL. The
    // view numbers the first imported row as _row 2, one past its header. Quote mode gives the
    // output that parseField reads.
    std::ofstream(folder_ / "script.sql")
        << "CREATE TABLE raw(Region TEXT, Amount REAL, Qty REAL, Day TEXT);\n"
        << ".import --csv --skip 1 '" << (folder_ / "sales.csv").string() << "' raw\n"
        << "UPDATE raw SET Region = NULLIF(Region, ''), Amount = NULLIF(Amount, '');\n"
        << "CREATE VIEW Sales AS SELECT rowid + 1 AS _row, * FROM raw;\n"
        << ".mode quote\n"
        << query << ";\n";
    // -bail stops at the first error, and stderr goes to err.txt so that the test can require it
    // to be empty.
    const std::string command = "sqlite3 -batch -bail :memory: < '" + (folder_ / "script.sql").string() +
                                "' > '" + (folder_ / "out.txt").string() + "' 2> '" +
                                (folder_ / "err.txt").string() + "'";
    // EXPECT rather than ASSERT, so that the output is still read and compared on failure.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Program answer;
    std::ifstream out(folder_ / "out.txt");
    for (std::string line; std::getline(out, line);) {
      std::string_view rest = line;
      std::vector<Value>& row = answer.rows.emplace_back();
      while (true) {
        row.push_back(parseField(rest));
        // After each field, rest is either empty (end of row) or starts with the separating comma;
        // commas inside quoted text were consumed with the field.
        if (rest.empty()) break;
        rest.remove_prefix(1);  // the comma
      }
    }
    std::stringstream errors;
    errors << std::ifstream(folder_ / "err.txt").rdbuf();
    answer.errors = errors.str();
    return answer;
  }

  std::filesystem::path folder_;
  Workbook book_ = workbookOf({});
};

bool same(const Value& a, const Value& b) {
  // Kinds must match, so integer 3 differs from real 3.0. Reals match within 1e-12 times max(1,
  // |x|), for example within 1e-12 when x is 0.5.
  if (a.kind() != b.kind()) return false;
  if (a.kind() != Value::Kind::real) return a == b;
  const double x = std::get<double>(a.payload), y = std::get<double>(b.payload);
  return std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(x));
}

TEST_F(SQLiteProgram, AnswersAgree) {
  const std::vector<std::string> queries = {
      "SELECT Region, sum(Amount), count(*), count(Amount) FROM Sales GROUP BY Region ORDER BY Region",
      "SELECT _row, Region, Amount FROM Sales WHERE Amount > 60 ORDER BY Amount DESC, _row",
      "SELECT Day, avg(Qty), max(Amount), min(Amount) FROM Sales GROUP BY Day ORDER BY Day",
      "SELECT typeof(_row), typeof(Amount), typeof(Qty), typeof(Day), typeof(Region) FROM Sales WHERE _row = "
      "2",
      "SELECT Region, Amount FROM Sales WHERE Region LIKE 'n%' AND Amount IS NOT NULL ORDER BY _row",
      "SELECT count(*) FROM Sales WHERE Region IS NULL OR Amount IS NULL",
      "SELECT Region, total(Qty * Amount) AS weighted FROM Sales GROUP BY 1 HAVING count(*) > 10 ORDER BY 2",
  };
  const auto tables = QueryTables::sources(book_, {});
  for (const std::string& query : queries) {
    const SQLQuery::Result ours = SQLQuery::run(query, tables);
    const Program theirs = program(query);
    EXPECT_EQ(theirs.errors, "") << query;
    // Guards against two empty answers agreeing while proving nothing.
    ASSERT_FALSE(ours.rows.empty()) << query;
    ASSERT_EQ(ours.rows.size(), theirs.rows.size()) << query;
    for (std::size_t r = 0; r < ours.rows.size(); ++r) {
      ASSERT_EQ(ours.rows[r].size(), theirs.rows[r].size()) << query;
      for (std::size_t c = 0; c < ours.rows[r].size(); ++c) {
        EXPECT_TRUE(same(ours.rows[r][c], theirs.rows[r][c])) << query << " row " << r << " column " << c;
      }
    }
  }
}

}  // namespace
}  // namespace tavlo::SQLiteProgramTests
