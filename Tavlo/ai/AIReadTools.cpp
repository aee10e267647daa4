/*
 * Builds the JSON answers of the AI's read tools from a session's current workbook; nothing here
 * edits a workbook. Each handler resolves the target workbook and sheet through AIWorkbooks, reads
 * cells, table blocks and layout, and reports refusals as AIToolError. query is the one
 * asynchronous path: it copies the tables into shared sources, runs the statement on a std::async
 * thread, and posts the answer back through the MainExecutor. The alive_ weak pointer and the
 * shared stop_ tie that thread to this object's lifetime, and the destructor waits on every
 * pending future. exportSheet writes a CSV file under a name that is new for each call.
 */
#include "Tavlo/ai/AIReadTools.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <exception>
#include <future>
#include <optional>
#include <variant>
#include <vector>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "TavloFiles/CSVWriter.h"
#include "core/editing/FormulaText.h"
#include "core/formats/ValueFormatter.h"
#include "core/formula/FormulaEvaluation.h"
#include "core/model/DecimalMath.h"
#include "core/tables/ColumnSummary.h"
#include "core/tables/QueryTables.h"
#include "core/tables/SQLQuery.h"
#include "core/tables/TableBlocks.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Caps both the not_recalculated and the other_cells lists of describe_sheet, so a sheet with
// thousands of stray cells still gives a short answer; the formula count is not capped.
constexpr std::size_t maxListedCells = 20;
constexpr std::size_t maxMerges = 50;
// Caps, separately, the column widths, the hidden columns, and each list that joinedRowRuns
// returns.
constexpr std::size_t maxLayoutEntries = 40;

// FormulaText::at renders the formula for the cell `at`; the "=" is added here because the answer
// shows formulas as typed.
std::string formulaText(const CellFormula& formula, CellAddress at) {
  return "=" + FormulaText::at(formula, at);
}

JSONValue optionalNumber(const std::optional<Decimal>& value) {
  return value ? jsonNumber(*value) : JSONValue(nullptr);
}

// format is added only when the summary has a code; sum, min and max only when a sum exists, and
// min or max can still be null then.
JSONValue columnObject(const TableBlock::Column& column, const ColumnSummary& summary) {
  JSONValue::Array samples(summary.samples.begin(), summary.samples.end());
  std::vector<JSONValue::Member> members = {
      {"column", CellAddress::columnName(column.index)},
      {"name", column.name},
      {"type", summary.type},
      {"count", summary.count},
      {"samples", JSONValue(std::move(samples))},
  };
  if (summary.formatCode) members.emplace_back("format", *summary.formatCode);
  if (summary.sum) {
    members.emplace_back("sum", jsonNumber(*summary.sum));
    members.emplace_back("min", optionalNumber(summary.minimum));
    members.emplace_back("max", optionalNumber(summary.maximum));
  }
  return JSONValue::object(std::move(members));
}

// Columns are summarised only when the block has data rows, and columns whose summary type is
// "empty" are dropped. Row indices are zero-based in the block and reported one-based: dataRows
// {lower 1, upper 9} gives "2-10".
JSONValue blockObject(const TableBlock& block, const Sheet& sheet, const Workbook& workbook) {
  JSONValue::Array columns;
  if (block.dataRows) {
    for (const TableBlock::Column& column : block.columns) {
      ColumnSummary summary(column.index, *block.dataRows, sheet, *workbook.styles, workbook.dateSystem);
      if (summary.type != "empty") columns.push_back(columnObject(column, summary));
    }
  }
  std::vector<JSONValue::Member> members = {
      {"table", block.name},
      {"range", block.range.a1()},
      {"columns", JSONValue(std::move(columns))},
  };
  if (block.title) members.emplace_back("title", *block.title);
  if (block.headerRow) members.emplace_back("header_row", *block.headerRow + 1);
  if (block.dataRows) {
    members.emplace_back("data_rows", std::to_string(block.dataRows->lower + 1) + "-" +
                                          std::to_string(block.dataRows->upper + 1));
  }
  if (block.totalsRow) {
    members.emplace_back("totals_row", *block.totalsRow + 1);
    members.emplace_back(
        "note",
        "The totals row is left out of the column stats and of the SQL table; read it with read_range.");
  }
  return JSONValue::object(std::move(members));
}

