#include "TavloFiles/CSVWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "TavloFiles/CSVReader.h"
#include "TavloFiles/CSVSplitter.h"
#include "core/formats/DateSerial.h"
#include "core/formats/ValueFormatter.h"
#include "core/model/DecimalMath.h"
#include "core/model/StyleTable.h"
#include "platform/Text.h"

namespace tavlo::CSVWriter {
namespace {

enum class NumberStyle : std::uint8_t { plain, date, percent };

// What a style's format code means for a number's text, worked out once per
// style index rather than once per cell.
class NumberStyles {
 public:
  NumberStyles(const StyleTable& styles, bool percentages) : styles_(styles), percentages_(percentages) {}

  NumberStyle of(int styleIndex) {
    auto [it, inserted] = cache_.try_emplace(styleIndex, NumberStyle::plain);
    if (inserted) {
      const std::string code = styles_.formatCode(styleIndex);
      if (ValueFormatter::isDateFormat(code))
        it->second = NumberStyle::date;
      else if (percentages_ && ValueFormatter::percentCount(code) == 1)
        it->second = NumberStyle::percent;
    }
    return it->second;
  }

 private:
  const StyleTable& styles_;
  bool percentages_;
  std::unordered_map<int, NumberStyle> cache_;
};

// Says whether the number went out in plain or percent notation, which the
// reader reads back as a number; a date or time goes out in ISO form, which it
// does not always read back ("10:30:00", the 1900 system's 29 February).
bool appendNumber(std::string& out, const Decimal& value, NumberStyle style, DateSystem dateSystem) {
  if (style == NumberStyle::date) {
    if (auto iso = DateSerial::isoText(value, dateSystem)) {
      out += *iso;
      return false;
    }
  }
  if (style == NumberStyle::percent) {
    out += DecimalMath::plainString(DecimalMath::roundSignificant(value * Decimal(100), 15));
    out += '%';
    return true;
  }
  out += DecimalMath::plainString(DecimalMath::roundSignificant(value, 15));
  return true;
}

// Says whether the text is a number in plain or percent notation.
bool appendCellText(std::string& out, const Cell* cell, NumberStyles& numberStyles, DateSystem dateSystem) {
  if (!cell) return false;
  const CellValue& value = cell->value;
  switch (value.kind()) {
    case CellValue::Kind::empty:
      return false;
    case CellValue::Kind::text:
      out += *value.asText();
      return false;
    case CellValue::Kind::boolean:
      out += *value.asBoolean() ? "TRUE" : "FALSE";
      return false;
    case CellValue::Kind::error:
      if (value.asError()->kind() != CellError::Kind::circular) out += value.asError()->code();
      return false;
    case CellValue::Kind::number:
      return appendNumber(out, *value.asNumber(), numberStyles.of(cell->styleIndex), dateSystem);
  }
  return false;
}

// `special` lists the bytes that quote a field besides line breaks and quotes.
bool needsQuotes(std::string_view field, std::string_view delimiter, std::string_view special) {
  return field.find_first_of("\r\n\"") != std::string_view::npos ||
         field.find_first_of(special) != std::string_view::npos ||
         (!delimiter.empty() && field.find(delimiter) != std::string_view::npos);
}

// Every delimiter the reader may choose: a file quoting them all outside its
// own delimiter reopens split as it was written, since the reader's choice
// counts only what stands outside quotes.
constexpr std::string_view detectableDelimiters = ",\t;|";

void appendQuoted(std::string& out, std::string_view field, std::string_view delimiter,
                  std::string_view special = {}) {
  if (!needsQuotes(field, delimiter, special)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Calls row(r) then field(r, c, cell) for every position of rows and columns
// [0, lastRow] x [firstColumn, lastColumn], cells null where none is stored.
// Walks the stored cells only once: empty positions cost no lookup.
template <class RowStart, class Field>
void forEachPosition(const Sheet& sheet, int firstRow, int lastRow, int firstColumn, int lastColumn,
                     RowStart&& rowStart, Field&& field) {
  std::int64_t row = firstRow, column = firstColumn;  // the next position to emit
  auto emitUpTo = [&](std::int64_t toRow, std::int64_t toColumn) {
    while (row < toRow || (row == toRow && column < toColumn)) {
      if (column == firstColumn) rowStart(row);
      field(row, column, nullptr);
      if (++column > lastColumn) {
        column = firstColumn;
        ++row;
      }
    }
  };
  sheet.cells.forEachIn(firstRow, lastRow, firstColumn, lastColumn,
                        [&](std::int64_t r, std::int64_t c, const Cell& cell) {
                          emitUpTo(r, c);
                          if (column == firstColumn) rowStart(row);
                          field(row, column, &cell);
                          if (++column > lastColumn) {
                            column = firstColumn;
                            ++row;
                          }
                        });
  emitUpTo(static_cast<std::int64_t>(lastRow) + 1, firstColumn);
}

// Refuses a grid of more than maxPositions positions before anything is built.
// The range is ordered, so both counts are at least 1; dividing instead of
// multiplying keeps the comparison free of overflow whatever the bounds.
void checkSize(std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstColumn,
               std::int64_t lastColumn) {
  const std::int64_t rows = lastRow - firstRow + 1, columns = lastColumn - firstColumn + 1;
  if (columns > maxPositions || rows > maxPositions / columns) throw CSVWriteError::tooLarge(rows, columns);
}

// Calls take(c) for every byte the quotes of a quoted field enclose, each
// doubled quote read as one; stops, returning false, where take does.
template <class Take>
bool forEachQuotedByte(std::string_view quoted, Take&& take) {
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (!take(quoted[i])) return false;
    if (quoted[i] == '"') ++i;  // a doubled quote stands for one
  }
  return true;
}

// The bytes without the byte-order mark the format writes, where they begin
// with it.
std::string_view withoutByteOrderMark(std::string_view bytes, const CSVFormat& format) {
  const std::string_view mark = byteOrderMark(format.encoding);
  if (format.hasByteOrderMark && bytes.starts_with(mark)) bytes.remove_prefix(mark.size());
  return bytes;
}

std::string encodeOrThrow(const std::string& text, const CSVFormat& format) {
  if (auto encoded = encodeText(text, format.encoding)) {
    std::string data;
    if (format.hasByteOrderMark) data += byteOrderMark(format.encoding);
    data += *encoded;
    return data;
  }
  std::string culprit = "?";
  Text::forEachGrapheme(text, [&](std::string_view character) {
    if (encodeText(character, format.encoding)) return true;
    culprit = std::string(character);
    return false;
  });
  throw CSVWriteError::unencodableCharacter(std::move(culprit));
}

// --- Formatting signature ---------------------------------------------------------

struct Signature {
  std::vector<std::pair<CellAddress, CellFormat>> cellFormats;  // row-major
  std::vector<std::pair<int, int>> hiddenColumns;
  std::vector<RowRun> rowFormats;
  std::vector<std::tuple<int, int, int, int>> merges;  // sorted
  std::optional<FrozenPanes> frozen;

  friend bool operator==(const Signature&, const Signature&) = default;
};

Signature signatureOf(const Sheet& sheet, const StyleTable& styles) {
  Signature signature;
  std::unordered_map<int, bool> keepsNumberFormat;  // by style index
  const CellFormat plain;
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    const int index = cell.styleIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= styles.cellFormats.size()) return;
    CellFormat format = styles.cellFormats[static_cast<std::size_t>(index)];
    auto [it, inserted] = keepsNumberFormat.try_emplace(index, true);
    if (inserted) {
      const std::string code = styles.formatCode(index);
      it->second = !(StyleTable::isGeneralCode(code) || ValueFormatter::isDateFormat(code) ||
                     code.find('%') != std::string::npos);
    }
    if (!it->second) format.numberFormatID = 0;
    if (!(format == plain)) signature.cellFormats.emplace_back(address, std::move(format));
  });
  for (const ColumnFormat& run : *sheet.columns)
    if (run.hidden) signature.hiddenColumns.emplace_back(run.first, run.last);
  for (const RowRun& run : sheet.rowFormats.runs())
    if (run.format.height || run.format.hidden || run.format.styleIndex) signature.rowFormats.push_back(run);
  for (const CellRange& range : *sheet.merges)
    signature.merges.emplace_back(range.start().row, range.start().column, range.end().row,
                                  range.end().column);
  std::sort(signature.merges.begin(), signature.merges.end());
  signature.merges.erase(std::unique(signature.merges.begin(), signature.merges.end()),
                         signature.merges.end());
  if (sheet.frozen && (sheet.frozen->rows > 0 || sheet.frozen->columns > 0)) signature.frozen = sheet.frozen;
  return signature;
}

}  // namespace

}  // namespace tavlo::CSVWriter

