/*
 * Implements the add_sheet and write_cells tools and registers them with the router. add_sheet
 * resolves the workbook and builds an AI role stamped with the client, the model and the time.
 * Inside one performAIEdit it then copies an existing sheet, adds an empty one, or adds one filled
 * from an imported CSV, mapping number formats and auto-fitting columns. write_cells resolves an
 * AI sheet and turns each JSON value into a CellInput. It checks the sheet edges, the cell count,
 * the formula text and the merges before anything changes. Then, in one edit, it enters the rows
 * and may fill the last row down. Its reply lists formula results, errors, and values that a merge
 * moved to its top-left cell.
 */
#include "Tavlo/ai/AIWriteTools.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/session/SheetCommands.h"
#include "TavloFiles/CSVReader.h"
#include "core/editing/FormulaText.h"
#include "core/editing/SheetName.h"
#include "core/formats/CellInput.h"
#include "core/model/AIAuthorship.h"
#include "core/model/DecimalMath.h"
#include "core/model/StyleTable.h"
#include "core/model/UnwritableTextError.h"
#include "display/AutoFit.h"
#include "display/StyleResolver.h"
#include "platform/FileIO.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Returned as the "role" of add_sheet's reply.
constexpr const char* aiRoleText = "ai (you may write to it)";

// A fresh AI sheet's role: created now (whole seconds) by the calling client and model.
SheetRole newAIRole(const AISession& ai, const SheetSession& session) {
  // Floored to whole seconds, so the stamp carries no fraction of a second.
  const auto now = std::chrono::floor<std::chrono::seconds>(session.clock());
  return SheetRole::ai(
      AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai(ai.clientName(), ai.model()), now)));
}

// Puts the imported cells into the new, empty sheet at `index`. Each imported
// style becomes a target style with the same number format over style 0 (fonts,
// fills and borders of the import are not carried over), looked up once.
void placeImportedCells(Workbook& workbook, std::size_t index, const AIWriteTools::ImportedTable& table) {
  // A memo from imported style index to target style index. Each imported style is resolved once,
  // however many cells use it.
  std::map<int, int> targetStyles;
  auto targetStyle = [&](int imported) {
    auto found = targetStyles.find(imported);
    if (found != targetStyles.end()) return found->second;
    const std::string code = table.styles.formatCode(imported);
    // A General number format maps to style 0 itself. Any other format becomes workbook.styleIndex
    // of style 0 with that custom code.
    const int style = StyleTable::isGeneralCode(code)
                          ? 0
                          : workbook.styleIndex(0, CellInput::SuggestedFormat::custom(code));
    targetStyles.emplace(imported, style);
    return style;
  };
  // The sheet is new and empty: the imported grid is taken whole (its nodes
  // shared) and only cells whose style index changes are rewritten.
  SparseGrid<Cell>& cells = workbook.mutableSheet(index).cells;
  // The restyled cells are collected during the walk and set only after it, so the walk never
  // meets a grid that is being changed.
  cells = table.sheet.cells;
  std::vector<std::pair<CellAddress, Cell>> restyled;
  table.sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    const int style = targetStyle(cell.styleIndex);
    if (style == cell.styleIndex) return;
    Cell changed = cell;
    changed.styleIndex = style;
    restyled.emplace_back(address, std::move(changed));
  });
  for (auto& [address, cell] : restyled) cells.set(address, std::move(cell));
}

// Column widths are measured against the digit width of style 0's font. The fitted list replaces
// the sheet's column formats whole.
void fitColumns(Workbook& workbook, std::size_t index, const TextMeasurer& measurer) {
  const StyleResolver styles(workbook);
  const double digit = digitWidth(measurer, styles.style(0).font);
  std::vector<ColumnFormat> fitted = AutoFit::columns(workbook.sheet(index), styles, workbook.dateSystem,
                                                      digit, measureAt(measurer, 1.0), 2000);
  workbook.mutableSheet(index).columns = Shared<std::vector<ColumnFormat>>(std::move(fitted));
}