// Lines first..last with a shared property, as the spans of neighbouring lines.
struct LineRun {
  // Both bounds are inclusive, so a single line has first == last; that is why joining tests last
  // + 1 == first.
  int first;
  int last;
};

// Runs of rows (each a run of the row formats) that `takes` accepts, joined
// when they touch and `same` holds for both; at most maxLayoutEntries.
template <class Takes, class Same>
std::vector<LineRun> joinedRowRuns(const RowFormats& formats, Takes takes, Same same) {
  std::vector<LineRun> runs;
  const RowFormat* previous = nullptr;
  for (const RowRun& run : formats.runs()) {
    if (!takes(run.format)) continue;
    // Joins only onto the run just taken, since `previous` is set only for accepted runs. Widening
    // to int64 keeps last + 1 from overflowing int. Example: heights 20 on 0-4 and 20 on 5-9 join
    // as 0-9; a run starting at 11 starts a new entry.
    if (previous && !runs.empty() && std::int64_t{runs.back().last} + 1 == run.first &&
        same(*previous, run.format)) {
      runs.back().last = static_cast<int>(run.last);
    } else {
      // Once maxLayoutEntries separate runs are listed, the first run that cannot be joined ends
      // the walk; later runs are not looked at.
      if (runs.size() == maxLayoutEntries) break;
      runs.push_back({static_cast<int>(run.first), static_cast<int>(run.last)});
    }
    previous = &run.format;
  }
  return runs;
}

void addLayout(const Sheet& sheet, std::vector<JSONValue::Member>& members) {
  // A frozen value with zero rows and zero columns is left out, as is no value at all.
  if (sheet.frozen && (sheet.frozen->rows > 0 || sheet.frozen->columns > 0)) {
    members.emplace_back(
        "frozen", JSONValue::object({{"rows", sheet.frozen->rows}, {"columns", sheet.frozen->columns}}));
  }
  if (!sheet.merges->empty()) {
    JSONValue::Array merged;
    for (const CellRange& range : *sheet.merges) {
      if (merged.size() == maxMerges) break;
      merged.emplace_back(range.a1());
    }
    members.emplace_back("merged", JSONValue(std::move(merged)));
  }

  JSONValue::Object widths;
  JSONValue::Array hiddenColumns;
  for (const ColumnFormat& run : *sheet.columns) {
    if (run.width && widths.size() < maxLayoutEntries) {
      // Rounds through Decimal to two places, so a stored 8.430000001 is reported as 8.43; when
      // fromDouble gives nothing, the raw width is kept.
      double rounded = *run.width;
      if (std::optional<Decimal> exact = DecimalMath::fromDouble(*run.width))
        rounded = DecimalMath::toDouble(DecimalMath::round(*exact, 2, RoundingMode::plain));
      // Column runs are labelled as stored and not joined, unlike row runs.
      widths[lineSpanLabel(true, run.first, run.last)] = rounded;
    }
    if (run.hidden && hiddenColumns.size() < maxLayoutEntries)
      hiddenColumns.emplace_back(lineSpanLabel(true, run.first, run.last));
  }
  if (!widths.empty()) members.emplace_back("column_widths", JSONValue(std::move(widths)));

  JSONValue::Object heights;
  for (const LineRun& run : joinedRowRuns(
           sheet.rowFormats, [](const RowFormat&f) { return f.height.has_value(); },
           [](const RowFormat&a, const RowFormat&b) { return a.height == b.height; })) {
    // Every row of a joined run has the same height (the `same` test), so the format at its first
    // row stands for all; that row was taken, so its height is set.
    const RowFormat* format = sheet.rowFormats.find(run.first);
    heights[lineSpanLabel(false, run.first, run.last)] = *format->height;
  }
  if (!heights.empty()) members.emplace_back("row_heights", JSONValue(std::move(heights)));

  if (!hiddenColumns.empty()) members.emplace_back("hidden_columns", JSONValue(std::move(hiddenColumns)));
  JSONValue::Array hiddenRows;
  // Hidden rows are joined whenever they touch, whatever else their formats differ in.
  for (const LineRun& run : joinedRowRuns(
           sheet.rowFormats, [](const RowFormat& f) { return f.hidden; },
           [](const RowFormat&, const RowFormat&) { return true; })) {
    hiddenRows.emplace_back(lineSpanLabel(false, run.first, run.last));
  }
  if (!hiddenRows.empty()) members.emplace_back("hidden_rows", JSONValue(std::move(hiddenRows)));
}

