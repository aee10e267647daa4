/*
 * Builds the JSON Schema values that describe each tool's arguments. Small builders each make one
 * typed fragment, object() gathers fragments into a properties object, and forTool() picks one
 * tool's property set and required names. The MCPVocabulary word lists feed both the enum arrays
 * of string fragments and the preset list written into a description, so a word added there
 * reaches both. The shared workbook and sheet fragments are built once, on first use, and copied
 * into each schema that names them.
 */
#include "mcpkit/MCPSchema.h"

#include <utility>

namespace tavlo {

namespace MCPVocabulary {
// The order of each list is the order the client sees, whether in an enum array or in the joined
// preset text of formatCells.
const std::vector<std::string_view> numberFormatPresets = {
    "general", "number", "cny", "cny_int", "wan", "wan_exact", "percent", "date_cn", "date"};
const std::vector<std::string_view> horizontalAlignments = {"general", "left", "center", "right"};
const std::vector<std::string_view> verticalAlignments = {"top", "center", "bottom"};
const std::vector<std::string_view> readExtras = {"text", "formulas"};
}  // namespace MCPVocabulary

namespace MCPSchema {

namespace {

// Makes a JSON array of strings in the same order as the words; an empty list gives an empty
// array.
JSONValue stringArray(const std::vector<std::string_view>& words) {
  JSONValue::Array elements;
  elements.reserve(words.size());
  for (std::string_view word : words) elements.emplace_back(word);
  return JSONValue(std::move(elements));
}

}  // namespace

// Properties arrive in a std::map, so they are handed over in ascending name order whatever order
// the caller wrote. For example, readRange's properties go in as include, range, sheet, workbook.
JSONValue object(std::map<std::string, JSONValue> properties, const std::vector<std::string>& required,
                 std::optional<std::string> description) {
  JSONValue::Object propertyObject;
  // The map is this function's own copy, so its schemas can be moved out rather than copied.
  for (auto& [name, schema] : properties) insertMember(propertyObject, name, std::move(schema));
  std::vector<JSONValue::Member> members = {{"type", "object"},
                                            {"properties", JSONValue(std::move(propertyObject))}};
  // An empty required list leaves the member out instead of publishing an empty array.
  if (!required.empty()) {
    // The temporary string_view vector points into the caller's strings, which outlive the whole
    // stringArray call.
    members.emplace_back("required", stringArray({required.begin(), required.end()}));
  }
  if (description) members.emplace_back("description", std::move(*description));
  return JSONValue::object(std::move(members));
}

JSONValue string(std::string description, const std::optional<std::vector<std::string_view>>& oneOf) {
  std::vector<JSONValue::Member> members = {{"type", "string"}, {"description", std::move(description)}};
  // With readExtras this yields
  // {"type":"string","description":"Extra","enum":["text","formulas"]}.
  if (oneOf) members.emplace_back("enum", stringArray(*oneOf));
  return JSONValue::object(std::move(members));
}

JSONValue array(JSONValue items, std::string description, std::optional<int> minItems) {
  std::vector<JSONValue::Member> members = {
      {"type", "array"}, {"items", std::move(items)}, {"description", std::move(description)}};
  // writeCells passes 1 here, so its rows array may not be empty.
  if (minItems) members.emplace_back("minItems", *minItems);
  return JSONValue::object(std::move(members));
}

JSONValue integer(std::string description, std::optional<std::int64_t> minimum,
                  std::optional<std::int64_t> maximum) {
  std::vector<JSONValue::Member> members = {{"type", "integer"}, {"description", std::move(description)}};
  // std::int64_t is long on some platforms and long long on others; the cast fixes which type the
  // member is built from.
  if (minimum) members.emplace_back("minimum", static_cast<long long>(*minimum));
  if (maximum) members.emplace_back("maximum", static_cast<long long>(*maximum));
  return JSONValue::object(std::move(members));
}

JSONValue number(std::string description, std::optional<double> minimum, std::optional<double> maximum,
                 Bound lower) {
  std::vector<JSONValue::Member> members = {{"type", "number"}, {"description", std::move(description)}};
  // Only the lower bound can be exclusive; the upper one is always written as maximum.
  // editRowsColumns' width, number(..., 0, 255, Bound::exclusive), gives exclusiveMinimum 0 and
  // maximum 255, admitting values above 0 up to and including 255.
  if (minimum) members.emplace_back(lower == Bound::exclusive ? "exclusiveMinimum" : "minimum", *minimum);
  if (maximum) members.emplace_back("maximum", *maximum);
  return JSONValue::object(std::move(members));
}

JSONValue boolean(std::string description) {
  return JSONValue::object({{"type", "boolean"}, {"description", std::move(description)}});
}

// A function-local static is built on the first call, once even if threads race, and the returned
// reference stays valid for the rest of the program.
const JSONValue& workbook() {
  static const JSONValue schema = string(
      "File name or path of an open workbook (see get_status). Omit to use the current one: the one you "
      "opened or used last, else the window in front.");
  return schema;
}

const JSONValue& sheet() {
  static const JSONValue schema = string("Sheet name (case-insensitive).");
  return schema;
}

// Every call builds a new schema. In each case every name in the required list is also one of the
// listed properties.
JSONValue forTool(MCPToolName tool) {
  using Props = std::map<std::string, JSONValue>;
  switch (tool) {
    case MCPToolName::getStatus:
      // getStatus takes no arguments: an empty properties object and no required member.
      return object({});
    case MCPToolName::openFile:
      return object({{"path", string("Absolute path, or starting with ~.")}}, {"path"});
    case MCPToolName::describeSheet:
      return object({{"sheet", sheet()}, {"workbook", workbook()}}, {"sheet"});
    case MCPToolName::readRange:
      return object(
          Props{
              {"range",
               string("A1 range such as A1:K11, or with the sheet: Loan!A1:K11. Whole columns (C:E) read the "
                      "rows in use.")},
              {"sheet", string("Sheet name, if range does not include it.")},
              {"include",
               array(string("Extra", MCPVocabulary::readExtras), "Extras to return besides values.")},
              {"workbook", workbook()},
          },
          {"range"});
    // tables is an object with no declared properties, so any table name may be a key; the
    // description carries the expected shape.
    case MCPToolName::query:
      return object(
          Props{
              {"sql", string("One SELECT statement.")},
              {"tables",
               object({}, {},
                      "Optional extra tables: name -> range whose first row is the header, e.g. {\"plans\": "
                      "\"Loan!A13:J26\"}.")},
              {"workbook", workbook()},
          },
          {"sql"});
    case MCPToolName::evaluate:
      return object(
          Props{
              {"formula", string("The formula, with or without the leading =.")},
              {"sheet", sheet()},
              {"workbook", workbook()},
          },
          {"formula"});
    case MCPToolName::exportSheet:
      return object(
          Props{
              {"sheet", sheet()},
              {"range", string("Optional A1 range; default: the sheet's used range.")},
              {"workbook", workbook()},
          },
          {"sheet"});
    case MCPToolName::show:
      return object(
          Props{
              {"sheet", sheet()},
              {"range", string("Optional A1 range to select.")},
              {"workbook", workbook()},
          },
          {"sheet"});
    case MCPToolName::addSheet:
      return object(
          Props{
              {"name", string("Name of the new sheet (up to 31 characters, none of : \\ / ? * [ ]).")},
              {"copy_from", string("Sheet to copy.")},
              {"from_csv", string("Path of a CSV file to import.")},
              {"model", string("Your model id (up to 100 characters), shown as the author of the sheet.")},
              {"workbook", workbook()},
          },
          {"name"});
    // Each row is an array whose items schema is the empty object, which JSON Schema reads as any
    // value, so cells may mix types. The minimum of 1 on fill_down_to keeps the row number at 1 or
    // above.
    case MCPToolName::writeCells:
      return object(
          Props{
              {"sheet", sheet()},
              {"start", string("Top-left cell, e.g. A1.")},
              {"rows", array(JSONValue::object({{"type", "array"}, {"items", JSONValue::object({})}}),
                             "Rows of values: strings, numbers, booleans or null.", 1)},
              {"fill_down_to", integer("Row number to fill the last row down to.", 1)},
              {"workbook", workbook()},
          },
          {"sheet", "start", "rows"});
    // The braces give this case its own scope so that presets can be declared inside the switch.
    case MCPToolName::formatCells: {
      std::string presets;
      // The separator goes only before the second and later words, giving "general, number, cny,
      // …", the same words and order as MCPVocabulary.
      for (std::string_view preset : MCPVocabulary::numberFormatPresets) {
        if (!presets.empty()) presets += ", ";
        presets += preset;
      }
      return object(
          Props{
              {"sheet", sheet()},
              {"range", string("A1 range such as B2:D9, or whole columns (C:E) or rows (3:5).")},
              {"number_format", string("Preset (" + presets + ") or format code.")},
              {"bold", boolean("Bold text on or off.")},
              {"italic", boolean("Italic text on or off.")},
              {"font_color", string("Text color, hex such as #C00000, or auto.")},
              {"fill_color", string("Background color, hex such as #FFF2CC, or none.")},
              {"align", string("Horizontal alignment; general puts numbers right and text left.",
                               MCPVocabulary::horizontalAlignments)},
              {"vertical_align", string("Vertical alignment.", MCPVocabulary::verticalAlignments)},
              {"wrap", boolean("Wrap long text onto more lines inside the cell.")},
              {"merge", boolean("true merges the range into one cell; false unmerges merged cells in it.")},
              {"workbook", workbook()},
          },
          {"sheet", "range"});
    }
    case MCPToolName::editRowsColumns:
      return object(
          Props{
              {"sheet", sheet()},
              {"rows", string("Row numbers, like 3 or 3:5.")},
              {"columns", string("Column letters, like C or B:D.")},
              {"insert", boolean("Insert that many new empty rows or columns at this place.")},
              {"delete", boolean("Delete these rows or columns.")},
              {"width", number("Column width in characters.", 0, 255, Bound::exclusive)},
              {"height", number("Row height in points.", 0, 409, Bound::exclusive)},
              {"autofit", boolean("Size to the content.")},
              {"hidden", boolean("true hides, false shows them again.")},
              {"freeze", boolean("true freezes these top rows or left columns; false unfreezes.")},
              {"workbook", workbook()},
          },
          {"sheet"});
    case MCPToolName::editSheet:
      return object(
          Props{
              {"sheet", sheet()},
              {"rename", string("New name.")},
              {"move_to", integer("New position among the sheet tabs, starting at 1.", 1)},
              {"delete", boolean("Delete the sheet.")},
              {"workbook", workbook()},
          },
          {"sheet"});
    // Both properties are optional, so no required member is written.
    case MCPToolName::undo:
      return object(Props{
          {"round", boolean("Undo the whole round instead of the last change.")},
          {"workbook", workbook()},
      });
    case MCPToolName::saveCopy:
      return object(
          Props{
              {"path", string("New file path ending in .xlsx or .csv.")},
              {"sheet", string("For .csv: which sheet to save.")},
              {"workbook", workbook()},
          },
          {"path"});
  }
  // Reached only for a value outside the named cases, which then gets a schema with no properties
  // and nothing required.
  return object({});
}

}  // namespace MCPSchema

}  // namespace tavlo
