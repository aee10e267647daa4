/*
 * Handles edit_rows_columns on an AI sheet: one call either inserts or deletes a span of rows or
 * columns, or changes their look (size, autofit, hiding, frozen panes). editRowsColumns reads the
 * span and the options and refuses conflicting combinations. shiftLines hands a LineShift to the
 * session, whose edit runs through performAIEdit, and reports updated and broken formulas.
 * changeLook checks nothing itself (checkLook runs first), measures autofit sizes before editing,
 * and then applies every change in one performAIEdit call. Errors from the structure edit are
 * reworded for the AI as AIToolError.
 */
#include "Tavlo/ai/AIRowColumnTools.h"

#include <cmath>
#include <map>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/session/ContentFit.h"
#include "core/editing/FormulaRewriter.h"
#include "core/editing/StructureEdit.h"

namespace tavlo {

namespace {

// Which lines a call works on.
struct Span {
  // False means the span is rows.
  bool columns = false;
  LineSpan lines;

  SheetAxis axis() const { return columns ? SheetAxis::columns : SheetAxis::rows; }
  std::string label() const { return lineSpanLabel(columns, lines.lower, lines.upper); }
  std::string label(int line) const { return lineSpanLabel(columns, line, line); }
};

// What a call asks for, as read.
struct Request {
  // insert and remove are set only by an explicit true; hidden and freeze stay optional so that
  // false can unhide or unfreeze.
  bool insert = false;
  bool remove = false;
  std::optional<double> width;
  std::optional<double> height;
  bool autofit = false;
  std::optional<bool> hidden;
  std::optional<bool> freeze;