// The sheet named in the range, else the one named by "sheet", else the one on show.
std::size_t chosenSheet(const std::optional<std::string>& named, const JSONValue& arguments,
                        const AIWorkbooks& workbooks, const AIWorkbooks::Target& target) {
  // A sheet written in the range wins: range "Loan!A1:B2" with sheet "Other" reads Loan.
  if (named) return workbooks.sheetIndex(*named, *target.document, *target.session);
  if (std::optional<std::string> sheet = optionalString("sheet", arguments))
    return workbooks.sheetIndex(*sheet, *target.document, *target.session);
  return target.session->sheetIndex();
}

// Integers are turned into double for JSON; null is handled after the switch.
JSONValue sqlValue(const SQLQuery::Value& value) {
  switch (value.kind()) {
    case SQLQuery::Value::Kind::integer:
      return JSONValue(static_cast<double>(std::get<std::int64_t>(value.payload)));
    case SQLQuery::Value::Kind::real:
      return JSONValue(std::get<double>(value.payload));
    case SQLQuery::Value::Kind::text:
      return JSONValue(std::get<std::string>(value.payload));
    case SQLQuery::Value::Kind::null:
      break;
  }
  return JSONValue(nullptr);
}

JSONValue queryAnswer(const SQLQuery::Result& result) {
  JSONValue::Array columns(result.columns.begin(), result.columns.end());
  JSONValue::Array rows;
  rows.reserve(result.rows.size());
  for (const auto& row : result.rows) {
    JSONValue::Array values;
    values.reserve(row.size());
    for (const SQLQuery::Value& value : row) values.push_back(sqlValue(value));
    rows.emplace_back(std::move(values));
  }
  // Taken before rows is moved into the object; row_count is the rows returned, and truncated says
  // whether the row limit cut more.
  const std::size_t rowCount = rows.size();
  return JSONValue::object({
      {"columns", JSONValue(std::move(columns))},
      {"rows", JSONValue(std::move(rows))},
      {"row_count", rowCount},
      {"truncated", result.truncated},
  });
}

}  // namespace

AIReadTools::AIReadTools(AIWorkbooks& workbooks, MainExecutor& executor)
    : workbooks_(workbooks), executor_(executor) {}

AIReadTools::~AIReadTools() {
  // alive_ goes first, so any answer already posted finds its weak pointer expired and is dropped;
  // then stop is asked for so running statements end early, and each thread is waited for.
  alive_.reset();
  stop_->request();
  for (std::future<void>& statement : statements_) statement.wait();
}

void AIReadTools::registerWith(AIToolRouter& router) {
  router.setHandler(MCPToolName::describeSheet,
                    [this](const JSONValue& arguments) { return describeSheet(arguments); });
  router.setHandler(MCPToolName::readRange,
                    [this](const JSONValue& arguments) { return readRange(arguments); });
  router.setHandler(MCPToolName::evaluate,
                    [this](const JSONValue& arguments) { return evaluate(arguments); });
  // query is the only handler given a Done callback; the others return their answer at once.
  router.setAsyncHandler(MCPToolName::query, [this](const JSONValue& arguments, AIToolRouter::Done done) {
    query(arguments, std::move(done));
  });
  router.setHandler(MCPToolName::exportSheet,
                    [this](const JSONValue& arguments) { return exportSheet(arguments); });
}

