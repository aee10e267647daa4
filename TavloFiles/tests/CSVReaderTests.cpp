/*
 * Checks CSVReader, which turns a CSV file's bytes into a workbook of one sheet plus the CSVFormat
 * it found. The format holds the encoding (chosen by a byte-order mark, or by falling back from
 * UTF-8 to GB 18030), the delimiter most sampled lines agree on, the first line break and whether
 * the text ends with one. Each field is typed as a number, percent, boolean, date or text, with a
 * style index into importStyles. The static pieces detectDelimiter, rows and cellFor are also
 * tested alone. With a cell limit, read returns an empty result once the count passes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TavloFiles/CSVReader.h"
#include "TavloFiles/tests/TemporaryFolder.h"
#include "core/model/DecimalMath.h"

namespace tavlo::CSVReaderTests {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// at(0) throws rather than reading past an empty sheet list.
const Sheet& onlySheet(const CSVDocument& document) {
  return document.workbook.sheets->at(0);
}

// Dereferences the parse result unchecked, so it is only given valid literals.
Decimal number(std::string_view text) {
  return *DecimalMath::parse(text);
}

TEST(CSVReaderTests, EmptyFileIsAnEmptySheetInTheStandardLayoutWithoutMark) {
  const CSVDocument document = CSVReader::read("", "Prices");
  EXPECT_EQ(onlySheet(document).name, "Prices");
  EXPECT_EQ(onlySheet(document).id, 1);
  EXPECT_TRUE(onlySheet(document).cells.isEmpty());
  EXPECT_EQ(document.workbook.nextSheetID, 2);
  // The default format: UTF-8, no mark, comma, CRLF, and a final line break.
  EXPECT_EQ(document.format, (CSVFormat{TextEncoding::utf8, false, U',', "\r\n", true}));
  // An empty name gives the sheet the name Sheet1.
  EXPECT_EQ(CSVReader::read("", "").workbook.sheets->at(0).name, "Sheet1");
}

TEST(CSVReaderTests, ByteOrderMarksChooseTheEncodingAndAreNotPartOfTheText) {
  const CSVDocument utf8 = CSVReader::read(
      "\xEF\xBB\xBF"
      "a,b\r\nc,d\r\n",
      "s");
  EXPECT_EQ(utf8.format, (CSVFormat{TextEncoding::utf8, true, U',', "\r\n", true}));
  EXPECT_EQ(*onlySheet(utf8).cells.find(0, 0)->value.asText(), "a");

  // The length of 10 keeps the zero bytes: a two-byte mark plus four UTF-16 units.
  const std::string le(
      "\xFF\xFE"
      "a\0;\0b\0\n\0",
      10);
  const CSVDocument utf16 = CSVReader::read(le, "s");
  // The delimiter and the line break are found in the decoded text, and the mark is not part of
  // the first field.
  EXPECT_EQ(utf16.format, (CSVFormat{TextEncoding::utf16LittleEndian, true, U';', "\n", true}));
  EXPECT_EQ(*onlySheet(utf16).cells.find(0, 1)->value.asText(), "b");

  // Four bytes: the big-endian mark plus one unit.
  const std::string be("\xFE\xFF\0x", 4);
  EXPECT_EQ(CSVReader::read(be, "s").format.encoding, TextEncoding::utf16BigEndian);
}

TEST(CSVReaderTests, BytesThatAreNotUTF8ButGB18030AreReadAsGB18030) {
  // "名称,数量" in GB 18030.
  const CSVDocument document = CSVReader::read("\xC3\xFB\xB3\xC6,\xCA\xFD\xC1\xBF", "s");
  EXPECT_EQ(document.format.encoding, TextEncoding::gb18030);
  EXPECT_FALSE(document.format.hasByteOrderMark);
  EXPECT_EQ(*onlySheet(document).cells.find(0, 0)->value.asText(), "名称");
  EXPECT_EQ(*onlySheet(document).cells.find(0, 1)->value.asText(), "数量");
}

TEST(CSVReaderTests, UndecodableBytesAreAnErrorAndAMarkAllowsNoFallback) {
  // 0x80 alone is neither UTF-8 nor GB 18030; 0xFF ends no GB 18030 sequence.
  EXPECT_THROW(CSVReader::read("a,\x80", "s"), CSVError);
  EXPECT_THROW(CSVReader::read("\xFF", "s"), CSVError);
  // Valid GB 18030 after a UTF-8 mark is still an error, and so is an odd UTF-16 length.
  EXPECT_THROW(CSVReader::read("\xEF\xBB\xBF\xC3\xFB", "s"), CSVError);
  EXPECT_THROW(CSVReader::read(std::string("\xFF\xFE"
                                           "a\0b",
                                           5),
                               "s"),
               CSVError);
  // The thrown error is the one for unreadable text, not another kind.
  try {
    CSVReader::read("\x80", "s");
  } catch (const CSVError& error) {
    EXPECT_EQ(error, CSVError::unreadableText());
  }
}

TEST(CSVReaderTests, DelimiterIsTheOneMostLinesAgreeOn) {
  struct Case {
    std::string text;
    char32_t delimiter;
  };
  std::string tenLines;
  // Each line has three commas and two semicolons, but both give each of the ten lines the same
  // field count.
  for (int i = 0; i < 10; ++i) tenLines += "a,b,c;d;e,f\n";
  // The 49 tab lines outweigh the single pipe line in the 50-line sample; the 60 pipe lines after
  // it are never seen.
  std::string manyTabLines = "a|b|c\n";  // only the first 50 lines are sampled
  for (int i = 0; i < 49; ++i) manyTabLines += "x\ty\n";
  for (int i = 0; i < 60; ++i) manyTabLines += "p|q|r|s\n";
  // Commas inside quotes do not count. With no delimiter found, comma is the default.
  const Case cases[] = {
      {"a;b;c", U';'},
      {tenLines, U','},  // comma and semicolon tie at 10: the earlier wins
      {"\"a,b\";c\n\"d,e\";f\n", U';'},
      {"a\tb\tc\n1\t2\t3\n", U'\t'},
      {"a|b\nc|d\ne,f\n", U'|'},
      {"plain\ntext\n", U','},
      {manyTabLines, U'\t'},
  };
  for (const Case& c : cases) EXPECT_EQ(CSVReader::detectDelimiter(c.text), c.delimiter) << c.text;
}

TEST(CSVReaderTests, RowsFollowTheQuotingRules) {
  struct Case {
    std::string text;
    Rows rows;
  };
  // Empty lines give a row of one empty field. Doubled quotes inside quotes give one quote. An
  // unclosed quote runs to the end. Text after a closing quote is added to the field, and a quote
  // inside an unquoted field is kept as is. CR, LF and CRLF each end a row, and a final break adds
  // no row. A lone empty quoted field gives no row, as empty input does.
  const Case cases[] = {
      {"a,b\n\nc,d\n", {{"a", "b"}, {""}, {"c", "d"}}},
      {"a,\"line1\nline2\",b", {{"a", "line1\nline2", "b"}}},
      {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
      {"\"unclosed,field\r\nmore", {{"unclosed,field\r\nmore"}}},
      {"\"ab\"x,y", {{"abx", "y"}}},
      {"ab\"c\",d", {{"ab\"c\"", "d"}}},
      {"\"\"\"q\",", {{"\"q", ""}}},
      {"a,\r\n,b\r", {{"a", ""}, {"", "b"}}},
      {"x\ry", {{"x"}, {"y"}}},
      {"\"a\"", {{"a"}}},
      {"\"\"", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CSVReader::rows(c.text, U','), c.rows) << c.text;
  // The delimiter is a code point, so a multi-byte character works.
  EXPECT_EQ(CSVReader::rows("a→b→\"c→d\"", U'→'), (Rows{{"a", "b", "c→d"}}));
}

TEST(CSVReaderTests, LineEndingIsTheFirstBreakEvenInsideQuotes) {
  // The first break is the LF inside the quotes, so the line ending is "\n" although the rows end
  // in CRLF.
  const CSVDocument document = CSVReader::read("a,\"line1\nline2\",b\r\nc\r\n", "s");
  EXPECT_EQ(document.format.lineEnding, "\n");
  EXPECT_TRUE(document.format.endsWithLineBreak);
  EXPECT_EQ(*onlySheet(document).cells.find(0, 1)->value.asText(), "line1\nline2");
  // A text that ends without a break says so, so writing it back adds none.
  const CSVDocument crOnly = CSVReader::read("a\rb", "s");
  EXPECT_EQ(crOnly.format.lineEnding, "\r");
  EXPECT_FALSE(crOnly.format.endsWithLineBreak);
}

TEST(CSVReaderTests, FieldsBecomeTypedCells) {
  struct Case {
    std::string field;
    CellValue value;
    int style;
  };
  // Numbers keep at most 15 significant digits. Leading zeros do not count, and neither do an
  // integer's trailing ones, so 1125899906842620 is a number while 1125899906842624 is text. A
  // fraction digit past the 15th makes text, even ".0". Percent is style 3 when whole and style 4
  // with decimals. Dates are style 1, and date-times style 2, as serials in the 1900 system:
  // 2024-01-05 is 45296, and 10:30:90 carries to 10:31:30, which is 37890/86400 ≈ 0.4385 of a day.
  // Seconds that are not digits are dropped. Booleans ignore case and Unicode spaces. Only ASCII
  // digits count.
  const Case cases[] = {
      {" 42 ", CellValue::number(42), 0},
      {"1e3", CellValue::number(1000), 0},
      {"-0.25", CellValue::number(number("-0.25")), 0},
      {"0", CellValue::number(0), 0},
      {"123456789012345", CellValue::number(number("123456789012345")), 0},
      {"1234567890123456", CellValue::text("1234567890123456"), 0},
      // Leading zeros are not significant: the writer's 1/3 reads back as a number.
      {"0.333333333333333", CellValue::number(number("0.333333333333333")), 0},
      {"-0.000123456789012345", CellValue::number(number("-0.000123456789012345")), 0},
      {"0.1234567890123456", CellValue::text("0.1234567890123456"), 0},
      // Nor are an integer's trailing zeros: 1e15 and 1e20 written in full are numbers.
      {"1000000000000000", CellValue::number(number("1e15")), 0},
      {"-100000000000000000000", CellValue::number(number("-1e20")), 0},
      {"1125899906842620", CellValue::number(number("1125899906842620")), 0},
      {"100000000000000000%", CellValue::number(number("1e15")), 3},
      {"1125899906842624", CellValue::text("1125899906842624"), 0},
      {"1000000000000000.5", CellValue::text("1000000000000000.5"), 0},
      {"1000000000000000.0", CellValue::text("1000000000000000.0"), 0},
      {"007", CellValue::text("007"), 0},
      {"00", CellValue::text("00"), 0},
      {"12.5%", CellValue::number(number("0.125")), 4},
      {"50%", CellValue::number(number("0.5")), 3},
      {"0%", CellValue::number(0), 3},
      {"50 %", CellValue::text("50 %"), 0},
      {"true", CellValue::boolean(true), 0},
      {"\u3000False\t", CellValue::boolean(false), 0},
      {"yes", CellValue::text("yes"), 0},
      {"fal\u017Fe", CellValue::boolean(false), 0},  // a long s upper-cases to S
      {"xtrue", CellValue::text("xtrue"), 0},
      {"2024-01-05", CellValue::number(45296), 1},
      {"2024/1/5", CellValue::number(45296), 1},
      {"/2024/1/5", CellValue::number(45296), 1},
      {"-2024--1-5", CellValue::number(45296), 1},
      {"2024-01-05 10:30:90", CellValue::number(number("45296.438541666666666666666666666666667")), 2},
      {"2024-01-05 12:00", CellValue::number(number("45296.5")), 2},
      {"2024-01-05 10:30:xx", CellValue::number(number("45296.4375")), 2},
      {"1900-03-01", CellValue::number(61), 1},
      {"05/03/2024", CellValue::text("05/03/2024"), 0},
      {"2024-02-30", CellValue::text("2024-02-30"), 0},
      {"2024-03-05T14:30", CellValue::text("2024-03-05T14:30"), 0},
      {"2024-03-05 25:00", CellValue::text("2024-03-05 25:00"), 0},
      {"1899-12-31", CellValue::text("1899-12-31"), 0},
      {"   ", CellValue::text("   "), 0},
      {"=SUM(A1)", CellValue::text("=SUM(A1)"), 0},
      {" x ", CellValue::text(" x "), 0},
      // What a number may begin with: a sign, a digit or a point, nothing else.
      {"+5", CellValue::number(5), 0},
      {".5", CellValue::number(number("0.5")), 0},
      {"-.5%", CellValue::number(number("-0.005")), 4},
      {"+", CellValue::text("+"), 0},
      {"-%", CellValue::text("-%"), 0},
      {"NaN", CellValue::text("NaN"), 0},
      {"e5", CellValue::text("e5"), 0},
      {"\u0663", CellValue::text("\u0663"), 0},  // an Arabic-Indic three
  };
  for (const Case& c : cases) {
    const Cell cell = CSVReader::cellFor(c.field);
    EXPECT_EQ(cell.value, c.value) << c.field;
    EXPECT_EQ(cell.styleIndex, c.style) << c.field;
    EXPECT_FALSE(cell.hasFormula());
  }
}

// A text that repeats within one read is held once, whatever its column.
TEST(CSVReaderTests, RepeatedTextsShareOneText) {
  // Equal texts share one stored string, so equal pointers show the sharing. The sharing holds
  // across columns.
  const CSVDocument document = CSVReader::read("Berlin,x\nParis,Berlin\nBerlin,y\n", "s");
  const Sheet& sheet = onlySheet(document);
  const std::string* first = sheet.cells.find(0, 0)->value.asText();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "Berlin");
  EXPECT_EQ(sheet.cells.find(1, 1)->value.asText(), first);
  EXPECT_EQ(sheet.cells.find(2, 0)->value.asText(), first);
  EXPECT_NE(sheet.cells.find(1, 0)->value.asText(), first);
  // Another read holds texts of its own: equal, never the same ones.
  const CSVDocument again = CSVReader::read("Berlin\n", "s");
  const Cell* other = onlySheet(again).cells.find(0, 0);
  EXPECT_EQ(other->value, sheet.cells.find(0, 0)->value);
  EXPECT_NE(other->value.asText(), first);
}

TEST(CSVReaderTests, ThousandsSeparatorInATabFileStaysText) {
  // Line one has one comma and one tab, while line two has only the tab. Tab fits both lines, so
  // "1,234" stays a field and, with its comma, stays text.
  const CSVDocument document = CSVReader::read("1,234\tx\n5\ty\n", "s");
  EXPECT_EQ(document.format.delimiter, U'\t');
  EXPECT_EQ(*onlySheet(document).cells.find(0, 0)->value.asText(), "1,234");
}

TEST(CSVReaderTests, CellsLandAtTheirRowAndColumnAndEmptyFieldsLeaveNone) {
  std::string text;
  // The last line's 16 commas put v in column 16 (Q). The 99 other lines fill two columns each,
  // giving 198 + 1 = 199 cells.
  for (int line = 0; line < 100; ++line) text += line == 99 ? ",,,,,,,,,,,,,,,,v\n" : "a,,b\n";
  const CSVDocument document = CSVReader::read(text, "s");
  const Sheet& sheet = onlySheet(document);
  EXPECT_EQ(*sheet.cells.find(99, 16)->value.asText(), "v");  // Q100
  EXPECT_EQ(sheet.cells.find(0, 1), nullptr);
  EXPECT_EQ(sheet.cells.count(), 99 * 2 + 1);
}

TEST(CSVReaderTests, AReadWithACellLimitGivesUpPastIt) {
  // Empty fields store nothing and so count for nothing.
  const std::string text = "1,,2\n,,\n3,\"\",4\n";
  EXPECT_EQ(onlySheet(*CSVReader::read(text, "s", 4)).cells.count(), 4);
  EXPECT_FALSE(CSVReader::read(text, "s", 3));
  // A million empty fields store no cell, so a limit of zero still passes.
  EXPECT_TRUE(CSVReader::read(std::string(1'000'000, ','), "s", 0));
  // Undecodable bytes still throw, even when a limit is given.
  EXPECT_THROW(CSVReader::read("\xff\xff", "s", 10), CSVError);
}

TEST(CSVReaderTests, ImportStylesAreTheFiveFormats) {
  const StyleTable& styles = CSVReader::importStyles();
  EXPECT_EQ(styles.formatCode(1), "yyyy-mm-dd");
  EXPECT_EQ(styles.formatCode(2), "yyyy-mm-dd hh:mm:ss");
  EXPECT_EQ(styles.formatCode(3), "0%");
  EXPECT_EQ(styles.formatCode(4), "0.00%");
  // Index 0 is the default format, and the four import formats follow it.
  EXPECT_EQ(styles.cellFormats.size(), 5u);
  EXPECT_EQ(styles.fills, StyleTable::defaultFills());
}

// A folder of its own: the same test in another tree's run, at the same
// moment, would otherwise write and remove the very same file.
using CSVReaderFileTests = testing::TemporaryFolderTest;

TEST_F(CSVReaderFileTests, ReadingAFileNamesTheSheetAfterIt) {
  // The sheet name drops only the last extension, so the earlier dot stays.
  const std::string path = write("csv-reader-test.data.csv", "x;y\n");
  const CSVDocument document = CSVReader::readContentsOf(path);
  std::filesystem::remove(path);
  EXPECT_EQ(onlySheet(document).name, "csv-reader-test.data");
  EXPECT_EQ(document.format.delimiter, U';');
  // The file is gone by now, so reading it again throws.
  EXPECT_ANY_THROW(CSVReader::readContentsOf(path));
}

}  // namespace
}  // namespace tavlo::CSVReaderTests