  // hidden=false and freeze=false count as changes, since only a missing option is left out.
  bool changesLook() const { return width || height || autofit || hidden || freeze; }
};

std::string structureMessage(const StructureEditError& error) {
  switch (error.kind()) {
    case StructureEditError::Kind::unreadableFormula:
      return "Tavlo can't read the formula in " + error.name() + "!" + error.cell().a1() +
             ", so it couldn't keep its references right. Nothing changed.";
    case StructureEditError::Kind::unreadableName:
      return "Tavlo can't read the defined name " + error.name() +
             ", so it couldn't keep its references right. Nothing changed.";
    case StructureEditError::Kind::splitsArrayFormula:
      return "That would split the array formula in " + error.range().a1() + ". Nothing changed.";
    case StructureEditError::Kind::splitsDataTable:
      return "That would change part of the data table in " + error.range().a1() + ". Nothing changed.";
    case StructureEditError::Kind::wouldPushContentOffSheet:
      break;
  }
  // Reached only for wouldPushContentOffSheet, the one kind without a return in the switch.
  return "There is no room: inserting would push cells with content off the end of the sheet.";
}

// Refuses a change of look the arguments cannot mean, in the order the checks are documented.
void checkLook(const Span& span, const Request& request) {
  if (request.width && !span.columns) throw AIToolError("width is for columns; rows have height.");
  if (request.height && span.columns) throw AIToolError("height is for rows; columns have width.");
  if (request.autofit && (request.width || request.height))
    throw AIToolError("Give a size or autofit, not both.");
  // A width of 0 is refused here although format_cells' column_width takes
  // it: this tool has hidden=true for that, and the message points there.
  if (request.width && !(*request.width > 0 && *request.width <= Sheet::maxColumnWidth)) {
    throw AIToolError("width must be more than 0 and at most 255 characters; hidden=true hides columns.");
  }
  if (request.height && !(*request.height > 0 && *request.height <= Sheet::maxRowHeight)) {
    throw AIToolError("height must be more than 0 and at most 409 points; hidden=true hides rows.");
  }
  // freeze=false has no such rule. Rows "1:3" have lower 0 and freeze the top three rows; rows
  // "2:3" are refused.
  if (request.freeze == true && span.lines.lower != 0) {
    throw AIToolError(
        span.columns
            ? "Frozen columns always start at column A: give columns \"A:X\"."
            : "Frozen rows always start at row 1: give rows \"1:N\" to keep the top N rows in view.");
  }
  // The row cap applies only to height, hidden and autofit on rows; columns and freezing are not
  // capped here.
  if (!span.columns && (request.height || request.hidden || request.autofit) &&
      span.lines.count() > AIRowColumnTools::maxLookRows) {
    throw AIToolError("That is more than 100000 rows in one call; give fewer rows.");
  }
}

double roundedToHundredths(double size) {
  // Example: 8.4321 becomes 843.21, rounds to 843, and is reported as 8.43.
  return std::round(size * 100) / 100;
}

JSONValue shiftLines(AIWorkbooks& workbooks, const AIWorkbooks::Target& target, std::size_t index,
                     const Span& span, bool insert) {
  const LineSpan lines = span.lines;
  // Inserting adds lines.count() new lines at lines.lower, so rows "3:5" inserts three rows there;
  // removing deletes the span itself.
  const LineShift shift = insert ? LineShift::insert(lines.count(), lines.lower, span.axis())
                                 : LineShift::remove(lines, span.axis());
  StructureEditReport report;
  try {
    // The session builds the structure edit and runs it through the callback, so it lands in the
    // workbook as a named AI edit.
    report = target.session->shiftLines(
        shift, index, insert ? "AI: Insert Rows or Columns" : "AI: Delete Rows or Columns",
        [&](const std::string& name, const std::function<void(Workbook&)>& edit) {
          workbooks.performAIEdit(name, target.session, edit);
        });
  } catch (const SheetSession::StructureLocked& locked) {
    // Told to the AI with what it can do instead; the user's alert words it for a person.
    throw AIToolError("Rows and columns can't be inserted or deleted in " + locked.sheetName + ": " +
                      locked.lock.reason() +
                      ", which Tavlo keeps but can't move. Copy it with add_sheet copy_from (the copy leaves "
                      "those out) and change the copy.");
  } catch (const StructureEditError& error) {
    throw AIToolError(structureMessage(error));
  }

  const Workbook& workbook = target.session->workbook();
  const Sheet& after = workbook.sheet(index);
  const std::optional<CellRange> used = after.contentRange();
  std::vector<JSONValue::Member> members = {
      {"sheet", after.name},
      {insert ? "inserted" : "deleted", span.label()},
      {"formulas_updated", report.updatedFormulas},
      {"used_range", used ? JSONValue(used->a1()) : JSONValue(nullptr)},
  };
  // Formulas the report lists as broken are given as quoted sheet name, "!" and cell.
  if (!report.brokenFormulas.empty()) {
    JSONValue::Array broken;
    for (const FormulaLocation& location : report.brokenFormulas) {
      broken.emplace_back(FormulaRewriter::quotedSheetName(workbook.sheet(location.sheet).name) + "!" +
                          location.address.a1());
    }
    members.emplace_back("ref_errors", JSONValue(std::move(broken)));
  }
  return JSONValue::object(std::move(members));
}

JSONValue changeLook(AIWorkbooks& workbooks, const AIWorkbooks::Target& target, std::size_t index,
                     const Span& span, const Request& request,
                     const AIRowColumnTools::MeasurerFactory& makeFonts) {
  // Sizes are measured from the session's workbook before the edit starts; a line whose fitted
  // size is empty has that empty size applied and is reported as null.
  std::map<int, std::optional<double>> fitted;
  if (request.autofit) {
    const std::unique_ptr<TextMeasurer> fonts = makeFonts();
    fitted = span.columns ? ContentFit::fitColumnWidths(span.lines, index, *target.session, *fonts)
                          : ContentFit::fitRowHeights(span.lines, index, *target.session, *fonts);
  }
  workbooks.performAIEdit("AI: Edit Rows and Columns", target.session, [&](Workbook& workbook) {
    // width and height exclude autofit (checkLook), so at most one of these sizing steps writes
    // each line.
    if (request.width) workbook.setColumnWidth(*request.width, span.lines, index);
    if (request.height) workbook.setRowHeight(*request.height, span.lines, index);
    for (const auto& [line, size] : fitted) {
      if (span.columns) {
        workbook.setColumnWidth(size, {line, line}, index);
      } else {
        workbook.setRowHeight(size, {line, line}, index);
      }
    }
    if (request.hidden) workbook.setHidden(*request.hidden, span.axis(), span.lines, index);
    if (request.freeze) {
      // Only the chosen axis changes: with two rows frozen, columns "A:C" with freeze=true gives
      // freeze(2, 3); freeze=false sets that axis to 0.
      const FrozenPanes current = workbook.sheet(index).frozen.value_or(FrozenPanes{});
      const int count = *request.freeze ? span.lines.upper + 1 : 0;
      if (span.columns) {
        workbook.freeze(current.rows, count, index);
      } else {
        workbook.freeze(count, current.columns, index);
      }
    }
  });

  const Sheet& after = target.session->workbook().sheet(index);
  std::vector<JSONValue::Member> members = {{"sheet", after.name},
                                            {span.columns ? "columns" : "rows", span.label()}};
  if (request.autofit) {
    std::vector<JSONValue::Member> sizes;
    for (const auto& [line, size] : fitted) {
      sizes.emplace_back(span.label(line), size ? JSONValue(roundedToHundredths(*size)) : JSONValue(nullptr));
    }
    members.emplace_back("sizes", JSONValue::object(std::move(sizes)));
  }
  if (request.freeze) {
    // Reports the panes as they are after the edit, both axes.
    const FrozenPanes frozen = after.frozen.value_or(FrozenPanes{});
    members.emplace_back("frozen", JSONValue::object({{"columns", frozen.columns}, {"rows", frozen.rows}}));
  }
  return JSONValue::object(std::move(members));
}

}  // namespace

void AIRowColumnTools::registerWith(AIToolRouter& router) {
  router.setHandler(MCPToolName::editRowsColumns,
                    [this](const JSONValue& arguments) { return editRowsColumns(arguments); });
}

JSONValue AIRowColumnTools::editRowsColumns(const JSONValue& arguments) {
  AIWorkbooks::Target target;
  // targetAISheet fills target and gives the index of the AI sheet the call may change.
  const std::size_t index = workbooks_.targetAISheet(arguments, target);

  const std::optional<std::string> rows = optionalString("rows", arguments);
  const std::optional<std::string> columns = optionalString("columns", arguments);
  // Exactly one of rows and columns must be given; neither or both is refused.
  if (rows.has_value() == columns.has_value()) {
    throw AIToolError("Give rows (like \"3:5\") or columns (like \"B:D\"), one of them.");
  }
  const Span span{columns.has_value(), parseLineSpan(columns ? *columns : *rows, columns.has_value())};

  Request request;
  request.insert = optionalBool("insert", arguments) == true;
  request.remove = optionalBool("delete", arguments) == true;
  request.width = optionalNumber("width", arguments);
  request.height = optionalNumber("height", arguments);
  request.autofit = optionalBool("autofit", arguments) == true;
  request.hidden = optionalBool("hidden", arguments);
  request.freeze = optionalBool("freeze", arguments);

  if (request.insert && request.remove) throw AIToolError("Give insert or delete, not both.");
  if ((request.insert || request.remove) && request.changesLook()) {
    throw AIToolError(
        "insert and delete can't be combined with other options; make a second call for those.");
  }
  if (!request.insert && !request.remove && !request.changesLook()) {
    throw AIToolError("Say what to do: insert, delete, width, height, autofit, hidden or freeze.");
  }
  // Insert and delete skip checkLook: the check above already refused any look option with them.
  if (request.insert || request.remove) return shiftLines(workbooks_, target, index, span, request.insert);
  checkLook(span, request);
  return changeLook(workbooks_, target, index, span, request, fonts_);
}

}  // namespace tavlo