// What one JSON value of write_cells' rows enters into a cell.
CellInput cellInput(const JSONValue& value, std::size_t row, std::size_t column, DateSystem dateSystem) {
  // Names the value in errors by its 0-based place in the rows argument, for example "rows[2][0]".
  const std::string place = "rows[" + std::to_string(row) + "][" + std::to_string(column) + "]";
  switch (value.kind()) {
    case JSONValue::Kind::string:
      // A string is parsed with the workbook's date system, as typed input is.
      return CellInput::parse(*value.stringValue(), dateSystem);
    case JSONValue::Kind::number:
      // A number that DecimalMath cannot turn into a Decimal is refused with its place, for
      // example "rows[2][0] is not a finite number."
      if (std::optional<Decimal> number = DecimalMath::fromDouble(*value.doubleValue()))
        return CellInput::number(*number);
      throw AIToolError(place + " is not a finite number.");
    case JSONValue::Kind::boolean:
      return CellInput::value(CellValue::boolean(*value.boolValue()));
    case JSONValue::Kind::null:
      // null clears the cell rather than being skipped.
      return CellInput::clear();
    case JSONValue::Kind::array:
    case JSONValue::Kind::object:
      // Lists and objects leave the switch and reach the error below.
      break;
  }
  throw AIToolError(place + " must be a string, number, boolean or null.");
}

// The formula values and errors of the written block, in row-major order.
void addResultLists(const Sheet& sheet, const CellRange& block, std::vector<JSONValue::Member>& members) {
  // Each cell is checked in order. A formula that was not recalculated is reported as an error
  // with its reason. Next, an error value is reported, with its formula text as seen at that
  // address. Last, any other formula's value is listed. Each list stops growing at its cap, and a
  // key is added only when its list is non-empty.
  JSONValue::Array values;
  JSONValue::Array errors;
  sheet.cells.forEachIn(block, [&](CellAddress address, const Cell& cell) {
    const CellFormula* formula = cell.formula();
    if (formula && formula->status.isNotRecalculated() && errors.size() < AIWriteTools::maxErrors) {
      errors.push_back(JSONValue::object(
          {{"cell", address.a1()}, {"error", "not calculated: " + formula->status.reason()}}));
      return;
    }
    if (cell.value.isError() && errors.size() < AIWriteTools::maxErrors) {
      std::vector<JSONValue::Member> entry = {{"cell", address.a1()}, {"error", jsonValue(cell.value)}};
      if (formula && formula->hasText())
        entry.emplace_back("formula", "=" + FormulaText::at(*formula, address));
      errors.push_back(JSONValue::object(std::move(entry)));
      return;
    }
    if (formula && values.size() < AIWriteTools::maxFormulaValues)
      values.push_back(JSONValue::object({{"cell", address.a1()}, {"value", jsonValue(cell.value)}}));
  });
  if (!values.empty()) members.emplace_back("formula_values", JSONValue(std::move(values)));
  if (!errors.empty()) members.emplace_back("errors", JSONValue(std::move(errors)));
}

// The written and filled cells that lie inside a merge but not at its top-left
// cell: a merged area holds its content there, so that is where their values
// went. The filled rows, below the written ones through `block`'s last row, take
// every column of the block. The first 50 are listed, the others counted.
struct MovedIntoMerges {
  JSONValue::Array listed;
  // Merged cells counted beyond the listed cap.
  std::int64_t notListed = 0;
};

MovedIntoMerges valuesMovedIntoMerges(const Sheet& sheet, const std::vector<std::vector<CellInput>>& inputs,
                                      const CellRange& block) {
  const CellAddress start = block.start();
  MovedIntoMerges moved;
  for (const CellRange& merge : *sheet.merges) {
    // i is the row's offset from the block's first row. Rows above the block or below its last row
    // are skipped.
    for (int row = merge.start().row; row <= merge.end().row; ++row) {
      const std::int64_t i = std::int64_t{row} - start.row;
      if (i < 0 || row > block.end().row) continue;
      // A written row counts only as far as its own length, since rows may differ in length, while
      // a filled row spans the whole block. Example: block A1:C5 written by rows of lengths 3 and
      // 1, with merge B2:C3. Row 2 has width 1, so B2 and C2 are skipped. Row 3 is filled, so B3
      // and C3 are listed as going to B2.
      const std::int64_t width = i < static_cast<std::int64_t>(inputs.size())
                                     ? static_cast<std::int64_t>(inputs[i].size())
                                     : std::int64_t{block.end().column} - start.column + 1;
      for (int column = merge.start().column; column <= merge.end().column; ++column) {
        const std::int64_t j = std::int64_t{column} - start.column;
        const CellAddress address(row, column);
        if (j < 0 || j >= width || address == merge.start()) continue;
        // maxErrors also caps this list; further cells are only counted.
        if (moved.listed.size() >= AIWriteTools::maxErrors) {
          ++moved.notListed;
          continue;
        }
        moved.listed.push_back(JSONValue::object(
            {{"cell", address.a1()}, {"went_to", merge.start().a1()}, {"merged_area", merge.a1()}}));
      }
    }
  }
  return moved;
}