namespace tavlo {

std::size_t CSVFields::fieldCount(std::size_t row) const {
  const std::size_t end = row + 1 < rows_.size() ? rows_[row + 1].firstField : ends_.size();
  return end - rows_[row].firstField;
}

std::string_view CSVFields::written(std::string_view text, std::size_t row, std::size_t column) const {
  const Row& start = rows_[row];
  const std::size_t index = start.firstField + column;
  const std::size_t from = column == 0 ? 0 : endOf(index - 1) + delimiterSize_;
  return text.substr(start.textStart + from, endOf(index) - from);
}

bool CSVFields::isEmptyRow(std::size_t row) const {
  // An empty field is never quoted, so a row of them has written nothing
  // but its delimiters.
  const std::size_t count = fieldCount(row);
  return count == 0 || endOf(rows_[row].firstField + count - 1) == (count - 1) * delimiterSize_;
}

std::vector<std::vector<std::string>> CSVFields::rows(std::string_view text) const {
  std::vector<std::vector<std::string>> out(rowCount());
  for (std::size_t row = 0; row < out.size(); ++row) {
    for (std::size_t column = 0; column < fieldCount(row); ++column) {
      const std::string_view field = written(text, row, column);
      if (!field.starts_with('"')) {
        out[row].emplace_back(field);
        continue;
      }
      std::string& unquoted = out[row].emplace_back();
      CSVWriter::forEachQuotedByte(field, [&](char c) {
        unquoted += c;
        return true;
      });
    }
  }
  return out;
}

bool CSVFields::holds(std::string_view written, std::string_view text) {
  // The writer quotes every field holding a quote, so only a quoted field
  // starts with one.
  if (!written.starts_with('"')) return written == text;
  std::size_t at = 0;
  return CSVWriter::forEachQuotedByte(written, [&](char c) { return at < text.size() && text[at++] == c; }) &&
         at == text.size();
}

std::string_view CSVWriteResult::text() const {
  if (!encodedFrom.empty()) return encodedFrom;
  return CSVWriter::withoutByteOrderMark(data, format);
}

}  // namespace tavlo