JSONValue AIReadTools::describeSheet(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  // Unlike read_range, describe_sheet needs the sheet named.
  std::size_t index =
      workbooks_.sheetIndex(requiredString("sheet", arguments), *target.document, *target.session);
  const Workbook& workbook = target.session->workbook();
  const Sheet& sheet = workbook.sheet(index);

  const std::vector<TableBlock> blocks = TableBlocks::find(sheet);

  // One pass over the stored cells. Blocks come top to bottom on rows of their
  // own, so the block a row may lie in is found by walking forward with the rows.
  std::int64_t formulas = 0;
  JSONValue::Array notRecalculated;
  JSONValue::Array otherCells;
  std::size_t nextBlock = 0;
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    const CellFormula* formula = cell.formula();
    if (formula) {
      ++formulas;
      // Every formula is counted, but only the first maxListedCells not recalculated are listed,
      // each with the value read from the file.
      if (formula->status.isNotRecalculated() && notRecalculated.size() < maxListedCells) {
        notRecalculated.push_back(JSONValue::object({{"cell", address.a1()},
                                                     {"reason", formula->status.reason()},
                                                     {"value_from_file", jsonValue(cell.value)}}));
      }
    }
    // Counting formulas comes before these returns, so neither the empty-cell skip nor the
    // other_cells cap stops the count.
    if (cell.value.isEmpty() && !formula) return;
    if (otherCells.size() >= maxListedCells) return;
    while (nextBlock < blocks.size() && blocks[nextBlock].range.end().row < address.row) ++nextBlock;
    // Cells inside a block are already described by its column summaries, so only cells outside
    // every block are listed. Example: with a block ending at row 10, a cell on row 12 moves
    // nextBlock past it first.
    if (nextBlock < blocks.size() && blocks[nextBlock].range.contains(address)) return;
    std::vector<JSONValue::Member> entry = {{"cell", address.a1()}, {"value", jsonValue(cell.value)}};
    if (formula && formula->hasText()) entry.emplace_back("formula", formulaText(*formula, address));
    otherCells.push_back(JSONValue::object(std::move(entry)));
  });

  JSONValue::Array blockObjects;
  for (const TableBlock& block : blocks) blockObjects.push_back(blockObject(block, sheet, workbook));
  std::optional<CellRange> used = sheet.contentRange();
  std::vector<JSONValue::Member> members = {
      {"workbook", AIWorkbooks::aiDisplayName(*target.document)},
      {"sheet", sheet.name},
      {"role", sheet.role.isAI() ? "ai (you may write to it)" : "original (read-only for you)"},
      {"used_range", used ? JSONValue(used->a1()) : JSONValue(nullptr)},
      {"formulas", formulas},
      {"blocks", JSONValue(std::move(blockObjects))},
  };
  addLayout(sheet, members);
  if (sheet.role.isAI()) {
    // The insert_delete note appears only for AI sheets the session reports a structure lock for,
    // and points the AI to copying the sheet.
    if (std::optional<StructureLock> lock = target.session->structureLockOf(sheet.id)) {
      members.emplace_back("insert_delete", "not possible: " + lock->reason() +
                                                "; copy the sheet with add_sheet copy_from to do it");
    }
  }
  if (!notRecalculated.empty())
    members.emplace_back("not_recalculated", JSONValue(std::move(notRecalculated)));
  if (!otherCells.empty()) members.emplace_back("other_cells", JSONValue(std::move(otherCells)));
  if (const auto& authorship = sheet.role.authorship())
    members.emplace_back("by", authorText(authorship->created.author));
  return JSONValue::object(std::move(members));
}