// A fill copies each column of its source row down that column, and every
// filled cell keeps that column's formula only if a merge never joins two
// columns on its way: a merge shows one cell for all the columns it covers,
// and holds what is entered into any of them in its top-left cell. So the
// source row may not lie under a merge across several of the fill's columns,
// and a filled cell may lie in a merge only in the merge's own first column.
// Refused before anything changes.
void refuseMergesAcrossFilledColumns(const Sheet& sheet, int sourceRow, const CellRange& block) {
  for (const CellRange& merge : *sheet.merges) {
    // first and last are the columns that the merge and the block share; a merge outside the
    // block's columns is skipped.
    const int first = std::max(merge.start().column, block.start().column);
    const int last = std::min(merge.end().column, block.end().column);
    if (last < first) continue;
    // Example: source row 3 under merge A3:B4, with block A1:C10. The shared columns A and B are
    // two, so the fill is refused with covered A3:B3.
    if (sourceRow >= merge.start().row && sourceRow <= merge.end().row && last > first) {
      const CellRange covered(CellAddress(sourceRow, first), CellAddress(sourceRow, last));
      throw AIToolError("fill_down_to cannot copy row " + std::to_string(sourceRow + 1) +
                        ": the merged range " + merge.a1() + " covers " + covered.a1() +
                        ", which shows one cell for several columns, so each column would not keep its own "
                        "formula. Unmerge it first, or end the written rows below the merge.");
    }
    // The filled rows run from the row below the source to the block's end. The fill is refused
    // when they meet a merge in any column after the merge's first. Merge B6:C7 in block A1:C10 is
    // refused. Merge C6:D7 shares only its own first column C, so it passes.
    const int top = std::max(merge.start().row, sourceRow + 1);
    const int bottom = std::min(merge.end().row, block.end().row);
    if (top <= bottom && last > merge.start().column) {
      const CellRange filled(CellAddress(top, first), CellAddress(bottom, last));
      throw AIToolError("fill_down_to cannot fill " + filled.a1() + ": it lies in the merged range " +
                        merge.a1() + ", which keeps only its top-left cell " + merge.start().a1() +
                        ", so a column would get another column's formula. Unmerge it first, or keep "
                        "the fill out of its rows.");
    }
  }
}

}  // namespace

// fonts may be empty; imported sheets then keep their columns unfitted.
AIWriteTools::AIWriteTools(AIWorkbooks& workbooks, MeasurerFactory fonts)
    : workbooks_(workbooks), fonts_(std::move(fonts)) {}

// Each handler captures this, so this object must outlive the router's use of the handlers.
void AIWriteTools::registerWith(AIToolRouter& router) {
  router.setHandler(MCPToolName::addSheet,
                    [this](const JSONValue& arguments) { return addSheet(arguments); });
  router.setHandler(MCPToolName::writeCells,
                    [this](const JSONValue& arguments) { return writeCells(arguments); });
}

AIWriteTools::ImportedTable AIWriteTools::importCSV(const std::string& path) {
  requireAbsolutePath("from_csv", path, "~/Downloads/data.csv");
  const std::string file = AIWorkbooks::standardizedPath(path);
  // Workbook extensions are turned away with a pointer to open_file, before any file is read.
  if (const std::string extension = lowercasedExtension(file);
      extension == "xlsx" || extension == "xlsm" || extension == "xls") {
    throw AIToolError("from_csv imports .csv and .tsv files, and " +
                      std::filesystem::path(file).filename().string() +
                      " is a workbook: open it with open_file instead.");
  }
  std::optional<std::string> bytes;
  try {
    // Reads at most maxImportBytes; a larger file is refused through the file_too_large error
    // below.
    bytes = FileIO::readRegularFileIfExists(file, maxImportBytes);
  } catch (const std::filesystem::filesystem_error& error) {
    // A named pipe or a device would block the main thread or never end.
    if (error.code() == std::errc::invalid_argument)
      throw AIToolError("Tavlo could not import " + file + ": it is not a regular file.");
    if (error.code() == std::errc::file_too_large)
      throw AIToolError("That file is larger than 256 MiB; Tavlo imports smaller tables.");
  }
  // An empty result means nothing exists at the path.
  if (!bytes) throw AIToolError("There is no file at " + file + ".");
  // Stops at the first cell past the limit: a file of short fields would
  // otherwise be held whole as cells before it could be refused.
  std::optional<CSVDocument> document = CSVReader::read(*bytes, "import", maxImportCells);
  // The reader returns nothing when the cell limit is passed.
  if (!document) throw AIToolError("That CSV has more than 200,000 cells; Tavlo imports smaller tables.");
  // The import's first sheet and its style table, from which placeImportedCells takes number
  // formats.
  return ImportedTable{document->workbook.sheet(0), *document->workbook.styles};
}

