/*
 * Tests for CSVWriter: writing a sheet into one encoded CSV text, checking bytes read back with
 * verify, producing range text with analysisData, and deciding with losesFormatting whether saving
 * as CSV drops formatting. Most tests write a small sheet, compare the exact bytes, then verify or
 * reopen them with CSVReader to confirm the same values and fields come back. write returns the
 * encoded data together with a record of each written field, which verify and fields.rows use to
 * compare texts rather than raw bytes. Every test uses the 1900 date system and the style table
 * from testStyles, so style indexes mean the same thing in every case.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "TavloFiles/CSVReader.h"
#include "TavloFiles/CSVWriter.h"
#include "core/model/DecimalMath.h"

namespace tavlo::CSVWriterTests {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Dereferences the parse result unchecked, so every text passed here must be a number DecimalMath
// can parse.
Decimal number(std::string_view text) {
  return *DecimalMath::parse(text);
}

// The import styles (General, two dates, two percentages) plus "#,##0.00" at 5
// and a bold font at 6.
StyleTable testStyles() {
  // The import styles take indexes 0 to 4, so the two appends land at 5 and 6, the indexes the
  // cases below use.
  StyleTable styles = CSVReader::importStyles();
  CellFormat grouped;
  grouped.numberFormatID = 4;
  styles.cellFormats.push_back(grouped);
  CellFormat bold;
  bold.fontID = 1;
  styles.cellFormats.push_back(bold);
  return styles;
}

// Rows and columns are zero-based: a cell at (2, 2) is the third row and third column. Each
// tuple's last member becomes the cell's style index.
Sheet sheetWith(std::initializer_list<std::tuple<int, int, CellValue, int>> cells) {
  Sheet sheet(1, "S");
  for (const auto& [row, column, value, style] : cells)
    sheet.cells.set(row, column, Cell(value, std::nullopt, style));
  return sheet;
}

// Keeps only the encoded bytes and drops the field record, for tests that check output alone.
std::string writeText(const Sheet& sheet, const CSVFormat& format = CSVFormat::standard()) {
  return CSVWriter::write(sheet, testStyles(), DateSystem::from1900, format).data;
}

// What verifying the bytes read back throws; none when they pass.
std::optional<CSVWriteError> verifyError(std::string_view readBack, const CSVWriteResult& written) {
  // Turning the exception into a value lets tests compare the exact error, kind and message
  // together, with EXPECT_EQ.
  try {
    CSVWriter::verify(readBack, written);
  } catch (const CSVWriteError& error) {
    return error;
  }
  return std::nullopt;
}

// UTF-8, no mark, comma delimiter, LF breaks, and a break after the last row. Across these tests
// the second member turns the mark on and the last decides whether the final row ends with a
// break.
const CSVFormat plainLF{TextEncoding::utf8, false, U',', "\n", true};

// The standard format writes its mark even for an empty sheet, and verify accepts a file with no
// fields.
TEST(CSVWriterTests, EmptySheetIsJustTheMarkAndVerifies) {
  const CSVWriteResult result =
      CSVWriter::write(Sheet(1, "S"), testStyles(), DateSystem::from1900, CSVFormat::standard());
  EXPECT_EQ(result.data, "\xEF\xBB\xBF");
  EXPECT_TRUE(result.fields.empty());
  EXPECT_NO_THROW(CSVWriter::verify(result.data, result));
}

// The one cell sits at (2, 2), yet the output is a full 3 by 3 grid from A1: the empty cells still
// become empty fields and every row gets both delimiters.
TEST(CSVWriterTests, GridStartsAtA1AndEveryRowHasAllColumns) {
  const Sheet sheet = sheetWith({{2, 2, CellValue::text("v"), 0}});
  EXPECT_EQ(writeText(sheet), "\xEF\xBB\xBF,,\r\n,,\r\n,,v\r\n");
  // With the last member false there is no break after the final row; this format also writes no
  // mark.
  const CSVFormat noFinalBreak{TextEncoding::utf8, false, U';', "\n", false};
  EXPECT_EQ(writeText(sheet, noFinalBreak), ";;\n;;\n;;v");
}

TEST(CSVWriterTests, CellTexts) {
  struct Case {
    CellValue value;
    int style;
    std::string text;
  };
  // Quoting happens for a delimiter, a quote or a line break, with inner quotes doubled; leading
  // spaces stay unquoted. A circular error writes nothing, other errors write their names. Style 3
  // gives 0.5 as 50%, style 4 gives 0.125 as 12.5%; 45296 is 2024-01-05 in the 1900 system, and a
  // date style on 0.5 writes only the time. Style 1 on -3 writes a plain number. One third keeps
  // 15 significant digits, and 1e20 is written in full. Grouping (5) and bold (6) leave the digits
  // plain, dropping the trailing zero of 2.50.
  const Case cases[] = {
      {CellValue::text("a,b"), 0, "\"a,b\""},
      {CellValue::text("say \"hi\""), 0, "\"say \"\"hi\"\"\""},
      {CellValue::text("two\nlines"), 0, "\"two\nlines\""},
      {CellValue::text("  lead"), 0, "  lead"},
      {CellValue::boolean(true), 0, "TRUE"},
      {CellValue::error(CellError::circular()), 0, ""},
      {CellValue::error(CellError::na()), 0, "#N/A"},
      {CellValue::error(CellError::other("#SPILL!")), 0, "#SPILL!"},
      {CellValue::number(number("0.5")), 3, "50%"},
      {CellValue::number(number("0.125")), 4, "12.5%"},
      {CellValue::number(number("45296.4375")), 2, "2024-01-05 10:30:00"},
      {CellValue::number(45296), 1, "2024-01-05"},
      {CellValue::number(number("0.5")), 1, "12:00:00"},
      {CellValue::number(-3), 1, "-3"},
      {CellValue::number(Decimal(1) / Decimal(3)), 0, "0.333333333333333"},
      {CellValue::number(number("1e20")), 0, "100000000000000000000"},
      {CellValue::number(number("1234.5")), 5, "1234.5"},
      {CellValue::number(number("2.50")), 6, "2.5"},
  };
  for (const Case& c : cases) {
    const Sheet sheet = sheetWith({{0, 0, c.value, c.style}});
    // Each case fills only A1, so the whole output is the field text followed by the single LF
    // break.
    EXPECT_EQ(writeText(sheet, plainLF), c.text + "\n") << c.text;
  }
}

// Reading the written bytes back must detect the standard format again and recover each value; a
// percentage written as text comes back as a number with the same style index it was written from.
TEST(CSVWriterTests, WrittenFileReadsBackAsTheSameValues) {
  const Sheet sheet = sheetWith({{0, 0, CellValue::number(number("0.125")), 4},
                                 {0, 1, CellValue::number(45296), 1},
                                 {0, 2, CellValue::number(0), 3},
                                 {1, 0, CellValue::text("x;y"), 0},
                                 {1, 1, CellValue::boolean(false), 0}});
  const CSVWriteResult result =
      CSVWriter::write(sheet, testStyles(), DateSystem::from1900, CSVFormat::standard());
  const CSVDocument document = CSVReader::read(result.data, "S");
  EXPECT_EQ(document.format, CSVFormat::standard());
  const Sheet& back = document.workbook.sheets->at(0);
  EXPECT_EQ(back.cells.find(0, 0)->value, CellValue::number(number("0.125")));
  EXPECT_EQ(back.cells.find(0, 0)->styleIndex, 4);
  EXPECT_EQ(back.cells.find(0, 1)->value, CellValue::number(45296));
  // Zero with a percentage style is written as "0%" and still reopens as the number zero.
  EXPECT_EQ(back.cells.find(0, 2)->value, CellValue::number(0));
  EXPECT_EQ(back.cells.find(1, 0)->value, CellValue::text("x;y"));
  EXPECT_EQ(back.cells.find(1, 1)->value, CellValue::boolean(false));
  // fields.rows recovers each field's text from the decoded output, without quotes, so "x;y" is
  // compared as it was held.
  EXPECT_EQ(result.fields.rows(result.text()), (Rows{{"12.5%", "2024-01-05", "0%"}, {"x;y", "FALSE", ""}}));
}

// What the writer writes for a number reads back as that number.
TEST(CSVWriterTests, NumbersReadBackAsNumbers) {
  // One third has no finite decimal form, so this also checks how far the writer rounds it.
  const Decimal third = Decimal(1) / Decimal(3);
  const Sheet sheet = sheetWith({{0, 0, CellValue::number(third), 0},
                                 {0, 1, CellValue::number(-third / Decimal(1000)), 0},
                                 {1, 0, CellValue::text("0.333333333333333"), 0}});
  const CSVWriteResult result = CSVWriter::write(sheet, testStyles(), DateSystem::from1900, plainLF);
  // -third/1000 is still written with 15 significant digits, because leading zeros are not
  // counted. Row 2 ends with an empty field since the grid is two columns wide.
  EXPECT_EQ(result.data, "0.333333333333333,-0.000333333333333333\n0.333333333333333,\n");
  EXPECT_NO_THROW(CSVWriter::verify(result.data, result));
  const Sheet back = CSVReader::read(result.data, "S").workbook.sheets->at(0);
  // The value reopens as the rounded 15-digit number, not as the exact third held before saving.
  EXPECT_EQ(back.cells.find(0, 0)->value, CellValue::number(number("0.333333333333333")));
  EXPECT_EQ(back.cells.find(0, 1)->value, CellValue::number(number("-0.000333333333333333")));
}

// Numbers of 10^15 and more are written in full and reopen as numbers (an
// integer's trailing zeros are no significant digits); digits the reader
// keeps as text, so that identifiers survive, are saved as they stand.
TEST(CSVWriterTests, LargeNumbersSaveAndReopen) {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/TavloFiles/tests/fixtures/big.csv", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CSVDocument document = CSVReader::read(bytes, "big");
  Sheet sheet = document.workbook.sheets->at(0);
  ASSERT_EQ(sheet.cells.find(0, 0)->value, CellValue::number(number("1e15")));
  ASSERT_EQ(sheet.cells.find(0, 2)->value, CellValue::text("12345678901234567890"));
  // 2^50 has 16 significant digits; the writer keeps 15, so it is saved as 1125899906842620.
  sheet.cells.set(1, 0, Cell(CellValue::number(number("1125899906842624")), std::nullopt, 0));  // =2^50
  sheet.cells.set(1, 1, Cell(CellValue::number(number("1e20")), std::nullopt, 0));
  // Style 3 shows 1e15 as a percentage, giving 1e17 followed by "%", written out in full.
  sheet.cells.set(1, 2, Cell(CellValue::number(number("1e15")), std::nullopt, 3));

  const CSVWriteResult written =
      CSVWriter::write(sheet, *document.workbook.styles, DateSystem::from1900, document.format);
  // The fixture's first row is written back unchanged, the 20-digit text included.
  EXPECT_EQ(written.data,
            "1000000000000000,1125899906842624,12345678901234567890\r\n"
            "1125899906842620,100000000000000000000,100000000000000000%\r\n");
  EXPECT_NO_THROW(CSVWriter::verify(written.data, written));
  const Sheet back = CSVReader::read(written.data, "big").workbook.sheets->at(0);
  EXPECT_EQ(back.cells.find(0, 0)->value, CellValue::number(number("1e15")));
  // The fixture's 16 digits are more than the reader takes as a number, so they reopen as text.
  EXPECT_EQ(back.cells.find(0, 1)->value, CellValue::text("1125899906842624"));
  // The rounded 2^50 has only 15 significant digits once its trailing zero is left out, so it
  // reopens as a number.
  EXPECT_EQ(back.cells.find(1, 0)->value, CellValue::number(number("1125899906842620")));
  EXPECT_EQ(back.cells.find(1, 1)->value, CellValue::number(number("1e20")));
  EXPECT_EQ(back.cells.find(1, 2)->value, CellValue::number(number("1e15")));
}

// A number whose written digits reopen as text with the same digits (more
// than the reader takes as a number) verifies; other text does not.
TEST(CSVWriterTests, NumberReopeningAsItsOwnDigitsVerifies) {
  for (const auto& [text, passes] : {std::pair<std::string, bool>{"1125899906842624", true},
                                     {"12345678901234567890%", true},
                                     {"1125899906842624x", false},
                                     {"007", false}}) {
    // Builds a write result by hand: one row at 0 holding a single field that spans the whole
    // text, and marked by the true argument as a written number, so verify runs its number check
    // on these exact bytes.
    CSVWriteResult written{text + "\n", CSVFields(), plainLF, {}};
    written.fields.startRow(0);
    written.fields.add(text.size(), true);
    // "007" reopens with unchanged characters but still fails: only digits too many for the reader
    // to take as a number may come back as text.
    EXPECT_EQ(verifyError(written.data, written).has_value(), !passes) << text;
  }
}

// Dates and times are written in ISO form, which the reader does not read
// back as a number for a time of day alone ("10:30:00") or for the 1900
// system's 29 February: the number check of verifying is for plain numbers
// and percentages, so such a sheet still saves.
TEST(CSVWriterTests, TimesAndDatesWrittenAsTextStillVerify) {
  const Sheet sheet = sheetWith({{0, 0, CellValue::number(number("0.4375")), 2},
                                 {0, 1, CellValue::number(60), 1},
                                 {0, 2, CellValue::number(number("45296.5")), 2}});
  const CSVWriteResult result = CSVWriter::write(sheet, testStyles(), DateSystem::from1900, plainLF);
  // 0.4375 of a day is 10.5 hours, written as a time alone because there are no whole days; day 60
  // in the 1900 system is the 29 February the reader does not take as a date.
  EXPECT_EQ(result.data, "10:30:00,1900-02-29,2024-01-05 12:00:00\n");
  EXPECT_NO_THROW(CSVWriter::verify(result.data, result));
  // A changed time is still caught.
  EXPECT_THROW(CSVWriter::verify("10:31:00,1900-02-29,2024-01-05 12:00:00\n", result), CSVWriteError);
}

TEST(CSVWriterTests, EncodesInTheFormatsEncodingWithItsMark) {
  const Sheet sheet = sheetWith({{0, 0, CellValue::text("中"), 0}});
  const CSVFormat utf16{TextEncoding::utf16LittleEndian, true, U'\t', "\n", true};
  // The length of six is given explicitly because the encoded LF ends in a zero byte, which would
  // end the literal early; the break is encoded in UTF-16 as well.
  EXPECT_EQ(writeText(sheet, utf16), std::string("\xFF\xFE\x2D\x4E\n\0", 6));
  // The mark is requested here but nothing is written for it, and with the last member false no
  // break follows the only row.
  const CSVFormat gb{TextEncoding::gb18030, true, U',', "\r\n", false};  // no mark exists for it
  EXPECT_EQ(writeText(sheet, gb), "\xD6\xD0");
}

TEST(CSVWriterTests, UnencodableCharacterIsNamedAndNothingIsProduced) {
  // GB 18030 holds every code point; a lone surrogate read from somewhere as
  // ill-formed text is the one thing no encoding takes.
  const Sheet sheet =
      sheetWith({{0, 0, CellValue::text("ok"), 0}, {0, 1, CellValue::text("a\xED\xA0\x80"), 0}});
  const CSVFormat gb{TextEncoding::gb18030, false, U',', "\n", true};
  try {
    CSVWriter::write(sheet, testStyles(), DateSystem::from1900, gb);
    // Reaching FAIL means write returned normally when it should have thrown.
    FAIL() << "expected an error";
  } catch (const CSVWriteError& error) {
    EXPECT_EQ(error.kind(), CSVWriteError::Kind::unencodableCharacter);
    // The error's text must be more than the "a" that comes before the ill-formed bytes.
    EXPECT_NE(error.text(), "a");
  }
}

TEST(CSVWriterTests, VerifyFindsTheFirstDifferingRow) {
  const Sheet sheet = sheetWith(
      {{0, 0, CellValue::text("a"), 0}, {1, 0, CellValue::text("b"), 0}, {2, 0, CellValue::text("c"), 0}});
  const CSVWriteResult result =
      CSVWriter::write(sheet, testStyles(), DateSystem::from1900, CSVFormat::standard());
  EXPECT_NO_THROW(CSVWriter::verify(result.data, result));
  // verify accepts read-back bytes that lack the mark, have a missing final break, or carry
  // trailing empty lines.
  EXPECT_NO_THROW(CSVWriter::verify(result.data + "\r\n\r\n", result));  // extra empty lines
  EXPECT_NO_THROW(CSVWriter::verify("a\r\nb\r\nc", result));             // mark missing
  struct Case {
    std::string readBack;
    std::string reason;
  };
  // Row numbers in the messages count from 1. An added field, a changed letter, a missing row and
  // an extra row each name the first row that differs. Bytes that cannot be decoded give their own
  // message.
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "a\r\nB\r\nc\r\n",
       "Row 2 doesn't match after saving."},
      {"\xEF\xBB\xBF"
       "a,\r\nb\r\nc\r\n",
       "Row 1 doesn't match after saving."},
      {"\xEF\xBB\xBF"
       "a\r\nb\r\n",
       "Row 3 doesn't match after saving."},
      {"\xEF\xBB\xBF"
       "a\r\nb\r\nc\r\nd\r\n",
       "Row 4 doesn't match after saving."},
      {"\xEF\xBB\xBF"
       "a\r\n\x80",
       "The saved file can't be decoded again."},
  };
  // The whole error is compared, so both the kind and the exact wording must match.
  for (const Case& c : cases)
    EXPECT_EQ(verifyError(c.readBack, result), CSVWriteError::verificationFailed(c.reason)) << c.reason;
}

// Quoted fields are compared by what they hold: the same texts quoted in
// another way still verify, a changed character inside quotes or a quote
// lost does not; likewise for a file written in another encoding.
TEST(CSVWriterTests, VerifyComparesQuotedFieldsByTheirTexts) {
  const Sheet sheet = sheetWith({{0, 0, CellValue::text("a,b"), 0},
                                 {0, 1, CellValue::text("say \"hi\""), 0},
                                 {1, 0, CellValue::text("two\nlines"), 0},
                                 {1, 1, CellValue::number(7), 0}});
  const CSVWriteResult result = CSVWriter::write(sheet, testStyles(), DateSystem::from1900, plainLF);
  ASSERT_EQ(result.data, "\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",7\n");
  EXPECT_EQ(result.fields.rows(result.text()), (Rows{{"a,b", "say \"hi\""}, {"two\nlines", "7"}}));
  EXPECT_NO_THROW(CSVWriter::verify(result.data, result));
  // The same texts with different quoting still pass: say "hi" is unquoted with raw quotes inside,
  // and 7 is quoted.
  EXPECT_NO_THROW(CSVWriter::verify("\"a,b\",say \"hi\"\n\"two\nlines\",\"7\"\n", result));
  struct Case {
    std::string readBack;
    int row;
  };
  // An unquoted "a,b" splits into an extra field in row 1. An unquoted two-line field breaks into
  // separate rows, so row 2 is the first that differs.
  const Case cases[] = {
      {"\"a,c\",\"say \"\"hi\"\"\"\n\"two\nlines\",7\n", 1},
      {"a,b,\"say \"\"hi\"\"\"\n\"two\nlines\",7\n", 1},
      {"\"a,b\",\"say \"\"hi\"\"\"\n\"two\nline\",7\n", 2},
      {"\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",\"7x\"\n", 2},
      {"\"a,b\",\"say \"\"hi\"\"\"\ntwo\nlines,7\n", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        verifyError(c.readBack, result),
        CSVWriteError::verificationFailed("Row " + std::to_string(c.row) + " doesn't match after saving."))
        << c.readBack;
  }

  // Tab-delimited UTF-16 with a mark; "a,b" is still quoted because a comma is another delimiter
  // the reader may choose.
  const CSVFormat utf16{TextEncoding::utf16LittleEndian, true, U'\t', "\n", true};
  const CSVWriteResult wide = CSVWriter::write(sheet, testStyles(), DateSystem::from1900, utf16);
  EXPECT_EQ(wide.fields.rows(wide.text()), (Rows{{"a,b", "say \"hi\""}, {"two\nlines", "7"}}));
  EXPECT_NO_THROW(CSVWriter::verify(wide.data, wide));
  std::string changed = wide.data;
  // Bytes 0-1 hold the mark and 2-3 the opening quote, so byte 4 is the low byte of "a" in
  // little-endian order.
  changed[4] = 'c';  // "a,b" becomes "c,b"
  EXPECT_THROW(CSVWriter::verify(changed, wide), CSVWriteError);
}

// A semicolon file whose field holds a comma is written back as it was read:
// unquoted, the comma would decide the delimiter when it reopens. Verifying
// splits as opening does, so that form is refused.
TEST(CSVWriterTests, SemicolonFileWithAQuotedCommaReopensAsSaved) {
  // The comma sits inside quotes, so the reader picks the semicolon as delimiter.
  const CSVDocument document = CSVReader::read("\"1,5\";2\n", "s");
  ASSERT_EQ(document.format.delimiter, U';');
  const CSVWriteResult written = CSVWriter::write(document.workbook.sheets->at(0), *document.workbook.styles,
                                                  DateSystem::from1900, document.format);
  EXPECT_EQ(written.data, "\"1,5\";2\n");
  EXPECT_NO_THROW(CSVWriter::verify(written.data, written));
  // Unquoted, the comma would win delimiter detection and row 1 would split into different fields.
  EXPECT_EQ(verifyError("1,5;2\n", written),
            CSVWriteError::verificationFailed("Row 1 doesn't match after saving."));
}

// Whatever the delimiter, a field holding any other delimiter the reader may
// choose is quoted, and the file reopens with the fields it was written with.
TEST(CSVWriterTests, FieldsHoldingAnyDelimiterReopenAsWritten) {
  const std::vector<std::string> texts = {"1,5", "a;b", "c\td", "e|f", "g"};
  Sheet sheet(1, "S");
  // Each row rotates the texts one column further: for example row 1, column 4 takes texts[(4 + 1)
  // % 5], which is "1,5". This puts every delimiter-bearing text into several positions.
  for (int row = 0; row < 3; ++row) {
    for (std::size_t column = 0; column < texts.size(); ++column)
      sheet.cells.set(row, static_cast<int>(column),
                      Cell(CellValue::text(texts[(column + row) % texts.size()])));
  }
  for (const char32_t delimiter : {U',', U'\t', U';', U'|'}) {
    const CSVFormat format{TextEncoding::utf8, false, delimiter, "\n", true};
    const CSVWriteResult written = CSVWriter::write(sheet, testStyles(), DateSystem::from1900, format);
    EXPECT_NO_THROW(CSVWriter::verify(written.data, written));
    const CSVDocument reopened = CSVReader::read(written.data, "S");
    // Reopening must detect the delimiter the file was written with, even though fields hold the
    // other candidates.
    EXPECT_EQ(reopened.format.delimiter, delimiter);
    EXPECT_EQ(CSVReader::rows(written.data, reopened.format.delimiter), written.fields.rows(written.text()));
  }
}

TEST(CSVWriterTests, AnalysisDataIsPlainCommaTextOfTheRange) {
  // The cell at (5, 5) lies outside the 3 by 3 range and must not appear in the output.
  const Sheet sheet = sheetWith({{0, 0, CellValue::number(number("0.5")), 3},
                                 {0, 2, CellValue::number(45296), 1},
                                 {1, 1, CellValue::text("a,b"), 0},
                                 {5, 5, CellValue::text("outside"), 0}});
  const std::string text = CSVWriter::analysisData(sheet, CellRange(CellAddress(0, 0), CellAddress(2, 2)),
                                                   testStyles(), DateSystem::from1900);
  // Analysis text is comma-separated with LF breaks, no mark, and a break after each row. The 50%
  // cell is written as the plain number 0.5, while the date cell keeps its date form.
  EXPECT_EQ(text, "0.5,,2024-01-05\n,\"a,b\",\n,,\n");
  EXPECT_EQ(CSVWriter::analysisData(sheet, CellRange(CellAddress(1, 1)), testStyles(), DateSystem::from1900),
            "\"a,b\"\n");
}

TEST(CSVWriterTests, GridBeyondTheLimitIsRefusedBeforeAnythingIsBuilt) {
  // Without the check this asks for 17 billion fields and exhausts memory.
  const Sheet farCorner =
      sheetWith({{CellAddress::maxRows - 1, CellAddress::maxColumns - 1, CellValue::text("x"), 0}});
  try {
    CSVWriter::write(farCorner, testStyles(), DateSystem::from1900, CSVFormat::standard());
    FAIL() << "expected an error";
  } catch (const CSVWriteError& error) {
    // The error reports the grid's full size: the far-corner cell forces every row and column from
    // A1.
    EXPECT_EQ(error, CSVWriteError::tooLarge(CellAddress::maxRows, CellAddress::maxColumns));
    EXPECT_STREQ(error.what(), "Too large to write: 1048576 rows by 16384 columns.");
  }

  struct Case {
    CellRange range;
    std::int64_t rows, columns;
  };
  const Case cases[] = {
      {CellRange(CellAddress(0, 0), CellAddress(CellAddress::maxRows - 1, CellAddress::maxColumns - 1)),
       CellAddress::maxRows, CellAddress::maxColumns},
      // One row more than the limit allows at 10,000 columns; rows and columns
      // keep their places in the error.
      {CellRange(CellAddress(5, 3), CellAddress(10'005, 10'002)), 10'001, 10'000},
  };
  for (const Case& c : cases) {
    try {
      CSVWriter::analysisData(farCorner, c.range, testStyles(), DateSystem::from1900);
      // ADD_FAILURE, unlike FAIL, lets the loop carry on to the next case.
      ADD_FAILURE() << c.rows << " x " << c.columns;
    } catch (const CSVWriteError& error) {
      EXPECT_EQ(error, CSVWriteError::tooLarge(c.rows, c.columns));
      EXPECT_EQ(error.rows(), c.rows);
      EXPECT_EQ(error.columns(), c.columns);
    }
  }

  // A corner cell in a range that stays within the limit is still exported,
  // and a sheet of ordinary size still writes.
  const CellRange nearCorner(CellAddress(CellAddress::maxRows - 2, CellAddress::maxColumns - 2),
                             CellAddress(CellAddress::maxRows - 1, CellAddress::maxColumns - 1));
  // Only the 2 by 2 range is built, so the corner cell appears even though the sheet's grid from
  // A1 would be refused.
  EXPECT_EQ(CSVWriter::analysisData(farCorner, nearCorner, testStyles(), DateSystem::from1900), ",\n,x\n");
  EXPECT_EQ(writeText(sheetWith({{1, 1, CellValue::text("v"), 0}}), plainLF), ",\n,v\n");
}

TEST(CSVWriterTests, LosesFormattingOnlyForFormattingTheUserAdded) {
  const StyleTable styles = testStyles();
  Sheet sheet = sheetWith({{0, 0, CellValue::number(1), 0},
                           {0, 1, CellValue::number(45296), 1},
                           {0, 2, CellValue::number(number("0.5")), 3}});
  // With no previous sheet or styles, general, date and percentage cells lose nothing.
  EXPECT_FALSE(CSVWriter::losesFormatting(sheet, styles, nullptr, nullptr));

  Sheet fitted = sheet;
  fitted.setColumnWidth(20.5, {0, 2});
  fitted.cells.set(0, 0, Cell(CellValue::text("retyped")));
  // A changed column width and a retyped value do not count as formatting lost.
  EXPECT_FALSE(CSVWriter::losesFormatting(fitted, styles, &sheet, &styles));

  // Applies one change to a copy and asks losesFormatting against the unchanged sheet as the
  // previous state.
  auto withChange = [&](auto change) {
    Sheet changed = sheet;
    change(changed);
    return CSVWriter::losesFormatting(changed, styles, &sheet, &styles);
  };
  // A merge, a bold font, a grouped number format, frozen panes, a hidden column and a row height
  // each count as lost formatting.
  EXPECT_TRUE(withChange(
      [](Sheet& s) { s.merges = std::vector<CellRange>{CellRange(CellAddress(2, 0), CellAddress(2, 1))}; }));
  EXPECT_TRUE(withChange([](Sheet& s) { s.cells.set(0, 0, Cell(CellValue::number(1), std::nullopt, 6)); }));
  EXPECT_TRUE(withChange([](Sheet& s) { s.cells.set(0, 0, Cell(CellValue::number(1), std::nullopt, 5)); }));
  EXPECT_TRUE(withChange([](Sheet& s) { s.freeze(1, 0); }));
  EXPECT_TRUE(withChange([](Sheet& s) { s.setHidden(true, SheetAxis::columns, {3, 3}); }));
  EXPECT_TRUE(withChange([](Sheet& s) { s.setRowHeight(30, {4, 4}); }));
  // Freezing at (0, 0) freezes nothing, and style index 99 lies past the table's seven entries;
  // neither counts as lost formatting.
  EXPECT_FALSE(withChange([](Sheet& s) { s.freeze(0, 0); }));
  EXPECT_FALSE(withChange([](Sheet& s) { s.cells.set(0, 0, Cell(CellValue::number(1), std::nullopt, 99)); }));

  // Equal formats under different style indexes match.
  StyleTable shuffled = styles;
  // Appends a copy of the bold format at index 7, so the same format exists under two indexes.
  shuffled.cellFormats.push_back(styles.cellFormats[6]);
  Sheet bold = sheet, boldElsewhere = sheet;
  bold.cells.set(0, 0, Cell(CellValue::number(1), std::nullopt, 6));
  boldElsewhere.cells.set(0, 0, Cell(CellValue::number(1), std::nullopt, 7));
  // The previous sheet uses index 6 in the original table and the current one uses 7 in the
  // extended table; since the formats compare equal, nothing is reported lost.
  EXPECT_FALSE(CSVWriter::losesFormatting(boldElsewhere, shuffled, &bold, &styles));
}

}  // namespace
}  // namespace tavlo::CSVWriterTests
