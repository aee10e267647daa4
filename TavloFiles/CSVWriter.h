#pragma once
// Writing one sheet as delimited text: values only (dates in ISO form,
// percentages with "%", other numbers in plain notation), laid out as a
// CSVFormat says; checking the saved bytes by reading them back; the CSV text
// the AI tools receive for a range; and whether saving as CSV would drop
// formatting the user added. Synchronous value code, no state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/CSVFormat.h"
#include "TavloFiles/CSVWriteError.h"
#include "core/model/CellAddress.h"
#include "core/model/DateSystem.h"
#include "core/model/Sheet.h"
#include "core/model/StyleTable.h"

namespace tavlo {

// Where each field of a write lies in the text written, row by row: offsets
// only, so a large sheet costs a few bytes a field beside its output, not its
// texts a second time. Each field remembers whether it holds a number in
// plain or percent notation, so that verifying can check it reads back as
// one (dates and times in ISO form are compared as texts only). The text the
// offsets point into is CSVWriteResult::text().
class CSVFields {
 public:
  // The largest row, in bytes of the text: a field's end within its row is
  // kept in 31 bits.
  static constexpr std::size_t maxRowSize = (std::size_t(1) << 31) - 1;

  explicit CSVFields(std::size_t delimiterSize = 1) : delimiterSize_(delimiterSize) {}
  // Room for `fields` fields in all, when their number is known.
  void reserve(std::size_t fields) { ends_.reserve(fields); }
  // A row begins at `start` in the text.
  void startRow(std::size_t start) { rows_.push_back(Row{start, ends_.size()}); }
  // The last row started gets a field, written up to `end` in the text
  // (quotes included); at most maxRowSize from the row's start.
  void add(std::size_t end, bool isNumber) {
    ends_.push_back(std::uint32_t(end - rows_.back().textStart) << 1 | (isNumber ? 1u : 0u));
  }

  bool empty() const { return rows_.empty(); }
  std::size_t rowCount() const { return rows_.size(); }
  std::size_t fieldCount(std::size_t row) const;
  bool isNumber(std::size_t row, std::size_t column) const {
    return (ends_[rows_[row].firstField + column] & 1) != 0;
  }
  // The field as it stands in the text, quotes included.
  std::string_view written(std::string_view text, std::size_t row, std::size_t column) const;
  // Whether every field of the row is empty (a row without fields included).
  bool isEmptyRow(std::size_t row) const;
  // Every row as the cell texts written, quotes taken off.
  std::vector<std::vector<std::string>> rows(std::string_view text) const;

  // Whether a field written as `written` holds `text`: the same bytes, or for
  // a quoted field what the quotes enclose, each doubled quote read as one.
  static bool holds(std::string_view written, std::string_view text);

 private:
  struct Row {
    std::size_t textStart;   // where its first field begins in the text
    std::size_t firstField;  // the index of its first field in ends_
  };
  std::size_t endOf(std::size_t index) const { return std::size_t(ends_[index] >> 1); }

  std::vector<std::uint32_t> ends_;  // per field: its end in its row, shifted left, | 1 for a number
  std::vector<Row> rows_;
  std::size_t delimiterSize_;
};

struct CSVWriteResult {
  std::string data;         // the file's bytes, byte-order mark included
  CSVFields fields;         // where the cell texts lie in text()
  CSVFormat format;         // the layout the bytes were written in
  std::string encodedFrom;  // for encodings other than UTF-8: the text the data encodes

  // The text written, as UTF-8 and without byte-order mark: the data itself
  // for UTF-8, so that a large sheet is not held twice.
  std::string_view text() const;
};

namespace CSVWriter {

// The most positions (rows x columns) write and analysisData build. Far above
// any real table (a full-height sheet of 95 columns) yet bounded, since every
// position costs a field string: a lone cell at XFD1048576 would need 17 billion.
inline constexpr std::int64_t maxPositions = 100'000'000;

// The sheet's values from A1 to the last used row and column; a field holding
// a line break, a quote or any delimiter the reader may choose (comma, TAB,
// semicolon, vertical bar) is quoted, so the file reopens as written. Throws
// CSVWriteError::unencodableCharacter when the format's encoding cannot hold
// a character, CSVWriteError::tooLarge when the grid has more than
// maxPositions positions or a row's text would pass CSVFields::maxRowSize;
// no bytes are produced then.
CSVWriteResult write(const Sheet& sheet, const StyleTable& styles, DateSystem dateSystem,
                     const CSVFormat& format);

// Throws CSVWriteError::verificationFailed unless the bytes read back from the
// saved file, split with the delimiter opening them would choose, hold the
// rows that were written (trailing empty rows aside), and every field written
// as a plain or percent number reads back as a number (or as its own digits,
// where they are more than a number keeps).
void verify(std::string_view readBack, const CSVWriteResult& written);

// The range as comma-separated UTF-8 text, every row ending with LF; numbers
// in plain notation (percentages unscaled) except dates. The range is ordered.
// Throws CSVWriteError::tooLarge when it has more than maxPositions positions.
std::string analysisData(const Sheet& sheet, const CellRange& range, const StyleTable& styles,
                         DateSystem dateSystem);

// Whether the sheet carries formatting (cell formats beyond General, date and
// percent number formats; hidden columns; row heights, hidden rows and row
// styles; merges; frozen panes) that differs from the sheet as it was read
// (an empty sheet when none is given), so that saving as CSV would lose it.
bool losesFormatting(const Sheet& sheet, const StyleTable& styles, const Sheet* baseline,
                     const StyleTable* baselineStyles);

}  // namespace CSVWriter
}  // namespace tavlo
