#pragma once
// Turning a file into a recalculated workbook: an .xlsx package with the
// source the next save writes into, or a delimited text table with the layout
// it was read in and fitted column widths. Files are read whole into memory
// (never mapped, so another program truncating the file cannot crash us), and
// a path that is not a regular file (a named pipe or a device called *.csv) is
// refused at once.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "TavloFiles/CSVFormat.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriteError.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"
#include "core/model/Workbook.h"
#include "display/TextMeasurer.h"

namespace tavlo::DocumentLoader {

inline constexpr const char* workbookType = "org.openxmlformats.spreadsheetml.sheet";
inline constexpr const char* csvType = "public.comma-separated-values-text";
inline constexpr const char* tsvType = "public.tab-separated-values-text";
// .txt tables: delimited, but not a type the application writes.
inline constexpr const char* delimitedTextType = "public.delimited-values-text";

struct Loaded {
  Workbook workbook;  // recalculated
  std::optional<XLSXSource> source;
  std::optional<CSVFormat> csvFormat;
  // What recalculating the workbook left (plan, dependencies, parse cache,
  // memos), for the session that edits this workbook: its first edit then
  // costs what any edit costs. It travels with the workbook, to whichever
  // thread installs it.
  IncrementalRecalculator recalculation;
  // By sheet id: cells past the last row or column that were left out.
  std::map<std::int64_t, std::int64_t> cellsOutsideSheet;
  // By sheet id: cells whose text was cut to the 32,767 characters a cell holds.
  std::map<std::int64_t, std::int64_t> cellsWithTextCut;
  // Why the package cannot take a save of its own (XLSXWriter::updateRefusal),
  // as far as a bounded check can tell: it can then only be saved as a new
  // package.
  std::optional<XLSXWriteError> updateRefusal;
};

// A delimited text table: the type name says so ("separated-values" or
// "delimited" in it), or the path's extension is csv, tsv or txt (any case).
bool isDelimitedText(const std::optional<std::string>& path, const std::optional<std::string>& typeName);

// The type name of a file by its extension: xlsx and anything unknown the
// workbook type; csv, tsv and txt each their own delimited type.
std::string typeForPath(const std::string& path);

// Reads and recalculates the file. Throws std::filesystem::filesystem_error
// (unreadable, or not a regular file), CSVError or XLSXError. Text tables get
// column widths fitted with the measurer; without one they keep the default.
Loaded load(const std::string& path, const std::optional<std::string>& typeName,
            const TextMeasurer* measurer = nullptr);

// Replaces every sheet's column formats by widths fitted to its first 2000 rows.
void fitColumns(Workbook& workbook, const TextMeasurer& measurer);

}  // namespace tavlo::DocumentLoader