JSONValue AIReadTools::readRange(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  RangeReference reference = parseRangeReference(requiredString("range", arguments));
  std::size_t index = chosenSheet(reference.sheet, arguments, workbooks_, target);
  const Workbook& workbook = target.session->workbook();
  const Sheet& sheet = workbook.sheet(index);

  // Reading is limited to the sheet's content, so asking for A:Z on a small sheet reads only what
  // holds content; when nothing is left the call is refused.
  std::optional<CellRange> clipped = clipToUsedRange(reference.range, sheet.contentRange());
  if (!clipped) throw AIToolError(sheet.name + " is empty in " + reference.range.label() + ".");
  const CellRange range = *clipped;
  // The cap is checked after clipping: a request clipped to A1:J300 has 3000 cells and is refused,
  // even if the part with content would have fitted.
  if (range.cellCount() > maxReadCells) {
    throw AIToolError(range.a1() + " has " + std::to_string(range.cellCount()) +
                      " cells; read_range returns at most 2000. Read a smaller range, or use query or "
                      "export_sheet for whole tables.");
  }
  bool withText = false, withFormulas = false;
  // Only "text" and "formulas" in include have an effect; other entries are ignored.
  if (std::optional<std::vector<std::string>> include = optionalStringList("include", arguments)) {
    withText = std::ranges::find(*include, "text") != include->end();
    withFormulas = std::ranges::find(*include, "formulas") != include->end();
  }

  JSONValue::Array values, texts, formulas;
  // The grids are row-major and all the same shape; a missing cell is null in each.
  for (int row = range.start().row; row <= range.end().row; ++row) {
    JSONValue::Array valueRow, textRow, formulaRow;
    for (int column = range.start().column; column <= range.end().column; ++column) {
      const Cell* cell = sheet.cells.find(row, column);
      valueRow.push_back(cell ? jsonValue(cell->value) : JSONValue(nullptr));
      if (withText) {
        if (!cell) {
          textRow.emplace_back(nullptr);
        } else {
          std::string code = workbook.styles->formatCode(cell->styleIndex);
          // The display text uses the cell's own number format code and the workbook's date
          // system.
          textRow.emplace_back(ValueFormatter::format(cell->value, code, workbook.dateSystem).text);
        }
      }
      if (withFormulas) {
        // Null when there is no cell, no formula, or a formula without text.
        formulaRow.push_back(cell && cell->formula() && cell->formula()->hasText()
                                 ? JSONValue(formulaText(*cell->formula(), CellAddress(row, column)))
                                 : JSONValue(nullptr));
      }
    }
    values.emplace_back(std::move(valueRow));
    if (withText) texts.emplace_back(std::move(textRow));
    if (withFormulas) formulas.emplace_back(std::move(formulaRow));
  }
  std::vector<JSONValue::Member> members = {
      {"workbook", AIWorkbooks::aiDisplayName(*target.document)},
      {"sheet", sheet.name},
      {"range", range.a1()},
      {"values", JSONValue(std::move(values))},
  };
  if (withText) members.emplace_back("text", JSONValue(std::move(texts)));
  if (withFormulas) members.emplace_back("formulas", JSONValue(std::move(formulas)));
  return JSONValue::object(std::move(members));
}

JSONValue AIReadTools::evaluate(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  std::string formula = requiredString("formula", arguments);
  // No range is given, so the "sheet" argument or the sheet on show supplies the sheet the formula
  // is computed on.
  std::size_t index = chosenSheet(std::nullopt, arguments, workbooks_, target);

  FormulaEvaluation::Outcome outcome =
      FormulaEvaluation::evaluate(formula, target.session->workbook(), static_cast<int>(index));
  if (outcome.isUnsupported()) {
    std::string reason = outcome.reason();
    // The reason is given its full stop only when it lacks one, so the message never ends "..".
    if (!reason.ends_with('.')) reason += ".";
    throw AIToolError("Tavlo can't calculate this formula: " + reason);
  }
  std::vector<JSONValue::Member> members = {
      {"formula", formula.starts_with('=') ? formula : "=" + formula},
      {"value", jsonValue(outcome.value())},
  };
  // text appears only for number results, formatted by ValueFormatter::general with 15.
  if (const Decimal* number = outcome.value().asNumber())
    members.emplace_back("text", ValueFormatter::general(*number, 15));
  return JSONValue::object(std::move(members));
}

