#pragma once
// Reading delimited text (.csv, .tsv, .txt) as a one-sheet workbook: the
// encoding, delimiter and line ending are detected, fields are split
// quote-aware, and each field becomes a boolean, date, percentage, number or
// the text exactly as it stood. Synchronous value code, no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/CSVDocument.h"
#include "TavloFiles/CSVError.h"
#include "core/model/Cell.h"
#include "core/model/StyleTable.h"

namespace tavlo::CSVReader {

// The file's bytes as a workbook whose one sheet has the given name ("Sheet1"
// when empty). Throws CSVError::unreadableText when no encoding decodes them.
CSVDocument read(std::string_view bytes, std::string_view sheetName);
// read, giving up (nothing) as soon as the sheet would hold more than
// maxCells cells: a large file of short fields costs no more memory than the
// cells allowed.
std::optional<CSVDocument> read(std::string_view bytes, std::string_view sheetName, std::int64_t maxCells);
// Reads the file (its error is thrown unchanged) and names the sheet after the
// file name without its extension.
CSVDocument readContentsOf(const std::string& path);

// The rows of a text, each a list of unquoted fields; no typing, no trimming.
std::vector<std::vector<std::string>> rows(std::string_view text, char32_t delimiter);

// Comma, TAB, semicolon or vertical bar: the one that most sampled lines agree
// on (comma when none does).
char32_t detectDelimiter(std::string_view text);

// The cell one non-empty field becomes (booleans, dates, percentages, plain
// numbers; else the untrimmed text), with its style in the import style table.
Cell cellFor(std::string_view field);

// Whether the field would be a number but for its more than 15 significant
// digits: the reader keeps such digits as text so that identifiers survive.
bool isNumberKeptAsText(std::string_view field);

// The five formats a read gives: General, "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss",
// "0%" and "0.00%" at style indexes 0 to 4.
const StyleTable& importStyles();

}  // namespace tavlo::CSVReader
