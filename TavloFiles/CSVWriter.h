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

// The cell texts a write produced, row by row and before quoting, in one
// buffer with offsets: a large sheet costs its text and a few bytes a field,
// not a string object per field. Each field remembers whether it was written
// from a number, so that verifying can check it reads back as one.
class CSVFields {
 public:
  // Room for `fields` fields in all, when their number is known.
  void reserve(std::size_t fields) { ends_.reserve(fields); }
  void startRow() { rows_.push_back(Row{text_.size(), ends_.size()}); }
  // Appends a field to the last row started.
  void add(std::string_view text, bool isNumber);

  bool empty() const { return rows_.empty(); }
  std::size_t rowCount() const { return rows_.size(); }
  std::size_t fieldCount(std::size_t row) const;
  std::string_view field(std::size_t row, std::size_t column) const;
  bool isNumber(std::size_t row, std::size_t column) const {
    return (ends_[rows_[row].firstField + column] & 1) != 0;
  }
  // Whether every field of the row is empty (a row without fields included).
  bool isEmptyRow(std::size_t row) const;
  // Every row as texts.
  std::vector<std::vector<std::string>> rows() const;

 private:
  struct Row {
    std::size_t textStart;   // where its first field begins in text_
    std::size_t firstField;  // the index of its first field in ends_
  };
  // A field's end, relative to its row's start (a row of cells stays far
  // below 2 GB: 16,384 texts of at most 32,767 characters).
  std::size_t endOf(std::size_t index) const { return std::size_t(ends_[index] >> 1); }

  std::string text_;
  std::vector<std::uint32_t> ends_;  // per field: its end in its row, shifted left, | 1 for a number
  std::vector<Row> rows_;
};

struct CSVWriteResult {
  std::string data;  // the file's bytes, byte-order mark included
  CSVFields fields;  // the cell texts written, before quoting
  CSVFormat format;  // the layout the bytes were written in
};

namespace CSVWriter {

// The most positions (rows x columns) write and analysisData build. Far above
// any real table (a full-height sheet of 95 columns) yet bounded, since every
// position costs a field string: a lone cell at XFD1048576 would need 17 billion.
inline constexpr std::int64_t maxPositions = 100'000'000;

// The sheet's values from A1 to the last used row and column. Throws
// CSVWriteError::unencodableCharacter when the format's encoding cannot hold
// a character, CSVWriteError::tooLarge when the grid has more than
// maxPositions positions; no bytes are produced then.
CSVWriteResult write(const Sheet& sheet, const StyleTable& styles, DateSystem dateSystem,
                     const CSVFormat& format);

// Throws CSVWriteError::verificationFailed unless the bytes read back from the
// saved file hold the rows that were written (trailing empty rows aside), and
// every field written from a number reads back as a number.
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