void AIReadTools::query(const JSONValue& arguments, AIToolRouter::Done done) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  std::string sql = requiredString("sql", arguments);
  std::vector<ExtraTable> extra;
  if (std::optional<JSONValue::Object> tables = optionalObject("tables", arguments)) {
    // Checked before any table is built, since each named table costs work on the main thread.
    if (tables->size() > maxNamedTables) {
      throw AIToolError("tables names " + std::to_string(tables->size()) +
                        " tables; a query may name at most " + std::to_string(maxNamedTables) +
                        ". Name only the ranges the query reads.");
    }
    for (const auto& [name, value] : *tables) {
      std::optional<std::string_view> text = value.stringValue();
      if (!text) throw AIToolError("tables." + echoed(name) + " must be a range like Loan!A1:J20.");
      RangeReference reference = parseRangeReference(*text);
      // A range without a sheet name reads the sheet on show.
      std::size_t sheet = reference.sheet
                              ? workbooks_.sheetIndex(*reference.sheet, *target.document, *target.session)
                              : target.session->sheetIndex();
      extra.push_back({name, sheet, reference.range});
    }
  }

  // The sources read a copy of the workbook as it is now: the statement sees
  // none of the changes made while it runs, and needs nothing of the document
  // afterwards, which may be closed meanwhile.
  auto sources = std::make_shared<std::vector<SQLQuery::TableSource>>();
  try {
    *sources = QueryTables::sources(target.session->workbook(), extra);
  } catch (const QueryTables::TooManyCells& tooMany) {
    // Too many cells is refused as a tool error before any thread starts.
    throw AIToolError(tooMany.message);
  }
  // Drops finished threads so statements_ does not grow with every call; wait_for(0) never blocks.
  std::erase_if(statements_, [](const std::future<void>& statement) {
    return statement.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  // The statement is run and waited for (up to its time-out and half a second)
  // on a thread of its own; the answer is made and given on the main thread,
  // where the sources are released too.
  statements_.push_back(std::async(
      std::launch::async, [&executor = executor_, alive = std::weak_ptr<bool>(alive_), run = runStatement,
                           stop = stop_, sql = std::move(sql), sources, done = std::move(done)]() mutable {
        SQLQuery::Limits limits;
        limits.rows = maxQueryRows;
        limits.timeout = queryTimeout;
        // A placeholder: each path below overwrites it, and any exception becomes a QueryError, so
        // the thread always posts an outcome.
        std::variant<SQLQuery::Result, SQLQuery::QueryError> outcome = SQLQuery::QueryError("");
        try {
          outcome = run(sql, *sources, limits, stop.get());
        } catch (const SQLQuery::QueryError& error) {
          outcome = error;
        } catch (const std::exception& error) {
          outcome = SQLQuery::QueryError(error.what());
        }
        executor.post([alive, sources = std::move(sources), done = std::move(done),
                       outcome = std::move(outcome)] {
          // When this object has gone, done is not called and the answer is dropped.
          if (alive.expired()) return;
          if (const auto* error = std::get_if<SQLQuery::QueryError>(&outcome)) {
            done(std::make_exception_ptr(AIToolError("The query failed: " + error->message +
                                                     ". Tables: " + QueryTables::listing(*sources) + ".")));
            return;
          }
          done(queryAnswer(std::get<SQLQuery::Result>(outcome)));
        });
      }));
}

std::string AIReadTools::exportFolder() {
  return Folders::appCacheFolder() + "/exports";
}

std::string AIReadTools::exportFileName(const std::string& workbook, const std::string& sheet,
                                        std::chrono::system_clock::time_point time, int number) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // A file system takes names of at most NAME_MAX bytes: the workbook's name
  // gives way first, then the sheet's, each cut between characters.
  const std::string tail =
      std::string("-") + stamp + (number > 1 ? "-" + std::to_string(number) : std::string()) + ".csv";
  std::string head = "-" + sheet;
  if (head.size() + tail.size() > NAME_MAX)
    head.resize(Text::characterBoundary(head, NAME_MAX - tail.size()));
  // room can be zero, and then the workbook's name is left out entirely.
  const std::size_t room = NAME_MAX - tail.size() - head.size();
  std::string name = workbook.substr(0, Text::characterBoundary(workbook, room)) + head + tail;
  // Each replacement swaps one byte for one byte, so the length limit still holds.
  std::ranges::replace(name, '/', '-');
  std::ranges::replace(name, ':', '-');
  return name;
}