JSONValue AIWriteTools::addSheet(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  const std::string name(Text::trimmed(requiredString("name", arguments)));
  AISession& ai = workbooks_.aiSession();
  // The model is set on the session before the role is built, so the new sheet's stamp names it.
  if (std::optional<std::string> model = optionalString("model", arguments); model && !model->empty())
    ai.setModel(AIAuthorship::shortName(*model));
  const SheetRole role = newAIRole(ai, *target.session);

  std::optional<std::size_t> source;
  if (std::optional<std::string> copyFrom = optionalString("copy_from", arguments))
    source = workbooks_.sheetIndex(*copyFrom, *target.document, *target.session);
  std::optional<ImportedTable> imported;
  if (std::optional<std::string> csv = optionalString("from_csv", arguments)) imported = importCSV(*csv);
  // Both sources have been read by now, but nothing in the workbook has changed yet.
  if (source && imported) throw AIToolError("Give copy_from or from_csv, not both.");

  std::size_t index = 0;
  try {
    workbooks_.performAIEdit("AI: Add Sheet", target.session, [&](Workbook& workbook) {
      // A copy keeps its source's cells, while a new sheet starts empty. Either way, the role and
      // tab colour are set afterwards, so a copy of original data becomes an AI sheet.
      index = source ? workbook.copySheet(*source, name) : workbook.addSheet(name, std::nullopt, role);
      Sheet& sheet = workbook.mutableSheet(index);
      sheet.role = role;
      sheet.tabColor = aiTabColor;
      if (imported) {
        placeImportedCells(workbook, index, *imported);
        // Without a measurer, the columns keep their default widths.
        if (std::unique_ptr<TextMeasurer> measurer = fonts_ ? fonts_() : nullptr)
          fitColumns(workbook, index, *measurer);
      }
    });
  } catch (const SheetEditError& error) {
    // A SheetEditError without a problem is passed on unchanged. One that carries a problem is
    // reworded with the hint to pick another name.
    if (!error.problem()) throw;
    throw AIToolError(message(*error.problem()) + " Pick another name for the new sheet.");
  }

  // Read from the workbook after the edit; position is 1-based, and used_range is null for an
  // empty sheet.
  const Sheet& sheet = target.session->workbook().sheet(index);
  const std::optional<CellRange> used = sheet.contentRange();
  return JSONValue::object({
      {"sheet", sheet.name},
      {"position", index + 1},
      {"used_range", used ? JSONValue(used->a1()) : JSONValue(nullptr)},
      {"role", aiRoleText},
  });
}