namespace tavlo::CSVWriter {

CSVWriteResult write(const Sheet& sheet, const StyleTable& styles, DateSystem dateSystem,
                     const CSVFormat& format) {
  std::string delimiter;
  Text::appendUTF8(delimiter, format.delimiter);
  CSVWriteResult result{{}, CSVFields(delimiter.size()), format, {}};
  // UTF-8 is written straight into the file's bytes, mark first, so a large
  // sheet is not held twice; other encodings convert the text at the end.
  const bool direct = format.encoding == TextEncoding::utf8;
  std::string text(direct && format.hasByteOrderMark ? byteOrderMark(format.encoding) : std::string_view());
  const std::size_t bodyStart = text.size();
  if (const auto used = sheet.cells.usedRange()) {
    NumberStyles numberStyles(styles, true);
    const int lastRow = used->end().row, lastColumn = used->end().column;
    checkSize(0, lastRow, 0, lastColumn);
    result.fields.reserve((static_cast<std::size_t>(lastRow) + 1) *
                          (static_cast<std::size_t>(lastColumn) + 1));
    std::string cellText;
    std::size_t rowStart = 0;
    forEachPosition(
        sheet, 0, lastRow, 0, lastColumn,
        [&](std::int64_t row) {
          if (row > 0) text += format.lineEnding;
          rowStart = text.size() - bodyStart;
          result.fields.startRow(rowStart);
        },
        [&](std::int64_t, std::int64_t column, const Cell* cell) {
          cellText.clear();
          const bool plainNumber = appendCellText(cellText, cell, numberStyles, dateSystem);
          if (column > 0) text += delimiter;
          appendQuoted(text, cellText, delimiter, detectableDelimiters);
          const std::size_t end = text.size() - bodyStart;
          if (end - rowStart > CSVFields::maxRowSize)
            throw CSVWriteError::tooLarge(lastRow + 1, lastColumn + 1);
          result.fields.add(end, plainNumber);
        });
    if (format.endsWithLineBreak) text += format.lineEnding;
  }
  if (direct && Text::isValidUTF8(std::string_view(text).substr(bodyStart))) {
    result.data = std::move(text);
    return result;
  }
  text.erase(0, bodyStart);
  result.data = encodeOrThrow(text, format);
  result.encodedFrom = std::move(text);
  return result;
}

void verify(std::string_view readBack, const CSVWriteResult& written) {
  readBack = withoutByteOrderMark(readBack, written.format);
  // UTF-8 is checked in place rather than copied.
  std::optional<std::string> decoded;
  std::string_view text = readBack;
  if (written.format.encoding != TextEncoding::utf8 || !Text::isValidUTF8(readBack)) {
    decoded = decodeText(readBack, written.format.encoding);
    if (!decoded) throw CSVWriteError::verificationFailed("The saved file can't be decoded again.");
    text = *decoded;
  }
  // Split with the delimiter the reader chooses when the file is opened, so
  // that what passes here reopens as it was written. Compared field by field
  // as the text is split, so a large file is not copied into rows first.
  // Trailing rows of only empty fields are ignored on both sides.
  const CSVFields& expected = written.fields;
  const std::string_view writtenText = written.text();
  std::size_t expectedCount = expected.rowCount();
  while (expectedCount > 0 && expected.isEmptyRow(expectedCount - 1)) --expectedCount;
  std::size_t readCount = 0;             // rows up to the last non-empty one read back
  std::size_t firstMismatch = SIZE_MAX;  // first row read back that differs
  bool rowDiffers = false, rowHasText = false;
  CSVSplitter::splitFields(
      text, CSVSplitter::delimiterText(CSVReader::detectDelimiter(text)),
      [&](std::int64_t row, std::int64_t column, std::string_view field) {
        const auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(column);
        rowHasText = rowHasText || !field.empty();
        if (rowDiffers) return;
        rowDiffers = r >= expected.rowCount() || c >= expected.fieldCount(r) ||
                     !CSVFields::holds(expected.written(writtenText, r, c), field);
        // A number must open as a number again, not as text that looks like
        // one; digits too many for a number reopen as the same digits.
        if (!rowDiffers && expected.isNumber(r, c))
          rowDiffers =
              CSVReader::cellFor(field).value.asNumber() == nullptr && !CSVReader::isNumberKeptAsText(field);
      },
      [&](std::int64_t row, std::int64_t fieldCount) {
        const auto r = static_cast<std::size_t>(row);
        if (r >= expected.rowCount() || static_cast<std::size_t>(fieldCount) != expected.fieldCount(r))
          rowDiffers = true;
        if (rowDiffers && firstMismatch == SIZE_MAX) firstMismatch = r;
        if (rowHasText) readCount = r + 1;
        rowDiffers = rowHasText = false;
      });
  // Written rows that never came back differ from the absent rows.
  const std::size_t shorter = std::min(readCount, expectedCount);
  std::size_t differing = std::min(firstMismatch, shorter);
  if (differing == shorter && readCount == expectedCount) return;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, differing + 1).ptr;
  throw CSVWriteError::verificationFailed("Row " + std::string(digits, end) + " doesn't match after saving.");
}

std::string analysisData(const Sheet& sheet, const CellRange& range, const StyleTable& styles,
                         DateSystem dateSystem) {
  checkSize(range.start().row, range.end().row, range.start().column, range.end().column);
  std::string text;
  std::string cellText;
  NumberStyles numberStyles(styles, false);
  const int firstColumn = range.start().column;
  forEachPosition(
      sheet, range.start().row, range.end().row, firstColumn, range.end().column,
      [&](std::int64_t row) {
        if (row > range.start().row) text += '\n';
      },
      [&](std::int64_t, std::int64_t column, const Cell* cell) {
        cellText.clear();
        appendCellText(cellText, cell, numberStyles, dateSystem);
        if (column > firstColumn) text += ',';
        appendQuoted(text, cellText, ",");
      });
  text += '\n';
  return text;
}

bool losesFormatting(const Sheet& sheet, const StyleTable& styles, const Sheet* baseline,
                     const StyleTable* baselineStyles) {
  const Sheet empty(0, "");
  return !(signatureOf(sheet, styles) ==
           signatureOf(baseline ? *baseline : empty, baselineStyles ? *baselineStyles : styles));
}

}  // namespace tavlo::CSVWriter