// Each export gets a file of its own: the AI reads one after another, and two
// made in the same second must not overwrite each other.
std::string AIReadTools::writeExport(const std::string& folder, const std::string& workbook,
                                     const std::string& sheet, std::string_view bytes) const {
  // One timestamp serves every try, so the numbers count exports within that second.
  const auto time = clock();
  for (int number = 1; number <= maxExportsPerSecond; ++number) {
    std::string path = folder + "/" + exportFileName(workbook, sheet, time, number);
    // Mode 0600 leaves the file readable by its owner only; a failed creation moves on to the next
    // number.
    if (FileIO::createExclusive(path, bytes, 0600)) return path;
  }
  throw AIToolError("Tavlo could not make a new file in " + folder +
                    " for the export. Ask the user to check that folder, then try again.");
}

JSONValue AIReadTools::exportSheet(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  std::size_t index =
      workbooks_.sheetIndex(requiredString("sheet", arguments), *target.document, *target.session);
  std::optional<CellRange> requested;
  if (std::optional<std::string> text = optionalString("range", arguments))
    requested = parseRangeReference(*text).range;  // a sheet written in front is ignored

  const Workbook& workbook = target.session->workbook();
  const Sheet& sheet = workbook.sheet(index);
  std::optional<CellRange> used = sheet.contentRange();
  if (!used) throw AIToolError(sheet.name + " is empty: there is nothing to export.");
  std::optional<CellRange> range = requested ? clipToUsedRange(*requested, used) : std::nullopt;
  // Without a usable range the export runs from A1 to the end of the content, even when content
  // starts later: content in C3:F10 exports A1:F10.
  if (!range) range = CellRange(CellAddress(0, 0), used->end());

  std::string bytes;
  try {
    bytes = CSVWriter::analysisData(sheet, *range, *workbook.styles, workbook.dateSystem);
  } catch (const CSVWriteError& error) {
    // Other CSV errors pass through unchanged; only tooLarge gets a message that suggests giving a
    // range.
    if (error.kind() != CSVWriteError::Kind::tooLarge) throw;
    throw textFileTooLarge(sheet.name, *range, "Give range to export a part of it.");
  }
  const std::string folder = exportFolder();
  // The folder is made before writeExport tries to create the file in it.
  Folders::makePrivateFolders(folder);
  const std::string path =
      writeExport(folder, AIWorkbooks::aiDisplayName(*target.document), sheet.name, bytes);

  // The values of the export's first row, so the AI sees the headers without opening the file.
  JSONValue::Array firstRow;
  for (int column = range->start().column; column <= range->end().column; ++column) {
    const Cell* cell = sheet.cells.find(range->start().row, column);
    firstRow.push_back(cell ? jsonValue(cell->value) : JSONValue(nullptr));
  }
  return JSONValue::object({
      {"path", path},
      {"rows", range->rowCount()},
      {"columns", range->columnCount()},
      {"first_row", JSONValue(std::move(firstRow))},
      {"range", range->a1()},
  });
}

}  // namespace tavlo