JSONValue AIWriteTools::writeCells(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  const std::size_t index =
      workbooks_.sheetIndex(requiredString("sheet", arguments), *target.document, *target.session);
  workbooks_.requireAISheet(index, *target.session);
  const CellAddress start = parseCellReference(requiredString("start", arguments));
  std::optional<JSONValue::Array> rows = optionalList("rows", arguments);
  // A missing rows argument and an empty list are refused alike.
  if (!rows || rows->empty()) throw AIToolError("rows is required.");

  const DateSystem dateSystem = target.session->workbook().dateSystem;
  std::vector<std::vector<CellInput>> inputs;
  inputs.reserve(rows->size());
  std::size_t width = 0;
  // Rows may differ in length, and the block takes the longest. Example: [[1,2,3],[4]] at B2 gives
  // width 3 and block B2:D3. An empty row writes nothing but still takes up a row.
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const JSONValue::Array* row = (*rows)[i].arrayValue();
    if (!row) throw AIToolError("rows[" + std::to_string(i) + "] must be a list of values.");
    std::vector<CellInput>& line = inputs.emplace_back();
    line.reserve(row->size());
    for (std::size_t j = 0; j < row->size(); ++j) line.push_back(cellInput((*row)[j], i, j, dateSystem));
    width = std::max(width, row->size());
  }

  const std::int64_t lastWritten = std::int64_t{start.row} + static_cast<std::int64_t>(inputs.size()) - 1;
  std::int64_t lastRow = lastWritten;
  if (std::optional<std::int64_t> fillDownTo = optionalWholeNumber("fill_down_to", arguments)) {
    // fill_down_to is a 1-based row number. Example: two rows written at B2 end on row 3 (0-based
    // 2). fill_down_to 3 is refused, and fill_down_to 10 sets lastRow to 9.
    if (*fillDownTo - 1 <= lastWritten) {
      throw AIToolError("fill_down_to (" + std::to_string(*fillDownTo) +
                        ") must be below the last written row (" + std::to_string(lastWritten + 1) + ").");
    }
    lastRow = *fillDownTo - 1;
  }
  const auto columns = static_cast<std::int64_t>(width);
  // A width of 0 means every row was empty. The edge tests use 64-bit values, so a large
  // fill_down_to cannot wrap.
  if (width == 0 || std::int64_t{start.column} + columns > CellAddress::maxColumns ||
      lastRow >= CellAddress::maxRows) {
    throw AIToolError("Nothing to write, or the cells would go past the edge of the sheet.");
  }
  // Counted as rows times block width, filled rows included, so three columns filled down 4000
  // rows count as 12000 cells.
  if ((lastRow - start.row + 1) * columns > maxWriteCells)
    throw AIToolError("That is more than 10000 cells in one call; write in smaller parts.");

  const CellRange block(start,
                        CellAddress(static_cast<int>(lastRow), static_cast<int>(start.column + columns - 1)));
  // The sheet's id, not its index, keys the touched cells.
  const std::int64_t sheetID = target.session->workbook().sheet(index).id;
  // Refused before any change (the round stays as it was), as entering would refuse it.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t j = 0; j < inputs[i].size(); ++j) {
      // Every formula is checked at its target address before the edit begins, so a refusal leaves
      // the sheet and the round untouched.
      if (const std::string* formula = inputs[i][j].asFormula())
        UnwritableTextError::check(
            UnwritableTextError::Kind::formula, *formula,
            CellAddress(start.row + static_cast<int>(i), start.column + static_cast<int>(j)));
    }
  }
  // The merge rule applies only when rows are filled below the written ones.
  if (lastRow > lastWritten)
    refuseMergesAcrossFilledColumns(target.session->workbook().sheet(index), static_cast<int>(lastWritten), block);
  // Worked out from the merges before the edit, and reported with the result.
  MovedIntoMerges moved = valuesMovedIntoMerges(target.session->workbook().sheet(index), inputs, block);
  workbooks_.performAIEdit(
      "AI: Write Cells", target.session,
      [&](Workbook& workbook) {
        // Entered in row-major order at start plus (i, j). Cells past a short row's end are left
        // as they were.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          for (std::size_t j = 0; j < inputs[i].size(); ++j) {
            workbook.enter(inputs[i][j],
                           CellAddress(start.row + static_cast<int>(i), start.column + static_cast<int>(j)),
                           index);
          }
        }
        if (lastRow > lastWritten) {
          // Copies the last written row across all the block's columns, down to lastRow.
          workbook.fillDown(static_cast<int>(lastWritten), LineSpan{block.start().column, block.end().column},
                            static_cast<int>(lastRow), index);
        }
      },
      [&](const Workbook&) {
        // Names every cell of the block as touched, including cells that a short row left
        // unwritten.
        SheetSession::AITouched touched;
        std::set<CellAddress>& cells = touched[sheetID];
        for (int row = block.start().row; row <= block.end().row; ++row)
          for (int column = block.start().column; column <= block.end().column; ++column)
            cells.emplace_hint(cells.end(), row, column);
        return touched;
      });

  const Sheet& sheet = target.session->workbook().sheet(index);
  std::vector<JSONValue::Member> members = {{"sheet", sheet.name}, {"written", block.a1()}};
  // The lists are read from the sheet after the edit, so formulas show their recalculated results.
  addResultLists(sheet, block, members);
  if (!moved.listed.empty()) members.emplace_back("merged", JSONValue(std::move(moved.listed)));
  // The count of merged cells beyond the list's cap, added only when some were left out.
  if (moved.notListed > 0) members.emplace_back("merged_not_listed", moved.notListed);
  return JSONValue::object(std::move(members));
}

}  // namespace tavlo
