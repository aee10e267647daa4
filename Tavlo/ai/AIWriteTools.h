#pragma once
// The tools through which an AI gets a sheet of its own and fills it:
// add_sheet (an empty AI sheet, a copy of any sheet, or a CSV file imported)
// and write_cells (values and formulas typed into a block of an AI sheet,
// optionally filled down, answered with what the formulas now show). Every
// change goes through the AI edit wrapper, so it is one undo step of the
// document authored by the AI and counted in its round; the user's own sheets
// are never written. Handlers run on the main thread, called by the router.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "core/model/Workbook.h"
#include "display/TextMeasurer.h"
#include "platform/JSONValue.h"

namespace tavlo {

class AIWriteTools {
 public:
  // At most this many cells per write_cells call (rows reached times the longest row).
  static constexpr std::int64_t maxWriteCells = 10'000;
  // Entries of the answer's lists.
  static constexpr std::size_t maxFormulaValues = 100;
  static constexpr std::size_t maxErrors = 50;
  // An imported CSV holds at most this many stored cells.
  static constexpr std::int64_t maxImportCells = 200'000;
  // Larger files are refused before a byte is read: the cell limit would
  // refuse them anyway, after parsing all of it into memory.
  static constexpr std::size_t maxImportBytes = std::size_t{256} << 20;
  // The tab colour of every new AI sheet (ARGB).
  static constexpr const char* aiTabColor = "FFAF52DE";

  // A table read from a CSV file: its one sheet and the style table its cells refer to.
  struct ImportedTable {
    Sheet sheet;
    StyleTable styles;
  };

  // Makes the text measurer imported tables' columns are fitted with (a fresh
  // font book per call); without one they keep the default width.
  using MeasurerFactory = std::function<std::unique_ptr<TextMeasurer>()>;

  // `workbooks` must outlive this.
  explicit AIWriteTools(AIWorkbooks& workbooks, MeasurerFactory fonts = {});

  // Installs add_sheet and write_cells.
  void registerWith(AIToolRouter& router);

  JSONValue addSheet(const JSONValue& arguments);
  JSONValue writeCells(const JSONValue& arguments);

  // Reads a CSV or TSV file ("~" expanded): only a regular file, opened without
  // blocking, of at most maxImportBytes and maxImportCells. Throws AIToolError,
  // or the CSVError of text no encoding decodes.
  static ImportedTable importCSV(const std::string& path);

 private:
  AIWorkbooks& workbooks_;
  MeasurerFactory fonts_;
};

}  // namespace tavlo
