// What the tags of a file's cells, formulas, rows and columns carry beside
// what the model reads (a spilling formula's cm, a picture in a cell's vm,
// ph, the x14ac:dyDescent Excel writes on every row, thickTop and thickBot,
// bestFit and phonetic, ca and aca, a data table's formula element, an
// extension's attributes no reader here knows) stays on the element it
// stood on through every road that changes a sheet, the user's and the
// AI's: wherever inserted and deleted lines take the element, whichever
// sheet's lines or name moved when a formula is rewritten for them. A new
// content of the cell drops its attributes, a new format of the row or
// column drops the line's; undo and redo bring them back, also past a save.
// Each road is one row of the table, checked in the saved part's text, in
// a namespace-aware reading of every part, and once more after Tavlo read
// the saved file and wrote every sheet again. Every command, key, tab
// action, AI tool and named edit that can change a sheet must name a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tavlo/ai/AIBannerModel.h"
#include "Tavlo/ai/AIFormatTools.h"
#include "Tavlo/ai/AIRowColumnTools.h"
#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/WorkbookDocumentRegistry.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "Tavlo/ai/tests/ToolReach.h"
#include "Tavlo/document/RecoveryCoordinator.h"
#include "Tavlo/document/tests/DocumentFixture.h"
#include "Tavlo/view/BottomBarModel.h"
#include "Tavlo/view/CellClipboard.h"
#include "Tavlo/view/FormulaBarModel.h"
#include "Tavlo/view/GridKeys.h"
#include "Tavlo/view/GridNavigation.h"
#include "Tavlo/view/MainMenu.h"
#include "Tavlo/view/SpreadsheetCommands.h"
#include "TavloFiles/RecoveryStore.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriter.h"
#include "TavloFiles/tests/PartBytes.h"
#include "TavloFiles/tests/TestPackages.h"
#include "display/tests/FakeMeasurer.h"
#include "mcpkit/MCPToolName.h"
#include "platform/FileIO.h"
#include "zip/ZipArchive.h"

namespace tavlo::testing::AttributesBesideTheModelTests {
namespace {

// --- The file ------------------------------------------------------------------------------------

const std::string mceNS = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string x14acNS = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac";
const std::string revisionNS = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision";
// Another program's extension, which no reader here knows.
const std::string tagsNS = "urn:example:cell-tags";

// A worksheet's start tag as Excel writes it: the prefixes its rows use
// declared on the root and named ignorable.
std::string worksheetStart() {
  // The root declares x14ac, xr and tags and names all three in mc:Ignorable. Scopes pushes these
  // bindings before checking the root's own names, so xr:uid and every x14ac:dyDescent or tags:
  // attribute further down resolves, and the fixture's parts report no problems.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + mainNS +
         "\" xmlns:r=\"" + relNS + "\" xmlns:mc=\"" + mceNS +
         "\" mc:Ignorable=\"x14ac xr tags\" xmlns:x14ac=\"" + x14acNS + "\" xmlns:xr=\"" + revisionNS +
         "\" xmlns:tags=\"" + tagsNS + "\" xr:uid=\"{8A4C2E10-5B7D-4F3A-9C61-2D0E8B7F1A33}\">";
}

const std::string sheetEnd =
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
    "</worksheet>";

// Values with pictures in cells (vm), phonetic marks (ph) and an extension's
// tag; rows with dyDescent, a thick bottom, a thick top and a set height, a
// hidden row; columns fitted to their content, phonetic, tagged and hidden.
std::string dataPart() {
  // Held attributes such as r, spans, ht, customHeight, hidden, t, min, max, width and customWidth
  // are left out of the comparison. Row 4 therefore reduces to "ph=1 thickTop=1
  // x14ac:dyDescent=0.25" and column A to "bestFit=1". Row 5 has no cells but is still listed for
  // its dyDescent, and column B has no col element at all.
  return worksheetStart() +
         "<dimension ref=\"A1:C5\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
         "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>"
         "<cols><col min=\"1\" max=\"1\" width=\"12.7109375\" bestFit=\"1\" customWidth=\"1\"/>"
         "<col min=\"3\" max=\"3\" width=\"20\" customWidth=\"1\" phonetic=\"1\" tags:band=\"2\"/>"
         "<col min=\"4\" max=\"4\" width=\"9.140625\" hidden=\"1\" customWidth=\"1\" tags:band=\"3\"/></cols>"
         "<sheetData>"
         "<row r=\"1\" spans=\"1:3\" x14ac:dyDescent=\"0.25\">"
         "<c r=\"A1\" t=\"inlineStr\"><is><t>City</t></is></c>"
         "<c r=\"B1\" t=\"inlineStr\"><is><t>Qty</t></is></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t>Photo</t></is></c></row>"
         "<row r=\"2\" spans=\"1:3\" x14ac:dyDescent=\"0.25\">"
         "<c r=\"A2\" t=\"inlineStr\" ph=\"1\"><is><t>Tokyo</t></is></c><c r=\"B2\"><v>30</v></c>"
         "<c r=\"C2\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c></row>"
         "<row r=\"3\" spans=\"1:3\" thickBot=\"1\" x14ac:dyDescent=\"0.25\">"
         "<c r=\"A3\" t=\"inlineStr\"><is><t>Osaka</t></is></c><c r=\"B3\"><v>10</v></c>"
         "<c r=\"C3\" t=\"e\" vm=\"2\"><v>#VALUE!</v></c></row>"
         "<row r=\"4\" spans=\"1:3\" ht=\"24\" customHeight=\"1\" ph=\"1\" thickTop=\"1\""
         " x14ac:dyDescent=\"0.25\">"
         "<c r=\"A4\" t=\"inlineStr\" ph=\"1\" tags:tag=\"north\"><is><t>Sapporo</t></is></c>"
         "<c r=\"B4\"><v>20</v></c></row>"
         "<row r=\"5\" spans=\"1:3\" hidden=\"1\" x14ac:dyDescent=\"0.25\"/>"
         "</sheetData>" +
         sheetEnd;
}

// Formulas reading Data: a dynamic array spilling down (cm on its cell), a
// volatile one (ca), an array formula calculated always (aca); one reading
// the AI's sheet, one reading its own sheet, and a data table.
std::string summaryPart() {
  // E1 is the data table's input (r1) and G1:H1 its range (ref). The data table's f is compared
  // whole, so G1 reads "dt2D=0 dtr=1 r1=E1 ref=G1:H1 t=dataTable". A3's array f reduces to nothing
  // because t and ref are held, while its cm stays on the c tag. A4:A5 and C4 hold the arrays'
  // cached results.
  return worksheetStart() +
         "<dimension ref=\"A1:H5\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
         "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>"
         "<sheetData>"
         "<row r=\"1\" spans=\"1:8\" x14ac:dyDescent=\"0.25\">"
         "<c r=\"A1\" t=\"inlineStr\"><is><t>Report</t></is></c><c r=\"E1\"><v>5</v></c>"
         "<c r=\"G1\"><f t=\"dataTable\" ref=\"G1:H1\" dt2D=\"0\" dtr=\"1\" r1=\"E1\"/><v>5</v></c>"
         "<c r=\"H1\"><v>5</v></c></row>"
         "<row r=\"2\" spans=\"1:8\" x14ac:dyDescent=\"0.25\"><c r=\"E2\"><v>6</v></c></row>"
         "<row r=\"3\" spans=\"1:8\" x14ac:dyDescent=\"0.25\">"
         "<c r=\"A3\" cm=\"1\"><f t=\"array\" ref=\"A3:A5\">Data!B2:B4*10</f><v>300</v></c>"
         "<c r=\"B3\"><f ca=\"1\">SUM(Data!B2:B4)</f><v>60</v></c>"
         "<c r=\"C3\"><f t=\"array\" ref=\"C3:C4\" aca=\"1\" ca=\"1\">Data!B2:B3*2</f><v>60</v></c>"
         "<c r=\"D3\"><f ca=\"1\">'AI Work'!A1*2</f><v>2</v></c>"
         "<c r=\"E3\"><f ca=\"1\">SUM(E1:E2)</f><v>11</v></c></row>"
         "<row r=\"4\" spans=\"1:8\" x14ac:dyDescent=\"0.25\">"
         "<c r=\"A4\"><v>100</v></c><c r=\"C4\"><v>20</v></c></row>"
         "<row r=\"5\" spans=\"1:8\" x14ac:dyDescent=\"0.25\"><c r=\"A5\"><v>200</v></c></row>"
         "</sheetData>" +
         sheetEnd;
}

// The package: Data and Summary as above and "AI Work", the AI's own sheet
// (marked in the custom properties), whose parts Tavlo wrote.
const std::vector<std::uint8_t>& fixturePackage() {
  // Built once on the first call, so every road's expectation and every file opened for a road
  // start from these same bytes.
  static const std::vector<std::uint8_t> package = [] {
    Workbook book = makeBook({"Data", "Summary", "AI Work"});
    // Index 2 is AI Work, the third name above; the role marks it as the AI's own sheet.
    book.mutableSheet(2).role =
        SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Claude"), {})));
    // A1 = 1 agrees with Summary!D3's cached 2 ('AI Work'!A1*2). A2 is what D3 reads once a row is
    // inserted above AI Work's row 1.
    type(book, 2, "A1", "1");
    type(book, 2, "A2", "2");
    // The writer produces every part of the package. Only the two worksheet parts are swapped for
    // the hand-written text below, so everything else is the writer's own output.
    const std::vector<std::uint8_t> written = XLSXWriter::newPackage(book, Clock::now()).data;
    // Read back only to learn where each sheet's part lives. source.sheets is looked up by id, and
    // the entries at 1 and 2 are taken as Data's and Summary's parts.
    const XLSXDocument read = XLSXReader::readDocument(written);
    const std::map<std::string, std::string> replaced = {{read.source.sheets.at(1).path, dataPart()},
                                                         {read.source.sheets.at(2).path, summaryPart()}};
    const ZipArchive archive(written);
    std::vector<Part> parts;
    // Entries are copied in archive order with their names unchanged, so content types and
    // relationships still point at the two replaced parts.
    for (const ZipEntry& entry : archive.entries()) {
      const auto found = replaced.find(entry.name);
      parts.emplace_back(entry.name,
                         found != replaced.end() ? found->second : textOf(archive.contents(entry)));
    }
    return zipOf(parts);
  }();
  return package;
}

// --- Reading the attributes back from a part's text ----------------------------------------------

struct Tag {
  std::string name;  // qualified, as written
  // Attributes are kept in written order, and values are the text between the quotes exactly as it
  // stands; entities are not decoded.
  std::vector<std::pair<std::string, std::string>> attributes;
  bool end = false;    // an end tag
  bool empty = false;  // a start tag that is its own end
};

// The tags of a well-formed part in order; comments, instructions and CDATA
// sections passed over.
std::vector<Tag> tagsOf(std::string_view xml) {
  // Tags are found by searching for '<' only, so text between tags is never looked at. A '>'
  // inside an attribute value causes no trouble because values are read up to their closing quote.
  std::vector<Tag> tags;
  // Returns the index just past `close`, or the end of the text when `close` never appears, so an
  // unterminated comment ends the scan rather than looping.
  const auto skipTo = [&](std::size_t from, std::string_view close) {
    const std::size_t found = xml.find(close, from);
    return found == std::string_view::npos ? xml.size() : found + close.size();
  };
  constexpr std::string_view space = " \t\r\n";
  // Each branch leaves `at` past what it consumed, so the next search starts after the tag just
  // read.
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
    const std::string_view rest = xml.substr(at);
    if (rest.starts_with("<!--")) {
      at = skipTo(at, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = skipTo(at, "]]>");
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      // Processing instructions such as the XML declaration, and other '<!' declarations, are
      // skipped up to the first '>'.
      at = skipTo(at, ">");
    } else {
      Tag tag;
      std::size_t p = at + 1;
      // An end tag carries no attributes, so the loop below meets its '>' at once after the name.
      if (xml[p] == '/') {
        tag.end = true;
        ++p;
      }
      // The name ends at whitespace, '/' or '>'. For example "<row/>" gives "row", and the '/' is
      // then read as the self-closing mark.
      const std::size_t nameEnd = xml.find_first_of(" \t\r\n/>", p);
      tag.name = std::string(xml.substr(p, nameEnd - p));
      p = nameEnd;
      for (;;) {
        p = xml.find_first_not_of(space, p);
        if (xml[p] == '>') {
          ++p;
          break;
        }
        if (xml[p] == '/') {
          tag.empty = true;
          p = xml.find('>', p) + 1;
          break;
        }
        // An attribute name is everything up to '=', with trailing whitespace trimmed. Its value
        // runs from the next quote to the same quote character again, so both "..." and '...'
        // work, and a value may contain the other quote.
        const std::size_t equals = xml.find('=', p);
        std::string_view name = xml.substr(p, equals - p);
        name = name.substr(0, name.find_last_not_of(space) + 1);
        const std::size_t open = xml.find_first_of("\"'", equals);
        const std::size_t close = xml.find(xml[open], open + 1);
        tag.attributes.emplace_back(std::string(name), std::string(xml.substr(open + 1, close - open - 1)));
        // Continues after the closing quote; the next pass skips whitespace before the next
        // attribute or the tag's end.
        p = close + 1;
      }
      tags.push_back(std::move(tag));
      at = p;
    }
  }
  return tags;
}

// The prefixes bound around a tag, as a namespace-aware reader binds them.
class Scopes {
 public:
  // Enters the tag's scope; names its prefixes that nothing binds in `problems`.
  void enter(const Tag& tag, const std::string& part, std::vector<std::string>& problems) {
    // Holds this tag's own bindings: the default namespace under the empty prefix, and each
    // xmlns:p under p.
    std::map<std::string, std::string> declared;
    for (const auto& [name, value] : tag.attributes) {
      if (name == "xmlns") declared[""] = value;
      if (name.starts_with("xmlns:")) declared[name.substr(6)] = value;
    }
    // The scope is pushed before any check, so a tag may use a prefix it declares itself, as the
    // worksheet root does with mc:Ignorable and xr:uid.
    scopes_.push_back(std::move(declared));
    const auto check = [&](const std::string& name) {
      // Only prefixed names are checked, because an unprefixed element or attribute cannot be
      // unbound. Declarations themselves are exempt, since their xmlns prefix is never declared
      // anywhere.
      if (const std::size_t colon = name.find(':');
          colon != std::string::npos && !uri(name.substr(0, colon)) && !name.starts_with("xmlns:"))
        problems.push_back(part + ": <" + tag.name + "> uses " + name + " with no declaration of its prefix");
    };
    check(tag.name);
    for (const auto& [name, value] : tag.attributes) {
      check(name);
      // A prefix named ignorable must be declared too: Excel refuses the file otherwise.
      if (expanded(name) == "{" + mceNS + "}Ignorable") {
        // The value is split on single spaces. "x14ac xr tags" gives three prefixes, each looked
        // up in the scopes now open, and empty pieces from doubled spaces are skipped.
        for (std::size_t at = 0; at < value.size();) {
          const std::size_t end = std::min(value.find(' ', at), value.size());
          const std::string prefix = value.substr(at, end - at);
          if (!prefix.empty() && !uri(prefix))
            problems.push_back(part + ": <" + tag.name + "> names " + prefix +
                               " ignorable with no declaration");
          at = end + 1;
        }
      }
    }
  }
  // Callers must leave once for each enter. attributesOf does so on each end tag and right after a
  // self-closing tag.
  void leave() { scopes_.pop_back(); }

  // The xml prefix is bound by XML itself and never declared. Other prefixes are looked up from
  // the innermost scope outward, so an inner redeclaration hides an outer one.
  std::optional<std::string> uri(const std::string& prefix) const {
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      if (const auto found = scope->find(prefix); found != scope->end()) return found->second;
    }
    return std::nullopt;
  }
  // "{uri}local" for a prefixed name, the name itself otherwise (attributes
  // without a prefix are in no namespace).
  std::string expanded(const std::string& name) const {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) return name;
    // An unbound prefix expands to "{?}", which never equals a real expanded name, so a comparison
    // against it simply fails.
    return "{" + uri(name.substr(0, colon)).value_or("?") + "}" + name.substr(colon + 1);
  }
  std::string elementNamespace(const std::string& name) const {
    const std::size_t colon = name.find(':');
    // An unprefixed element takes the default namespace, bound under the empty prefix; this is how
    // a worksheet's <c> resolves to the main namespace. With no binding the result is empty.
    return uri(colon == std::string::npos ? "" : name.substr(0, colon)).value_or("");
  }

 private:
  // One map per open element, innermost last.
  std::vector<std::map<std::string, std::string>> scopes_;
};

// Where attributes stand: a cell's tag, its formula's tag, a row's, a column run's.
struct Place {
  // The declared order is also the sort order. Within one sheet, column runs come before row tags,
  // row tags before cell tags, and cell tags before formula tags.
  enum Kind { columnRun, rowTag, cellTag, formulaTag };
  std::string sheet;
  Kind kind = cellTag;
  int row = 0;         // cells, formulas and rows, from 0
  int column = 0;      // cells, formulas and column runs (the first), from 0
  int lastColumn = 0;  // column runs
  // Compares sheet, kind, row, column and lastColumn in that order. Each sheet's cells are
  // therefore listed by row and then column: A2, C2, C3, A4 in the fixture.
  auto operator<=>(const Place&) const = default;
};

// The attributes of each place that has any, "name=value" joined by spaces
// in the order of their names; a namespaced name by the short name of its
// namespace, whatever prefix the part gives it.
using Attributes = std::map<Place, std::string>;

// Rows print 1-based. A column run prints one letter when it spans a single column and "C:E"
// otherwise. Cells print their A1 address followed by " c" or " f", the forms that dropped() and
// reads() parse.
std::string describe(const Place& place) {
  const std::string at = place.sheet + "!";
  switch (place.kind) {
    case Place::columnRun: {
      std::string columns = CellAddress::columnName(place.column);
      if (place.lastColumn != place.column) columns += ":" + CellAddress::columnName(place.lastColumn);
      return at + "col " + columns;
    }
    case Place::rowTag:
      return at + "row " + std::to_string(place.row + 1);
    case Place::cellTag:
      return at + CellAddress(place.row, place.column).a1() + " c";
    case Place::formulaTag:
      return at + CellAddress(place.row, place.column).a1() + " f";
  }
  return at;
}

// One line per place, for comparisons that show what differs.
std::string describe(const Attributes& attributes) {
  // Because the map is ordered, equal maps give equal text. EXPECT_EQ on the two texts then shows
  // a differing place as its own line.
  std::string text;
  for (const auto& [place, list] : attributes) text += describe(place) + ": " + list + "\n";
  return text;
}

std::string shortName(const Scopes& scopes, const std::string& name) {
  // Namespaces are keyed by URI, so a part that writes x14ac under another prefix still compares
  // equal. A namespace not listed prints as "{uri}:local", and an unbound prefix as "{?}:local".
  static const std::map<std::string, std::string> known = {
      {x14acNS, "x14ac"}, {revisionNS, "xr"}, {tagsNS, "tags"}, {mceNS, "mc"}};
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos) return name;
  const std::string uri = scopes.uri(name.substr(0, colon)).value_or("?");
  const auto found = known.find(uri);
  return (found != known.end() ? found->second : "{" + uri + "}") + ":" + name.substr(colon + 1);
}

// What the model holds of each element, left out of what is compared: the
// rest is what a save must carry. A data table's formula element is kept
// whole.
bool heldByTheModel(std::string_view element, std::string_view attribute, bool dataTable) {
  // Lists the unprefixed names held for each element. held.at() throws for any other element, but
  // attributesOf calls this only for c, f, row and col.
  static const std::map<std::string_view, std::set<std::string_view>> held = {
      {"c", {"r", "s", "t"}},
      {"f", {"t", "ref", "si"}},
      {"row",
       {"r", "spans", "ht", "customHeight", "hidden", "s", "customFormat", "outlineLevel", "collapsed"}},
      {"col", {"min", "max", "width", "customWidth", "hidden", "style", "outlineLevel", "collapsed"}},
  };
  // A data table's f is compared whole, t and ref included, so reads() can expect "ref=G2:H2
  // t=dataTable" after lines move.
  if (element == "f" && dataTable) return false;
  return held.at(element).contains(attribute);
}

// The attributes a worksheet part's cells, formulas, rows and columns carry
// beside what the model holds (none for another part: no sheet); names a
// prefix nothing binds in `problems`.
Attributes attributesOf(std::string_view part, const std::string& sheet, const std::string& partName,
                        std::vector<std::string>& problems) {
  Attributes found;
  Scopes scopes;
  // Holds the last <c> seen. An <f> takes this address because a formula tag is nested inside its
  // cell's tag.
  CellAddress cell;
  for (const Tag& tag : tagsOf(part)) {
    // End tags carry nothing to compare; they only close a scope.
    if (tag.end) {
      scopes.leave();
      continue;
    }
    // Every tag of every part is checked for unbound prefixes, including parts that are not
    // sheets.
    scopes.enter(tag, partName, problems);
    // For an unprefixed name, find returns npos and npos + 1 wraps to 0, so the whole name is
    // kept; "x:row" gives "row".
    const std::string local = tag.name.substr(tag.name.find(':') + 1);
    // Only the main namespace's c, f, row and col count, and only in a sheet's part. An element
    // with one of those local names in another namespace is skipped.
    if (!sheet.empty() && scopes.elementNamespace(tag.name) == mainNS &&
        (local == "c" || local == "f" || local == "row" || local == "col")) {
      const auto attribute = [&](const std::string& name) -> std::string {
        for (const auto& [n, value] : tag.attributes)
          if (n == name) return value;
        return "";
      };
      const bool dataTable = local == "f" && attribute("t") == "dataTable";
      std::vector<std::string> kept;
      for (const auto& [name, value] : tag.attributes) {
        // Namespace declarations are left out, so where a writer places them does not change what
        // an element is said to carry.
        if (name == "xmlns" || name.starts_with("xmlns:")) continue;
        // A prefixed attribute is never treated as held, x14ac:dyDescent and tags:tag included, so
        // everything in another namespace is compared.
        if (name.find(':') == std::string::npos && heldByTheModel(local, name, dataTable)) continue;
        kept.push_back(shortName(scopes, name) + "=" + value);
      }
      // Entries are sorted as "name=value" strings, which orders them by short name: "ph=1
      // tags:tag=north", and "aca=1 ca=1" for C3's formula.
      std::sort(kept.begin(), kept.end());
      Place place{.sheet = sheet};
      if (local == "c") {
        // An unreadable r leaves the default address instead of failing.
        cell = CellAddress::fromA1(attribute("r")).value_or(CellAddress());
        place.kind = Place::cellTag;
      } else if (local == "f") {
        place.kind = Place::formulaTag;
      } else if (local == "row") {
        place.kind = Place::rowTag;
        // Rows are stored from 0, so r="3" becomes 2. For columns, min and max are 1-based:
        // min="3" max="3" becomes the run C, columns 2 to 2.
        place.row = std::stoi(attribute("r")) - 1;
      } else {
        place.kind = Place::columnRun;
        place.column = std::stoi(attribute("min")) - 1;
        place.lastColumn = std::stoi(attribute("max")) - 1;
      }
      // A formula takes the address recorded when its cell's c tag was read.
      if (local == "c" || local == "f") {
        place.row = cell.row;
        place.column = cell.column;
      }
      std::string list;
      for (const std::string& each : kept) list += (list.empty() ? "" : " ") + each;
      // A place whose attributes are all held gets no entry, which is why Data!B2 never appears.
      if (!list.empty()) found[place] = list;
    }
    // A self-closing tag has no end tag to close its scope, so the scope is closed here.
    if (tag.empty) scopes.leave();
  }
  return found;
}

// What the package's sheets carry beside the model, read with Tavlo's own
// reader to find each sheet's part, but for the sheets named in `unchecked`;
// and in `problems`, every name in any XML part of the package whose prefix
// nothing binds.
Attributes attributesOfPackage(const std::vector<std::uint8_t>& package,
                               const std::set<std::string>& unchecked, std::vector<std::string>& problems) {
  // The application's own reader supplies only the path of each sheet's part. The attributes
  // themselves are read from each part's text by the scanner above.
  const XLSXDocument read = XLSXReader::readDocument(package);
  const ZipArchive archive(package);
  std::map<std::string, std::string> sheetOfPart;
  for (const Sheet& sheet : *read.workbook.sheets)
    if (!unchecked.contains(sheet.name)) sheetOfPart[read.source.sheets.at(sheet.id).path] = sheet.name;
  Attributes all;
  for (const ZipEntry& entry : archive.entries()) {
    // Every XML part counts, relationships included, so content types, workbook and styles are
    // checked for prefixes too.
    if (!entry.name.ends_with(".xml") && !entry.name.ends_with(".rels")) continue;
    const std::string text = textOf(archive.contents(entry));
    const auto sheet = sheetOfPart.find(entry.name);
    Attributes found =
        attributesOf(text, sheet != sheetOfPart.end() ? sheet->second : "", entry.name, problems);
    // Only sheets' places are gathered. Keys from different sheets never collide because the sheet
    // name is part of the key.
    if (sheet != sheetOfPart.end()) all.merge(found);
  }
  return all;
}

// --- What each road leaves -----------------------------------------------------------------------

// How the fixture's attributes are expected to change.
using Change = std::function<void(Attributes&)>;

// Every place of the sheet through `line`, which says where a row (or
// column) goes, or none for a deleted one.
Change moved(std::string sheet, SheetAxis axis, std::function<std::optional<int>(int)> line) {
  // The returned change applies `line` to each row or column index of the sheet; an empty result
  // drops the place.
  return [=](Attributes& attributes) {
    Attributes result;
    for (const auto& [key, list] : attributes) {
      Place place = key;
      if (place.sheet == sheet) {
        // Moving rows leaves column runs alone, while cells, formulas and row tags take the new
        // row.
        if (axis == SheetAxis::rows && place.kind != Place::columnRun) {
          const auto row = line(place.row);
          if (!row) continue;
          place.row = *row;
        }
        // Moving columns leaves row tags alone. A cell or formula maps its single column. A run
        // maps both ends, and if either end is deleted the whole run is dropped.
        if (axis == SheetAxis::columns && place.kind != Place::rowTag) {
          const auto first = line(place.column),
                     last = line(place.kind == Place::columnRun ? place.lastColumn : place.column);
          if (!first || !last) continue;
          place.column = *first;
          if (place.kind == Place::columnRun) place.lastColumn = *last;
        }
      }
      // Places of other sheets pass through unchanged.
      result.emplace(place, list);
    }
    attributes = std::move(result);
  };
}

// "3" on the rows axis gives 2. "C" on the columns axis is read as cell C1 and gives column 2.
int lineOf(SheetAxis axis, const std::string& name) {
  return axis == SheetAxis::rows ? std::stoi(name) - 1 : CellAddress::fromA1(name + "1")->column;
}

// `count` lines inserted before line `before` ("3" for rows, "C" for columns).
Change inserted(std::string sheet, SheetAxis axis, const std::string& before, int count) {
  // Example, before "2" with count 1: start is 1, so index 0 stays and index 1 (the tag r="2")
  // becomes 2, printed as row 3.
  const int start = lineOf(axis, before);
  return moved(std::move(sheet), axis,
               [=](int line) -> std::optional<int> { return line < start ? line : line + count; });
}

// `count` lines deleted from line `first` on.
Change deleted(std::string sheet, SheetAxis axis, const std::string& first, int count) {
  // Example, from "3" with count 1: start is 2. Index 1 stays, index 2 (Data's thickBot row) is
  // dropped, and index 3 becomes 2.
  const int start = lineOf(axis, first);
  return moved(std::move(sheet), axis, [=](int line) -> std::optional<int> {
    if (line < start) return line;
    if (line < start + count) return std::nullopt;
    return line - count;
  });
}

// The attributes of one place gone: "Data!C2" a cell's (its tag's and its
// formula's), "Data!row 3" a row's, "Data!col C" a column's.
Change dropped(std::string where) {
  // Splits at '!'. "row N" selects a row tag and "col X" a column run starting at X. Anything else
  // is read as a cell address, which removes both its c and its f entries.
  return [where](Attributes& attributes) {
    const std::size_t bang = where.find('!');
    const std::string sheet = where.substr(0, bang), what = where.substr(bang + 1);
    const std::size_t before = attributes.size();
    std::erase_if(attributes, [&](const auto& entry) {
      const Place& place = entry.first;
      if (place.sheet != sheet) return false;
      if (what.starts_with("row "))
        return place.kind == Place::rowTag && place.row == lineOf(SheetAxis::rows, what.substr(4));
      if (what.starts_with("col "))
        return place.kind == Place::columnRun && place.column == lineOf(SheetAxis::columns, what.substr(4));
      const CellAddress cell = *CellAddress::fromA1(what);
      return (place.kind == Place::cellTag || place.kind == Place::formulaTag) && place.row == cell.row &&
             place.column == cell.column;
    });
    // Dropping nothing fails the test, so an expectation that names a place without attributes is
    // caught.
    EXPECT_LT(attributes.size(), before) << where << " holds nothing in the table's expectation";
  };
}

// The attributes of one place read `list` now: "Summary!G2 f" a formula's,
// "Summary!G2 c" a cell tag's.
Change reads(std::string where, std::string list) {
  // The address is the text between '!' and the space. " f" selects the formula tag; anything else
  // selects the cell tag.
  return [=](Attributes& attributes) {
    const std::size_t bang = where.find('!'), space = where.find(' ');
    const CellAddress cell = *CellAddress::fromA1(where.substr(bang + 1, space - bang - 1));
    const Place place{.sheet = where.substr(0, bang),
                      .kind = where.ends_with(" f") ? Place::formulaTag : Place::cellTag,
                      .row = cell.row,
                      .column = cell.column};
    EXPECT_TRUE(attributes.contains(place)) << where << " holds nothing in the table's expectation";
    // Replaces the whole list. It is meant to follow inserted() or deleted(), once the place has
    // already moved.
    attributes[place] = list;
  };
}

// Sheet `from` copied as `to`: the copy's part is new, and its root names
// no namespace ignorable, so what the copy keeps in another namespace is
// written by no save of it.
Change copiedWithoutOtherNamespaces(std::string from, std::string to) {
  // Each entry is kept only if the part before '=' has no colon. Data!row 3 "thickBot=1
  // x14ac:dyDescent=0.25" becomes "thickBot=1" on the copy; col D "tags:band=3" leaves nothing and
  // gets no entry.
  return [=](Attributes& attributes) {
    Attributes copies;
    for (const auto& [key, list] : attributes) {
      if (key.sheet != from) continue;
      std::string kept;
      for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find(' ', at), list.size());
        const std::string each = list.substr(at, end - at);
        if (each.substr(0, each.find('=')).find(':') == std::string::npos)
          kept += (kept.empty() ? "" : " ") + each;
        at = end + 1;
      }
      Place place = key;
      place.sheet = to;
      if (!kept.empty()) copies.emplace(place, kept);
    }
    // merge adds the copy's places. They cannot clash with existing keys because their sheet name
    // differs.
    attributes.merge(copies);
  };
}

// Every place of `from` gets the new sheet name. The map is rebuilt because the sheet is part of
// each key.
Change renamed(std::string from, std::string to) {
  return [=](Attributes& attributes) {
    Attributes result;
    for (const auto& [key, list] : attributes) {
      Place place = key;
      if (place.sheet == from) place.sheet = to;
      result.emplace(place, list);
    }
    attributes = std::move(result);
  };
}

// --- The roads -----------------------------------------------------------------------------------

class Desk;

// One road of the table: who takes it and what they do, and what the file
// saved afterwards carries.
struct Road {
  // Also becomes the parameterized test's name, so it must be unique and made of characters gtest
  // accepts.
  const char* name;
  const char* actor;  // "user" or "AI"
  const char* done;   // in words
  // The commands, keys, tab actions, tools and named edits it takes, as
  // the check of completeness names them; each is checked to be taken.
  std::vector<std::string> takes;
  // Run on the document as opened; a save follows.
  std::function<void(Desk&)> steps;
  // From the fixture's attributes, in order.
  std::vector<Change> expected = {};
  // Edit texts of cells in the saved file ("Summary!B3"), which show that
  // the road rewrote what it says it rewrites.
  std::vector<std::pair<std::string, std::string>> texts = {};
  // Sheets whose attributes are not compared (copies of the user's sheets).
  std::set<std::string> unchecked = {};
};

// Declared here because Desk's methods record keys before these functions are defined below the
// table.
std::string editorKey(EditorCommand command);
std::string gridKey(GridCommand command);
std::string barKey(FormulaBarModel::FieldCommand command);
std::string tabKey(BottomBarModel::TabCommand command);

// Parameterized by the index of a road in roads().
class AttributesTest : public DocumentTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    // Each tool set registers on the router, so the tool names the roads call are reached through
    // callTool.
    writeTools.registerWith(router);
    formatTools.registerWith(router);
    rowColumnTools.registerWith(router);
    sheetTools.registerWith(router);
    workbookTools.registerWith(router);
  }

  // Members are built in declaration order: the registry from the fixture's controller, the
  // workbooks from registry and session, and each tool set from the workbooks. Reordering them
  // would hand a constructor a member not yet built.
  WorkbookDocumentRegistry registry{controller};
  AISession ai{executor};
  AIWorkbooks workbooks{registry, ai};
  AIToolRouter router{executor, ai};
  AIWriteTools writeTools{workbooks};
  AIFormatTools formatTools{workbooks};
  // The row and column tools are given a factory that returns a new FakeMeasurer each time one is
  // asked for.
  AIRowColumnTools rowColumnTools{workbooks, [] { return std::make_unique<FakeMeasurer>(); }};
  AISheetTools sheetTools{workbooks};
  AIWorkbookTools workbookTools{workbooks, std::nullopt};

  // Desk uses the fixture's router, executor, ai session, controller and path().
  friend class Desk;
};

// Keeps whatever cut or copy wrote, so a later paste within the same road reads it back.
struct MemoryClipboard : Clipboard {
  ClipboardContents contents() const override { return held; }
  void write(const ClipboardContents& contents) override { held = contents; }
  ClipboardContents held;
};

// The open document with what the user works it with (the grid's commands,
// the formula bar, the sheet tabs, the AI banner) and the AI's tools, each
// used as its widget or the bridge uses it, one event-loop turn at a time.
// Notes what it took, as the check of completeness names it.
class Desk {
 public:
  // The menu commands and the tab bar share the document's window, so their alerts queue there,
  // where answer() finds them.
  Desk(AttributesTest& test, std::shared_ptr<WorkbookDocument> document)
      : test_(test), document_(std::move(document)) {
    commands_.window = &window();
    commands_.clipboard = &clipboard_;
    tabs_.window = &window();
  }

  WorkbookDocument& document() { return *document_; }
  SheetSession& session() { return *document_->session(); }
  // The cast assumes the fixture's documents have a FakeWindow, whose pendingAlerts, alerts,
  // errors and choose() the desk uses.
  FakeWindow& window() { return static_cast<FakeWindow&>(*document_->window()); }
  const std::set<std::string>& taken() const { return taken_; }
  // The file the road leaves to be checked: the document's, unless the road wrote another.
  std::string checked;

  // A missing sheet fails the test and falls back to index 0, so the road can go on.
  std::size_t sheet(const std::string& name) {
    const auto index = session().workbook().sheetIndex(name);
    EXPECT_TRUE(index) << name;
    return index.value_or(0);
  }
  void show(const std::string& name) {
    tabs_.click(sheet(name));
    endTurn();
  }
  // Sets the cursor to the range's start and then extends it to the range's end, as a click and a
  // shift-click would.
  void cells(const std::string& name, const char* a1) {
    show(name);
    const CellRange cells = range(a1);
    session().setCursor(cells.start().row, cells.start().column, false, false);
    session().setCursor(cells.end().row, cells.end().column, true, false);
    endTurn();
  }
  // Whole rows (from 1) or columns, as a click and a shift-click on their headers.
  void lines(const std::string& name, SheetAxis axis, const std::string& first, const std::string& last) {
    show(name);
    // The second call extends the selection from the first. Rows are given by their 1-based number
    // and columns by letter; lineOf turns both into indices.
    commands_.selectLines(axis, lineOf(axis, first), false);
    commands_.selectLines(axis, lineOf(axis, last), true);
    endTurn();
  }
  void rows(const std::string& name, int first, int last) {
    lines(name, SheetAxis::rows, std::to_string(first), std::to_string(last));
  }
  void columns(const std::string& name, const std::string& first, const std::string& last) {
    lines(name, SheetAxis::columns, first, last);
  }

  // Typed into the cell as in the grid: a key opens the editor, the text
  // reaches the session, the editor's key commits it.
  void typeIn(const std::string& name, const char* a1, const std::string& text,
              EditorCommand commit = EditorCommand::commitDown) {
    // The text is placed in the editor directly rather than key by key. Only the commit goes
    // through the grid's key handling and is recorded.
    cells(name, a1);
    session().beginEditing(CellEditing::Origin::typing);
    session().modifyEditing([&](CellEditing& editing) { editing.text = text; });
    EXPECT_TRUE(GridNavigation::perform(session(), commit));
    took(editorKey(commit));
  }
  // Typed into the formula bar for the cell, ended with the field's key.
  void typeInBar(const std::string& name, const char* a1, const std::string& text,
                 FormulaBarModel::FieldCommand key = FormulaBarModel::FieldCommand::returnKey) {
    cells(name, a1);
    // A fresh formula bar model on the session; the field's key both commits the text and is
    // recorded.
    FormulaBarModel bar(session());
    bar.beginEditing();
    bar.textChanged(text);
    bar.handle(key);
    took(barKey(key));
  }
  void key(GridCommand command) {
    GridNavigation::perform(session(), command, 20, false);
    // Only the two delete keys are recorded by name; any other key is recorded by number.
    took(gridKey(command));
  }
  void menu(MenuAction action, std::optional<std::string> value = std::nullopt) {
    // representedObject carries the item's value, such as "percent" or "FFFF0000". performItem
    // must accept the item, and the action is recorded as "menu <name>".
    MenuItem item;
    item.action = action;
    item.representedObject = std::move(value);
    EXPECT_TRUE(performItem(item, {&commands_})) << name(action);
    took("menu " + std::string(name(action)));
  }
  void tab(BottomBarModel::TabCommand command, const std::string& name) {
    tabs_.perform(command, sheet(name));
    took(tabKey(command));
  }
  // Answers the alert on show (a dialog's text in `field`).
  void answer(std::size_t button, const std::string& field = "") {
    // Alerts are answered first in, first out. A road that expects an alert and finds none stops
    // at this assertion.
    ASSERT_FALSE(window().pendingAlerts.empty());
    auto completion = std::move(window().pendingAlerts.front());
    window().pendingAlerts.pop_front();
    completion(button, field);
    // An empty name records nothing itself, but took still ends the turn and records the edit the
    // answer left.
    took("");
  }
  void undo() { menu(MenuAction::undo); }
  void redo() { menu(MenuAction::redo); }
  void save() {
    // The callback must have run by the time saveDocument returns, because the result is checked
    // before the turn ends.
    std::optional<bool> saved;
    const std::size_t errors = window().errors.size();
    document().saveDocument([&](bool ok) { saved = ok; });
    EXPECT_EQ(saved, true) << "saved";
    // Only errors added since this save began are rethrown and reported as failures.
    for (std::size_t i = errors; i < window().errors.size(); ++i) {
      try {
        std::rethrow_exception(window().errors[i]);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the save failed: " << error.what();
      }
    }
    took("menu " + std::string(name(MenuAction::saveDocument)));
  }
  void saveAs(const std::string& file) {
    std::optional<bool> saved;
    document().saveDocumentAs([&](bool ok) { saved = ok; });
    // The save panel is answered with a path in the test's folder. From then on the road's file to
    // check is the new one.
    window().choose(SavePanelChoice{test_.path(file), DocumentLoader::workbookType});
    EXPECT_EQ(saved, true) << "saved as " << file;
    checked = test_.path(file);
    took("menu " + std::string(name(MenuAction::saveDocumentAs)));
  }
  void revert() {
    document().revert();
    took("menu " + std::string(name(MenuAction::revertDocumentToSaved)));
  }
  // A tick of the crash-recovery timer: the unsaved work written to the
  // recovery store, the snapshot the file to check.
  void snapshot() {
    // A coordinator made for this one tick, storing into a Recovery folder under the test's path.
    RecoveryCoordinator recovery(test_.controller, RecoveryStore(test_.path("Recovery")), window());
    recovery.snapshotEditedDocuments();
    // Waits for the queued write, so the snapshot exists before its location becomes the file to
    // check.
    recovery.waitForQueue();
    checked = recovery.store().dataURL(document().recoveryID());
    took("recovery snapshot");
  }
  // Calls the tool as the AI's bridge does; the call must succeed.
  std::string ai(const std::string& tool, const std::string& arguments) {
    // A result starting with "error: " fails the test, but the road goes on.
    const std::string result = callTool(test_.router, test_.executor, tool, arguments);
    EXPECT_FALSE(result.starts_with("error: ")) << tool << " " << arguments << ": " << result;
    took("tool " + tool);
    return result;
  }
  // The AI banner's "Undo This Round", pressed by the user.
  void undoTheAIRound() {
    // The banner must be showing for the AI's round before its button is pressed.
    AIBannerModel banner(test_.ai, document_->session());
    ASSERT_TRUE(banner.isVisible());
    banner.undoRound();
    took("banner undoRound");
  }

 private:
  // Runs what the executor has queued, as the event loop would at the end of a turn.
  void endTurn() { test_.executor.runPending(); }
  // Ends the turn and notes what was taken, and the edit it left on top of
  // the undo history.
  void took(const std::string& what) {
    endTurn();
    if (!what.empty()) taken_.insert(what);
    // Records whatever edit is on top of the undo history after each action, so takes can name
    // edits like "edit Typing" that no call names itself. When the history has nothing to undo, no
    // edit is recorded.
    if (const auto undo = session().undoManager.lock(); undo && undo->canUndo())
      taken_.insert("edit " + undo->undoActionName());
  }

  AttributesTest& test_;
  std::shared_ptr<WorkbookDocument> document_;
  MemoryClipboard clipboard_;
  // Declared after document_, so the session it binds to exists when it is built.
  SpreadsheetCommands commands_{*document_->session(),
                                std::make_shared<const FakeMeasurer>(70.0 / (11 * 4.0 / 3.0))};
  // The tab bar is given a date formatter that returns an empty string.
  BottomBarModel tabs_{*document_->session(), [](AIAuthorship::Date) { return std::string(); }};
  std::set<std::string> taken_;
};

using A = MenuAction;
using E = EditorCommand;
using F = FormulaBarModel::FieldCommand;
using T = BottomBarModel::TabCommand;
constexpr SheetAxis rowsAxis = SheetAxis::rows;
constexpr SheetAxis columnsAxis = SheetAxis::columns;

// The formulas of Summary that read Data, after rows inserted above Data's row 2.
const std::vector<std::pair<std::string, std::string>> summaryAfterRowInsertedOnData = {
    {"Summary!A3", "=Data!B3:B5*10"}, {"Summary!B3", "=SUM(Data!B3:B5)"}, {"Summary!C3", "=Data!B3:B4*2"}};

const std::vector<Road>& roads() {
  // Each entry is one parameterized test, in this order. The completeness test gathers the takes
  // of all of them.
  static const std::vector<Road> table = {
      // --- Typing and clearing -------------------------------------------------------------------
      {.name = "TypingIntoUnrelatedCells",
       .actor = "user",
       .done = "types into empty cells of Data, ending each entry with another of the editor's keys",
       .takes = {"editor commitDown", "editor commitUp", "editor commitRight", "editor commitLeft",
                 "editor commitMovingDown", "editor commitMovingUp", "editor commitMovingRight",
                 "editor commitMovingLeft", "edit Typing"},
       .steps =
           [](Desk& d) {
             // All eight commit keys are used, each writing 7 into its own empty cell of Data, F9
             // down to F16. No cell with attributes is touched, so the expectation is the fixture
             // unchanged.
             const E commits[] = {E::commitDown,        E::commitUp,         E::commitRight,
                                  E::commitLeft,        E::commitMovingDown, E::commitMovingUp,
                                  E::commitMovingRight, E::commitMovingLeft};
             int row = 9;
             for (const E commit : commits)
               d.typeIn("Data", ("F" + std::to_string(row++)).c_str(), "7", commit);
           }},
      {.name = "TypingOverAPictureInACell",
       .actor = "user",
       .done = "types over Data!C2, a picture in a cell",
       .takes = {"edit Typing"},
       .steps = [](Desk& d) { d.typeIn("Data", "C2", "photo"); },
       .expected = {dropped("Data!C2")}},
      {.name = "TypingOverASpillingFormula",
       .actor = "user",
       .done = "types over Summary!A3, the dynamic array's cell",
       .takes = {"edit Typing"},
       .steps = [](Desk& d) { d.typeIn("Summary", "A3", "1"); },
       .expected = {dropped("Summary!A3")}},
      {.name = "TypingOverFormulasInTheFormulaBar",
       .actor = "user",
       .done = "types new formulas over Summary!B3, D3 and E3 in the formula bar (Return, Tab, Shift-Tab)",
       .takes = {"bar returnKey", "bar tab", "bar backtab", "edit Typing"},
       .steps =
           [](Desk& d) {
             // Return commits a new formula to B3 that still reads Data. The new content must
             // still drop B3's ca.
             d.typeInBar("Summary", "B3", "=SUM(Data!B2:B3)", F::returnKey);
             // Tab and Shift-Tab end the next two entries, over D3's and E3's volatile formulas.
             d.typeInBar("Summary", "D3", "='AI Work'!A2", F::tab);
             d.typeInBar("Summary", "E3", "=E1", F::backtab);
           },
       .expected = {dropped("Summary!B3"), dropped("Summary!D3"), dropped("Summary!E3")}},
      {.name = "TypingIntoACellOfAKeptRow",
       .actor = "user",
       .done = "types a new quantity into Data!B3, on the row with a thick bottom, which Summary reads",
       .takes = {"edit Typing"},
       .steps = [](Desk& d) { d.typeIn("Data", "B3", "11"); }},
      {.name = "ClearingKeptCells",
       .actor = "user",
       .done = "clears Data!C2:C3 with Edit > Delete",
       .takes = {"menu delete", "edit Clear"},
       .steps =
           [](Desk& d) {
             // Clearing C2:C3 removes both values that carry a vm.
             d.cells("Data", "C2:C3");
             d.menu(A::deleteCells);
           },
       .expected = {dropped("Data!C2"), dropped("Data!C3")}},
      {.name = "ClearingWithTheDeleteKeys",
       .actor = "user",
       .done = "clears Data!A2 with Delete and Data!A4 with Backspace",
       .takes = {"key deleteForward", "key deleteBackward", "edit Clear"},
       .steps =
           [](Desk& d) {
             // Each key clears one cell, and A2's ph and A4's ph and tags:tag go with their
             // contents.
             d.cells("Data", "A2");
             d.key(GridCommand::deleteForward);
             d.cells("Data", "A4");
             d.key(GridCommand::deleteBackward);
           },
       .expected = {dropped("Data!A2"), dropped("Data!A4")}},
      {.name = "CuttingAndPastingAPictureInACell",
       .actor = "user",
       .done = "cuts Data!C2 and pastes it into Data!E2",
       .takes = {"menu cut", "menu paste", "edit Clear", "edit Paste"},
       .steps =
           [](Desk& d) {
             // The cut empties C2, so its vm goes. The value pasted at E2 carries no vm, since the
             // expectation lists nothing there.
             d.cells("Data", "C2");
             d.menu(A::cut);
             d.cells("Data", "E2");
             d.menu(A::paste);
           },
       .expected = {dropped("Data!C2")}},
      {.name = "PastingOverAKeptCellAndElsewhere",
       .actor = "user",
       .done = "copies Data!B2 over Data!A4, and Summary!B3 into Summary!F5",
       .takes = {"menu copy", "menu paste", "edit Paste"},
       .steps =
           [](Desk& d) {
             // A4 receives B2's plain value and loses ph and tags:tag. B3's formula pasted two
             // rows down and four columns right reads Data!F4:F6 (B2:B4 shifted), and F5 gains no
             // ca.
             d.cells("Data", "B2");
             d.menu(A::copy);
             d.cells("Data", "A4");
             d.menu(A::paste);
             d.cells("Summary", "B3");
             d.menu(A::copy);
             d.cells("Summary", "F5");
             d.menu(A::paste);
           },
       .expected = {dropped("Data!A4")},
       .texts = {{"Summary!F5", "=SUM(Data!F4:F6)"}}},

      {.name = "PastingADataTablesCell",
       .actor = "user",
       .done = "copies Summary!G1, the data table's cell, into Summary!G5: the copy is its value",
       .takes = {"menu copy", "menu paste", "edit Paste"},
       .steps =
           [](Desk& d) {
             // The data table's cell pastes as its value 5. G1 itself keeps its f, since the
             // expectation is empty.
             d.cells("Summary", "G1");
             d.menu(A::copy);
             d.cells("Summary", "G5");
             d.menu(A::paste);
           },
       .texts = {{"Summary!G5", "5"}}},
      {.name = "CuttingAndPastingADataTablesCell",
       .actor = "user",
       .done = "cuts Summary!G1, the data table's cell, and pastes it into Summary!G5: it goes as its value",
       .takes = {"menu cut", "menu paste", "edit Paste"},
       .steps =
           [](Desk& d) {
             // After the cut G1 is empty, so its f entry is dropped with every data-table
             // attribute, and G5 holds 5.
             d.cells("Summary", "G1");
             d.menu(A::cut);
             d.cells("Summary", "G5");
             d.menu(A::paste);
           },
       .expected = {dropped("Summary!G1")},
       .texts = {{"Summary!G5", "5"}, {"Summary!G1", ""}}},

      {.name = "TypingOverAndClearingADataTablesCells",
       .actor = "user",
       .done = "opens Summary!G1's editor and leaves it, then types over G1 and clears H1 of the data table",
       .takes = {"edit Typing", "key deleteForward", "edit Clear"},
       .steps =
           [](Desk& d) {
             d.cells("Summary", "G1");
             // Opening the editor on the data table's cell shows its value 5. Committing without a
             // change must leave the undo history empty.
             d.session().beginEditing(CellEditing::Origin::typing);
             EXPECT_EQ(d.session().editing()->text, "5");
             EXPECT_TRUE(GridNavigation::perform(d.session(), E::commitDown));
             const auto undo = d.session().undoManager.lock();
             EXPECT_FALSE(undo && undo->canUndo()) << "an untouched edit changes nothing";
             // Typing 7 replaces the data table's cell and drops its f. Deleting clears H1, and
             // both cells read back as the texts below.
             d.typeIn("Summary", "G1", "7");
             d.cells("Summary", "H1");
             d.key(GridCommand::deleteForward);
           },
       .expected = {dropped("Summary!G1")},
       .texts = {{"Summary!G1", "7"}, {"Summary!H1", ""}}},
      {.name = "AICopiesADataTableAndMovesLinesOnTheCopy",
       .actor = "AI",
       .done = "copies Summary, inserts a row on the copy and writes beside its data table's cell",
       .takes = {"tool add_sheet", "tool edit_rows_columns", "tool write_cells", "edit AI: Write Cells"},
       .steps =
           [](Desk& d) {
             // The copy itself is unchecked; only its texts are compared. After the row inserted
             // above row 1, the copied table's cell is G2 showing 5, and H2 holds the written
             // formula.
             d.ai("add_sheet", R"j({"name":"Summary copy","copy_from":"Summary"})j");
             d.ai("edit_rows_columns", R"j({"sheet":"Summary copy","rows":"1","insert":true})j");
             d.ai("write_cells", R"j({"sheet":"Summary copy","start":"H2","rows":[["=E2*3"]]})j");
           },
       .texts = {{"Summary copy!G2", "5"}, {"Summary copy!H2", "=E2*3"}},
       .unchecked = {"Summary copy"}},

      // --- Lines of Data, which Summary reads ----------------------------------------------------
      {.name = "InsertingRowsAboveOnData",
       .actor = "user",
       .done = "inserts a row above Data's row 2: Summary's formulas are rewritten to read on",
       .takes = {"menu insertRowsAbove", "edit Insert Rows"},
       .steps =
           [](Desk& d) {
             // Data's rows from 2 move down one, and Summary's references into Data shift, for
             // example B2:B4 to B3:B5.
             d.rows("Data", 2, 2);
             d.menu(A::insertRowsAbove);
           },
       .expected = {inserted("Data", rowsAxis, "2", 1)},
       .texts = summaryAfterRowInsertedOnData},
      {.name = "InsertingRowsBelowWhatSummaryReads",
       .actor = "user",
       .done = "inserts a row below Data's row 4, past what Summary reads: no formula is rewritten",
       .takes = {"menu insertRowsBelow", "edit Insert Rows"},
       .steps =
           [](Desk& d) {
             // Inserting below row 4 inserts before row 5, so only the hidden row 5 moves, to 6,
             // and Summary's B2:B4 is left as it was.
             d.rows("Data", 4, 4);
             d.menu(A::insertRowsBelow);
           },
       .expected = {inserted("Data", rowsAxis, "5", 1)},
       .texts = {{"Summary!B3", "=SUM(Data!B2:B4)"}}},
      {.name = "DeletingRowsOnData",
       .actor = "user",
       .done = "deletes Data's row 3: Summary's formulas are rewritten to read what is left",
       .takes = {"menu deleteRows", "edit Delete Rows"},
       .steps =
           [](Desk& d) {
             // Row 3 goes, with its thickBot and C3's vm, and row 4 becomes 3. Ranges lose a row:
             // B2:B4 becomes B2:B3, and C3's B2:B3 becomes B2:B2.
             d.rows("Data", 3, 3);
             d.menu(A::deleteRows);
           },
       .expected = {deleted("Data", rowsAxis, "3", 1)},
       .texts = {{"Summary!A3", "=Data!B2:B3*10"},
                 {"Summary!B3", "=SUM(Data!B2:B3)"},
                 {"Summary!C3", "=Data!B2:B2*2"}}},
      {.name = "InsertingColumnsLeftOnData",
       .actor = "user",
       .done = "inserts a column left of Data's column A: Summary's formulas are rewritten to read on",
       .takes = {"menu insertColumnsLeft", "edit Insert Columns"},
       .steps =
           [](Desk& d) {
             // Column A's bestFit moves to B, and the C and D runs move to D and E. Summary's
             // reads of column B become column C.
             d.columns("Data", "A", "A");
             d.menu(A::insertColumnsLeft);
           },
       .expected = {inserted("Data", columnsAxis, "A", 1)},
       .texts = {{"Summary!A3", "=Data!C2:C4*10"},
                 {"Summary!B3", "=SUM(Data!C2:C4)"},
                 {"Summary!C3", "=Data!C2:C3*2"}}},
      {.name = "InsertingColumnsRightOfWhatSummaryReads",
       .actor = "user",
       .done = "inserts a column right of Data's column B, which Summary reads: no formula is rewritten",
       .takes = {"menu insertColumnsRight", "edit Insert Columns"},
       .steps =
           [](Desk& d) {
             // Inserting right of B is inserting before C, so the C and D runs move right while B
             // stays.
             d.columns("Data", "B", "B");
             d.menu(A::insertColumnsRight);
           },
       .expected = {inserted("Data", columnsAxis, "C", 1)},
       .texts = {{"Summary!B3", "=SUM(Data!B2:B4)"}}},
      {.name = "DeletingColumnsOnData",
       .actor = "user",
       .done = "deletes Data's column A: Summary's formulas are rewritten to read on",
       .takes = {"menu deleteColumns", "edit Delete Columns"},
       .steps =
           [](Desk& d) {
             // Column A goes with its bestFit, the C and D runs become B and C, and Summary now
             // reads column A.
             d.columns("Data", "A", "A");
             d.menu(A::deleteColumns);
           },
       .expected = {deleted("Data", columnsAxis, "A", 1)},
       .texts = {{"Summary!A3", "=Data!A2:A4*10"},
                 {"Summary!B3", "=SUM(Data!A2:A4)"},
                 {"Summary!C3", "=Data!A2:A3*2"}}},

      // --- Lines of Summary itself ---------------------------------------------------------------
      {.name = "InsertingRowsOnSummary",
       .actor = "user",
       .done = "inserts a row above Summary's row 2: its formulas move, E3's range grows",
       .takes = {"menu insertRowsAbove", "edit Insert Rows"},
       .steps =
           [](Desk& d) {
             // Summary's rows from 2 move down. A3's array lands at A4, and E3's SUM(E1:E2)
             // becomes E4's SUM(E1:E3) because the insertion falls inside its range.
             d.rows("Summary", 2, 2);
             d.menu(A::insertRowsAbove);
           },
       .expected = {inserted("Summary", rowsAxis, "2", 1)},
       .texts = {{"Summary!A4", "=Data!B2:B4*10"}, {"Summary!E4", "=SUM(E1:E3)"}}},
      {.name = "DeletingRowsOnSummary",
       .actor = "user",
       .done = "deletes Summary's row 2: its formulas move up, E3's range shrinks",
       .takes = {"menu deleteRows", "edit Delete Rows"},
       .steps =
           [](Desk& d) {
             // Row 2 goes. A3 lands at A2, and SUM(E1:E2) shrinks to SUM(E1:E1).
             d.rows("Summary", 2, 2);
             d.menu(A::deleteRows);
           },
       .expected = {deleted("Summary", rowsAxis, "2", 1)},
       .texts = {{"Summary!A2", "=Data!B2:B4*10"}, {"Summary!E2", "=SUM(E1:E1)"}}},

      // --- Lines through Summary's data table (G1:H1, its input E1) -------------------------------
      {.name = "InsertingRowsAboveADataTable",
       .actor = "user",
       .done = "inserts a row above Summary's row 1: the data table and its input move down together",
       .takes = {"menu insertRowsAbove", "edit Insert Rows"},
       .steps =
           [](Desk& d) {
             // The table and its input E1 move down together. inserted() shifts G1's f to G2, then
             // reads() replaces its list with r1=E2 and ref=G2:H2, and E3 at E4 sums E2:E3.
             d.rows("Summary", 1, 1);
             d.menu(A::insertRowsAbove);
           },
       .expected = {inserted("Summary", rowsAxis, "1", 1),
                    reads("Summary!G2 f", "dt2D=0 dtr=1 r1=E2 ref=G2:H2 t=dataTable")},
       .texts = {{"Summary!E4", "=SUM(E2:E3)"}}},
      {.name = "InsertingColumnsLeftOfADataTable",
       .actor = "user",
       .done = "inserts a column left of Summary's column A: the data table and its input move right",
       .takes = {"menu insertColumnsLeft", "edit Insert Columns"},
       .steps =
           [](Desk& d) {
             // Everything moves one column right, so G1's f is now at H1 with r1=F1 and ref=H1:I1.
             d.columns("Summary", "A", "A");
             d.menu(A::insertColumnsLeft);
           },
       .expected = {inserted("Summary", columnsAxis, "A", 1),
                    reads("Summary!H1 f", "dt2D=0 dtr=1 r1=F1 ref=H1:I1 t=dataTable")}},
      {.name = "InsertingColumnsBetweenADataTableAndItsInput",
       .actor = "user",
       .done = "inserts a column left of Summary's column F: the data table moves, its input stays",
       .takes = {"menu insertColumnsLeft", "edit Insert Columns"},
       .steps =
           [](Desk& d) {
             // Columns from F move right, so the table becomes H1:I1 while its input at E1 stays.
             d.columns("Summary", "F", "F");
             d.menu(A::insertColumnsLeft);
           },
       .expected = {inserted("Summary", columnsAxis, "F", 1),
                    reads("Summary!H1 f", "dt2D=0 dtr=1 r1=E1 ref=H1:I1 t=dataTable")}},
      {.name = "InsertingColumnsInsideADataTableIsRefused",
       .actor = "user",
       .done = "tries to insert a column left of Summary's column H, inside the data table: refused",
       .takes = {"menu insertColumnsLeft"},
       .steps =
           [](Desk& d) {
             d.columns("Summary", "H", "H");
             d.menu(A::insertColumnsLeft);
             // Exactly one alert must be pending. It is answered with its first button, and the
             // expectation is the fixture unchanged.
             ASSERT_EQ(d.window().pendingAlerts.size(), 1u);
             EXPECT_EQ(d.window().alerts.back().messageText,
                       "That would change part of the data table in F1:H1. Nothing was changed.");
             d.answer(0);
           }},
      {.name = "DeletingADataTablesInput",
       .actor = "user",
       .done =
           "deletes Summary's column E, the data table's input: its input reads #REF! as a formula's would",
       .takes = {"menu deleteColumns", "edit Delete Columns"},
       .steps =
           [](Desk& d) {
             // Deleting column E removes the input. F through H shift left, the table becomes
             // F1:G1, and r1 becomes #REF!.
             d.columns("Summary", "E", "E");
             d.menu(A::deleteColumns);
           },
       .expected = {deleted("Summary", columnsAxis, "E", 1),
                    reads("Summary!F1 f", "dt2D=0 dtr=1 r1=#REF! ref=F1:G1 t=dataTable")}},
      {.name = "UndoingRowsInsertedAboveADataTablePastASave",
       .actor = "user",
       .done = "inserts a row above Summary's row 1, saves, undoes: the data table is as it was",
       .takes = {"menu insertRowsAbove", "menu undo"},
       .steps =
           [](Desk& d) {
             // After the undo the file saved at the end must carry the fixture's table at G1 with
             // r1=E1 again.
             d.rows("Summary", 1, 1);
             d.menu(A::insertRowsAbove);
             d.save();
             d.undo();
           },
       .texts = {{"Summary!E3", "=SUM(E1:E2)"}}},
      {.name = "UndoingADataTablesInputDeletedPastASave",
       .actor = "user",
       .done = "deletes Summary's column E, saves, undoes, redoes, undoes",
       .takes = {"menu deleteColumns", "menu undo", "menu redo"},
       .steps =
           [](Desk& d) {
             // The file is saved once more after the redo. The final undo must restore the table,
             // and Summary's E3 must read its original sum.
             d.columns("Summary", "E", "E");
             d.menu(A::deleteColumns);
             d.save();
             d.undo();
             d.redo();
             d.save();
             d.undo();
           },
       .texts = {{"Summary!E3", "=SUM(E1:E2)"}}},

      // --- Merges --------------------------------------------------------------------------------
      {.name = "MergingAndUnmergingEmptyCells",
       .actor = "user",
       .done = "merges Data!D7:E8, then unmerges it",
       .takes = {"menu mergeCells", "menu unmergeCells", "edit Merge Cells", "edit Unmerge Cells"},
       .steps =
           [](Desk& d) {
             // Merging and unmerging empty cells touches no cell with attributes, so the fixture
             // comes back unchanged.
             d.cells("Data", "D7:E8");
             d.menu(A::mergeCells);
             d.menu(A::unmergeCells);
           }},
      {.name = "MergingOverAPictureInACell",
       .actor = "user",
       .done = "merges Data!B3:C3, agreeing that C3 is cleared",
       .takes = {"menu mergeCells", "edit Merge Cells"},
       .steps =
           [](Desk& d) {
             // The first button agrees to clear C3, so its vm goes, while B3 keeps nothing to
             // lose.
             d.cells("Data", "B3:C3");
             d.menu(A::mergeCells);
             d.answer(0);
           },
       .expected = {dropped("Data!C3")}},

      // --- Formats of cells, rows and columns ----------------------------------------------------
      {.name = "FormattingKeptCells",
       .actor = "user",
       .done = "gives Data!A2:C4 and Summary!A3:G3 every format of the Format menu",
       .takes = {"menu toggleCellBold", "menu toggleCellItalic", "menu applyNumberFormat",
                 "menu applyTextColor", "menu applyFillColor", "menu alignHorizontally",
                 "menu alignVertically", "menu toggleWrapText"},
       .steps =
           [](Desk& d) {
             // Formats only set a cell's style, and s is held, so every attribute stays and the
             // expectation is empty.
             for (const char* sheet : {"Data", "Summary"}) {
               d.cells(sheet, std::string_view(sheet) == "Data" ? "A2:C4" : "A3:G3");
               d.menu(A::toggleCellBold);
               d.menu(A::toggleCellItalic);
               d.menu(A::applyNumberFormat, "percent");
               d.menu(A::applyTextColor, "FFFF0000");
               d.menu(A::applyFillColor, "FFFFFF00");
               d.menu(A::alignHorizontally, "center");
               d.menu(A::alignVertically, "top");
               d.menu(A::toggleWrapText);
             }
           }},
      {.name = "SettingARowsHeight",
       .actor = "user",
       .done = "sets the height of Data's row 3 in the dialog",
       .takes = {"menu setRowHeight", "edit Row Height"},
       .steps =
           [](Desk& d) {
             // A new height is a new format of the line, so row 3's thickBot and dyDescent both
             // go; the height itself is held.
             d.rows("Data", 3, 3);
             d.menu(A::setRowHeight);
             d.answer(0, "30");
           },
       .expected = {dropped("Data!row 3")}},
      {.name = "SettingAColumnsWidth",
       .actor = "user",
       .done = "sets the width of Data's column C in the dialog",
       .takes = {"menu setColumnWidth", "edit Column Width"},
       .steps =
           [](Desk& d) {
             // Column C's phonetic and tags:band go with the new width.
             d.columns("Data", "C", "C");
             d.menu(A::setColumnWidth);
             d.answer(0, "25");
           },
       .expected = {dropped("Data!col C")}},
      {.name = "AutoFittingAColumnAndARow",
       .actor = "user",
       .done = "fits Data's column A to its content, then row 4",
       .takes = {"menu autoFitColumns", "menu autoFitRows", "edit AutoFit Column Width",
                 "edit AutoFit Row Height"},
       .steps =
           [](Desk& d) {
             // Fitting counts as a new format of both lines: column A loses bestFit, and row 4
             // loses ph, thickTop and dyDescent.
             d.columns("Data", "A", "A");
             d.menu(A::autoFitColumns);
             d.rows("Data", 4, 4);
             d.menu(A::autoFitRows);
           },
       .expected = {dropped("Data!col A"), dropped("Data!row 4")}},
      {.name = "HidingARowAndAColumn",
       .actor = "user",
       .done = "hides Data's row 3 and column C",
       .takes = {"menu hideRows", "menu hideColumns", "edit Hide Rows", "edit Hide Columns"},
       .steps =
           [](Desk& d) {
             // Hiding drops what row 3 and column C carry beside the model.
             d.rows("Data", 3, 3);
             d.menu(A::hideRows);
             d.columns("Data", "C", "C");
             d.menu(A::hideColumns);
           },
       .expected = {dropped("Data!row 3"), dropped("Data!col C")}},
      {.name = "UnhidingARowAndAColumn",
       .actor = "user",
       .done = "unhides Data's hidden row 5 and hidden column D",
       .takes = {"menu unhideRows", "menu unhideColumns", "edit Unhide Rows", "edit Unhide Columns"},
       .steps =
           [](Desk& d) {
             // The selections span the hidden lines: rows 4 to 6 around row 5, and C to E around
             // D. Only the hidden lines change, so only their attributes are dropped.
             d.rows("Data", 4, 6);
             d.menu(A::unhideRows);
             d.columns("Data", "C", "E");
             d.menu(A::unhideColumns);
           },
       .expected = {dropped("Data!row 5"), dropped("Data!col D")}},
      {.name = "FreezingAndUnfreezingPanes",
       .actor = "user",
       .done = "freezes Data's panes every way, then unfreezes them",
       .takes = {"menu freezePanes", "menu freezeTopRow", "menu freezeFirstColumn", "menu unfreezePanes",
                 "edit Freeze Panes", "edit Unfreeze Panes"},
       .steps =
           [](Desk& d) {
             // Freezing and unfreezing touch no cell, row or column tag, so nothing is dropped.
             d.cells("Data", "B2");
             d.menu(A::freezePanes);
             d.menu(A::freezeTopRow);
             d.menu(A::freezeFirstColumn);
             d.menu(A::unfreezePanes);
           }},

      // --- Sheets --------------------------------------------------------------------------------
      {.name = "RenamingData",
       .actor = "user",
       .done = "renames Data to Facts: Summary's formulas are rewritten to the new name",
       .takes = {"menu renameSheet", "edit Rename Sheet"},
       .steps =
           [](Desk& d) {
             // The dialog's field gets Facts. Every place of Data moves to the new name, and
             // Summary's formulas follow.
             d.show("Data");
             d.menu(A::renameSheet);
             d.answer(0, "Facts");
           },
       .expected = {renamed("Data", "Facts")},
       .texts = {{"Summary!A3", "=Facts!B2:B4*10"}, {"Summary!B3", "=SUM(Facts!B2:B4)"}}},
      {.name = "RenamingDataFromItsTabWhileSummaryChanges",
       .actor = "user",
       .done = "types into Summary!A1, then renames Data to Facts from its tab",
       .takes = {"tab rename", "edit Rename Sheet"},
       .steps =
           [](Desk& d) {
             // A1 carries nothing, so typing there drops nothing. The rename after that edit must
             // still rewrite Summary's formulas.
             d.typeIn("Summary", "A1", "Quarterly report");
             d.tab(T::rename, "Data");
             d.answer(0, "Facts");
           },
       .expected = {renamed("Data", "Facts")},
       .texts = {{"Summary!A3", "=Facts!B2:B4*10"}, {"Summary!B3", "=SUM(Facts!B2:B4)"}}},
      {.name = "DuplicatingData",
       .actor = "user",
       .done = "duplicates Data from the menu, then from its tab",
       .takes = {"menu duplicateSheet", "tab duplicate", "edit Duplicate Sheet"},
       .steps =
           [](Desk& d) {
             // The two copies are named Data (2) and Data (3) and are left out of the comparison;
             // Data itself must keep everything.
             d.show("Data");
             d.menu(A::duplicateSheet);
             d.tab(T::duplicate, "Data");
           },
       .unchecked = {"Data (2)", "Data (3)"}},
      {.name = "DuplicatingDataAndSavingTheCopyTwice",
       .actor = "user",
       .done = "duplicates Data, saves, types into the copy: each save of the copy writes what it kept alike",
       .takes = {"menu duplicateSheet", "edit Duplicate Sheet", "edit Typing"},
       .steps =
           [](Desk& d) {
             // After the save the copy is edited, so the closing save writes the copy again. The
             // expectation holds only the copy's unprefixed attributes.
             d.show("Data");
             d.menu(A::duplicateSheet);
             d.save();
             d.typeIn("Data (2)", "F9", "7");
           },
       .expected = {copiedWithoutOtherNamespaces("Data", "Data (2)")}},
      {.name = "DuplicatingSummaryWithItsDataTable",
       .actor = "user",
       .done = "duplicates Summary, whose G1 holds a data table, from its tab",
       .takes = {"tab duplicate", "edit Duplicate Sheet"},
       .steps = [](Desk& d) { d.tab(T::duplicate, "Summary"); },
       .unchecked = {"Summary (2)"}},
      {.name = "DuplicatingSummaryAndMovingLinesOnTheCopy",
       .actor = "user",
       .done = "duplicates Summary, saves, inserts a row and a column on the copy, saves, undoes once",
       .takes = {"tab duplicate", "menu insertRowsAbove", "menu insertColumnsLeft", "menu undo"},
       .steps =
           [](Desk& d) {
             // The copy's lines move, and one undo takes back only the column insert. The copy's
             // E4 sums E2:E3, and the original Summary is untouched.
             d.tab(T::duplicate, "Summary");
             d.save();
             d.rows("Summary (2)", 1, 1);
             d.menu(A::insertRowsAbove);
             d.columns("Summary (2)", "A", "A");
             d.menu(A::insertColumnsLeft);
             d.save();
             d.undo();
           },
       .texts = {{"Summary (2)!E4", "=SUM(E2:E3)"}, {"Summary!E3", "=SUM(E1:E2)"}},
       .unchecked = {"Summary (2)"}},
      {.name = "DeletingSheets",
       .actor = "user",
       .done = "duplicates Data twice and deletes the copies, from the menu and from a tab",
       .takes = {"menu deleteSheet", "tab remove", "edit Delete Sheet"},
       .steps =
           [](Desk& d) {
             // Each delete asks for confirmation, answered with the first button. The copies go,
             // and the fixture's sheets stay as they were.
             d.tab(T::duplicate, "Data");
             d.tab(T::duplicate, "Data");
             d.show("Data (2)");
             d.menu(A::deleteSheet);
             d.answer(0);
             d.tab(T::remove, "Data (3)");
             d.answer(0);
           }},
      {.name = "HandingSheetsToTheAIAndBack",
       .actor = "user",
       .done = "lets the AI edit Data and marks AI Work as original data, from their tabs",
       .takes = {"tab letAIEdit", "tab markAsOriginal", "edit Let AI Edit", "edit Mark as Original Data"},
       .steps =
           [](Desk& d) {
             // Only the sheets' roles change, so no element loses anything.
             d.tab(T::letAIEdit, "Data");
             d.tab(T::markAsOriginal, "AI Work");
           }},

      // --- The document --------------------------------------------------------------------------
      {.name = "SavingAsAnotherFile",
       .actor = "user",
       .done = "types into an empty cell and saves as another file",
       .takes = {"menu saveDocumentAs", "menu saveDocument"},
       .steps =
           [](Desk& d) {
             // Saves, then saves as. The file written under the new name is the one checked.
             d.typeIn("Data", "F9", "7");
             d.save();
             d.saveAs("other.xlsx");
           }},
      {.name = "SnapshottingUnsavedWorkForRecovery",
       .actor = "user",
       .done =
           "types over Data!C2 and inserts a row above Summary's row 2; the crash-recovery timer keeps the "
           "unsaved work",
       .takes = {"recovery snapshot", "edit Typing", "edit Insert Rows"},
       .steps =
           [](Desk& d) {
             // The snapshot is the file checked, not the document's file. It was taken before the
             // closing save and must show both unsaved edits.
             d.typeIn("Data", "C2", "photo");
             d.rows("Summary", 2, 2);
             d.menu(A::insertRowsAbove);
             d.snapshot();
           },
       .expected = {dropped("Data!C2"), inserted("Summary", rowsAxis, "2", 1)}},
      {.name = "RevertingToSaved",
       .actor = "user",
       .done = "types over Data!C2 and Summary!A3, then reverts to the saved file",
       .takes = {"menu revertDocumentToSaved"},
       .steps =
           [](Desk& d) {
             // After reverting, the document is the saved fixture again, so nothing changes.
             d.typeIn("Data", "C2", "photo");
             d.typeIn("Summary", "A3", "1");
             d.revert();
           }},

      // --- Undo and redo -------------------------------------------------------------------------
      {.name = "UndoingTypingBeforeASave",
       .actor = "user",
       .done = "types over Data!C2 and Summary!A3, then undoes both",
       .takes = {"menu undo"},
       .steps =
           [](Desk& d) {
             // Both typings are undone before any save, so nothing changes.
             d.typeIn("Data", "C2", "photo");
             d.typeIn("Summary", "A3", "1");
             d.undo();
             d.undo();
           }},
      {.name = "UndoingTypingOverAPicturePastASave",
       .actor = "user",
       .done = "types over Data!C2, saves, undoes",
       .takes = {"menu undo"},
       .steps =
           [](Desk& d) {
             // The first save writes C2 without its vm. The undo brings the picture back, and the
             // closing save must write vm=1 again.
             d.typeIn("Data", "C2", "photo");
             d.save();
             d.undo();
           }},
      {.name = "UndoingTypingOverASpillingFormulaPastASave",
       .actor = "user",
       .done = "types over Summary!A3, saves, undoes",
       .takes = {"menu undo"},
       .steps =
           [](Desk& d) {
             // The same round trip for the spilling formula's cm on A3.
             d.typeIn("Summary", "A3", "1");
             d.save();
             d.undo();
           }},
      {.name = "RedoingTypingOverAPicturePastASave",
       .actor = "user",
       .done = "types over Data!C2, saves, undoes, redoes",
       .takes = {"menu undo", "menu redo"},
       .steps =
           [](Desk& d) {
             // Redo after the undo takes the vm away once more.
             d.typeIn("Data", "C2", "photo");
             d.save();
             d.undo();
             d.redo();
           },
       .expected = {dropped("Data!C2")}},
      {.name = "UndoingRowsInsertedOnSummaryPastASave",
       .actor = "user",
       .done = "inserts a row above Summary's row 2, saves, undoes",
       .takes = {"menu insertRowsAbove", "menu undo"},
       .steps =
           [](Desk& d) {
             // Undoing past the save puts Summary's rows back: A3 holds its formula again and E3
             // sums E1:E2.
             d.rows("Summary", 2, 2);
             d.menu(A::insertRowsAbove);
             d.save();
             d.undo();
           },
       .texts = {{"Summary!A3", "=Data!B2:B4*10"}, {"Summary!E3", "=SUM(E1:E2)"}}},
      {.name = "RedoingRowsInsertedOnSummaryPastASave",
       .actor = "user",
       .done = "inserts a row above Summary's row 2, saves, undoes, redoes",
       .takes = {"menu insertRowsAbove", "menu undo", "menu redo"},
       .steps =
           [](Desk& d) {
             // Redo repeats the insert, so the expectation is that of the insert alone.
             d.rows("Summary", 2, 2);
             d.menu(A::insertRowsAbove);
             d.save();
             d.undo();
             d.redo();
           },
       .expected = {inserted("Summary", rowsAxis, "2", 1)}},
      {.name = "UndoingRowsDeletedOnSummaryPastASave",
       .actor = "user",
       .done = "deletes Summary's row 2, saves, undoes",
       .takes = {"menu deleteRows", "menu undo"},
       .steps =
           [](Desk& d) {
             // Undo restores row 2 with its dyDescent and moves the rows below back up.
             d.rows("Summary", 2, 2);
             d.menu(A::deleteRows);
             d.save();
             d.undo();
           }},
      {.name = "UndoingRowsInsertedOnDataPastASave",
       .actor = "user",
       .done = "inserts a row above Data's row 2, saves, undoes",
       .takes = {"menu insertRowsAbove", "menu undo"},
       .steps =
           [](Desk& d) {
             // Undo restores Data's rows and Summary's reads of B2:B4.
             d.rows("Data", 2, 2);
             d.menu(A::insertRowsAbove);
             d.save();
             d.undo();
           },
       .texts = {{"Summary!B3", "=SUM(Data!B2:B4)"}}},
      {.name = "RedoingRowsInsertedOnDataPastASave",
       .actor = "user",
       .done = "inserts a row above Data's row 2, saves, undoes, redoes",
       .takes = {"menu insertRowsAbove", "menu undo", "menu redo"},
       .steps =
           [](Desk& d) {
             // Redo moves Data's rows down again, and Summary reads B3:B5.
             d.rows("Data", 2, 2);
             d.menu(A::insertRowsAbove);
             d.save();
             d.undo();
             d.redo();
           },
       .expected = {inserted("Data", rowsAxis, "2", 1)},
       .texts = summaryAfterRowInsertedOnData},
      {.name = "UndoingAHiddenRowPastASave",
       .actor = "user",
       .done = "hides Data's row 3, saves, undoes",
       .takes = {"menu hideRows", "menu undo"},
       .steps =
           [](Desk& d) {
             // Undo gives row 3 back its thickBot and dyDescent in the saved file.
             d.rows("Data", 3, 3);
             d.menu(A::hideRows);
             d.save();
             d.undo();
           }},

      // --- The AI, on its own sheet --------------------------------------------------------------
      {.name = "AIWritesItsSheet",
       .actor = "AI",
       .done = "writes values and formulas reading Data into AI Work, one filled down",
       .takes = {"tool write_cells", "edit AI: Write Cells"},
       .steps =
           [](Desk& d) {
             // The AI writes only its own sheet; a formula there that reads Data changes nothing
             // in Data or Summary.
             d.ai("write_cells",
                  R"j({"sheet":"AI Work","start":"B1","rows":[["=SUM(Data!B2:B4)","note"]]})j");
             // D1's formula is written with fill_down_to set to 4.
             d.ai("write_cells", R"j({"sheet":"AI Work","start":"D1","rows":[["=A1*2"]],"fill_down_to":4})j");
           }},
      {.name = "AIFormatsItsSheet",
       .actor = "AI",
       .done = "makes AI Work!A1:B2 bold",
       .takes = {"tool format_cells", "edit AI: Format Cells"},
       .steps =
           [](Desk& d) { d.ai("format_cells", R"j({"sheet":"AI Work","range":"A1:B2","bold":true})j"); }},
      {.name = "AIInsertsRowsOnItsSheet",
       .actor = "AI",
       .done = "inserts a row above AI Work's row 1: Summary!D3 is rewritten to read on",
       .takes = {"tool edit_rows_columns", "edit AI: Insert Rows or Columns"},
       .steps =
           [](Desk& d) { d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"1","insert":true})j"); },
       .texts = {{"Summary!D3", "='AI Work'!A2*2"}}},
      {.name = "AISizesHidesFreezesAndDeletesOnItsSheet",
       .actor = "AI",
       .done =
           "sizes, fits, hides and freezes lines of AI Work and deletes a column of it Summary does not read",
       .takes = {"tool edit_rows_columns", "tool write_cells", "edit AI: Edit Rows and Columns",
                 "edit AI: Delete Rows or Columns"},
       .steps =
           [](Desk& d) {
             // Width, height, fit, hide and freeze all act on AI Work. That sheet carries no
             // attributes beside the model, so the fixture's expectation stands.
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","columns":"A:B","width":20})j");
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"1:2","height":30})j");
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","columns":"A","autofit":true})j");
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"2","hidden":true})j");
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"1","freeze":true})j");
             // C1 is written before column B is deleted, so the text ends up in B1. Summary reads
             // only A1 of this sheet.
             d.ai("write_cells", R"j({"sheet":"AI Work","start":"C1","rows":[["moved left"]]})j");
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","columns":"B","delete":true})j");
           }},
      {.name = "AIRenamesItsSheet",
       .actor = "AI",
       .done = "renames AI Work to AI Notes: Summary!D3 is rewritten to the new name",
       .takes = {"tool edit_sheet", "edit AI: Edit Sheet"},
       .steps = [](Desk& d) { d.ai("edit_sheet", R"j({"sheet":"AI Work","rename":"AI Notes"})j"); },
       .texts = {{"Summary!D3", "='AI Notes'!A1*2"}}},
      {.name = "AIMovesItsSheet",
       .actor = "AI",
       .done = "moves AI Work to the front",
       .takes = {"tool edit_sheet", "edit AI: Edit Sheet"},
       .steps = [](Desk& d) { d.ai("edit_sheet", R"j({"sheet":"AI Work","move_to":1})j"); }},
      {.name = "AIAddsSheets",
       .actor = "AI",
       .done = "adds an empty sheet and a copy of Data",
       .takes = {"tool add_sheet", "edit AI: Add Sheet"},
       .steps =
           [](Desk& d) {
             // Fresh is new and empty. Data copy is left unchecked.
             d.ai("add_sheet", R"j({"name":"Fresh"})j");
             d.ai("add_sheet", R"j({"name":"Data copy","copy_from":"Data"})j");
           },
       .unchecked = {"Data copy"}},
      {.name = "AIDeletesASheetOfItsOwn",
       .actor = "AI",
       .done = "adds a sheet and deletes it",
       .takes = {"tool add_sheet", "tool edit_sheet", "edit AI: Edit Sheet"},
       .steps =
           [](Desk& d) {
             // The sheet added here is deleted again through edit_sheet.
             d.ai("add_sheet", R"j({"name":"Scratch"})j");
             d.ai("edit_sheet", R"j({"sheet":"Scratch","delete":true})j");
           }},
      {.name = "AIUndoesItsChange",
       .actor = "AI",
       .done = "inserts a row above AI Work's row 1, then undoes it",
       .takes = {"tool edit_rows_columns", "tool undo"},
       .steps =
           [](Desk& d) {
             // The undo tool takes back the insert, so Summary!D3 reads A1 again.
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"1","insert":true})j");
             d.ai("undo", "{}");
           },
       .texts = {{"Summary!D3", "='AI Work'!A1*2"}}},
      {.name = "AIUndoesItsChangePastASave",
       .actor = "AI",
       .done = "inserts a row above AI Work's row 1; the user saves; the AI undoes",
       .takes = {"tool edit_rows_columns", "tool undo", "menu saveDocument"},
       .steps =
           [](Desk& d) {
             // The AI's undo crosses the user's save, and the closing save must write D3 back to
             // A1.
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"1","insert":true})j");
             d.save();
             d.ai("undo", "{}");
           },
       .texts = {{"Summary!D3", "='AI Work'!A1*2"}}},
      {.name = "AIUndoesItsRound",
       .actor = "AI",
       .done = "writes into AI Work and inserts a row in it, then undoes the round",
       .takes = {"tool write_cells", "tool edit_rows_columns", "tool undo", "edit Undo AI Changes"},
       .steps =
           [](Desk& d) {
             // round set to true undoes both calls of the round at once.
             d.ai("write_cells", R"j({"sheet":"AI Work","start":"B1","rows":[["=SUM(Data!B2:B4)"]]})j");
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"1","insert":true})j");
             d.ai("undo", R"j({"round":true})j");
           }},
      {.name = "UserUndoesTheAIsRound",
       .actor = "user",
       .done = "the AI inserts a row above AI Work's row 1; the user undoes the round from the banner",
       .takes = {"tool edit_rows_columns", "banner undoRound", "edit Undo AI Changes"},
       .steps =
           [](Desk& d) {
             // The banner's button undoes the AI's insert, which is recorded as "Undo AI Changes".
             d.ai("edit_rows_columns", R"j({"sheet":"AI Work","rows":"1","insert":true})j");
             d.undoTheAIRound();
           }},
      {.name = "AISavesACopy",
       .actor = "AI",
       .done = "saves a copy of the workbook as another file",
       .takes = {"tool save_copy"},
       .steps =
           [](Desk& d) {
             // The copy is written beside the document's file, and that copy is the file checked.
             d.checked =
                 std::filesystem::path(*d.document().filePath()).replace_filename("copy.xlsx").string();
             d.ai("save_copy", "{\"path\":\"" + d.checked + "\"}");
           }},
  };
  return table;
}

// --- Which kinds of commands need a row ----------------------------------------------------------

// Whether a kind of command can change a sheet (Reach, as ToolReach.h
// tells it of the tools). The switches name every kind without a default, so
// the compiler asks about a new one, and the check fails for a kind they do
// not know.

Reach reach(MenuAction action) {
  // There is no default case, so a kind missing from the cases reaches the unknown return below.
  // The completeness test reports any such kind.
  switch (action) {
    case A::none:
    case A::about:
    case A::showSettings:
    case A::quit:
    case A::openDocument:
    case A::closeWindow:
    case A::copy:
    case A::selectAll:
    case A::resetZoom:
    case A::zoomIn:
    case A::zoomOut:
    case A::minimizeWindow:
    case A::zoomWindow:
    case A::bringAllToFront:
      return Reach::changesNoSheet;
    case A::saveDocument:
    case A::saveDocumentAs:
    case A::revertDocumentToSaved:
    case A::undo:
    case A::redo:
    case A::cut:
    case A::paste:
    case A::deleteCells:
    case A::deleteRows:
    case A::deleteColumns:
    case A::insertRowsAbove:
    case A::insertRowsBelow:
    case A::insertColumnsLeft:
    case A::insertColumnsRight:
    case A::toggleCellBold:
    case A::toggleCellItalic:
    case A::applyNumberFormat:
    case A::applyTextColor:
    case A::applyFillColor:
    case A::alignHorizontally:
    case A::alignVertically:
    case A::toggleWrapText:
    case A::mergeCells:
    case A::unmergeCells:
    case A::setColumnWidth:
    case A::autoFitColumns:
    case A::hideColumns:
    case A::unhideColumns:
    case A::setRowHeight:
    case A::autoFitRows:
    case A::hideRows:
    case A::unhideRows:
    case A::renameSheet:
    case A::duplicateSheet:
    case A::deleteSheet:
    case A::freezeTopRow:
    case A::freezeFirstColumn:
    case A::freezePanes:
    case A::unfreezePanes:
      // Save, save as and revert write or replace the file, so a road must take them too.
      return Reach::changesASheet;
  }
  return Reach::unknown;
}

Reach reach(GridCommand command) {
  using G = GridCommand;
  // Movement and selection commands only move the cursor or selection. The editor's own keys are
  // classed by reach(EditorCommand).
  switch (command) {
    case G::moveUp:
    case G::moveDown:
    case G::moveLeft:
    case G::moveRight:
    case G::moveUpAndModifySelection:
    case G::moveDownAndModifySelection:
    case G::moveLeftAndModifySelection:
    case G::moveRightAndModifySelection:
    case G::insertTab:
    case G::insertBacktab:
    case G::insertNewline:
    case G::pageDown:
    case G::pageUp:
    case G::moveToBeginningOfDocument:
    case G::moveToEndOfDocument:
    case G::moveToBeginningOfLine:
    case G::moveToEndOfLine:
    case G::scrollToBeginningOfDocument:
    case G::scrollToEndOfDocument:
    case G::selectAll:
    case G::beginEditing:  // only opens the editor; its commit is the editor's
      return Reach::changesNoSheet;
    case G::deleteBackward:
    case G::deleteForward:
      return Reach::changesASheet;
  }
  return Reach::unknown;
}

std::string gridKey(GridCommand command) {
  // Only the two delete keys get the names the table uses. Every other key is named by number, and
  // none of them changes a sheet.
  switch (command) {
    case GridCommand::deleteBackward:
      return "key deleteBackward";
    case GridCommand::deleteForward:
      return "key deleteForward";
    default:
      return "key " + std::to_string(int(command));
  }
}

Reach reach(EditorCommand command) {
  // The eight commits store the editor's text. Cancel, line break and switching arrows are classed
  // as changing no sheet.
  switch (command) {
    case E::commitDown:
    case E::commitUp:
    case E::commitRight:
    case E::commitLeft:
    case E::commitMovingUp:
    case E::commitMovingDown:
    case E::commitMovingLeft:
    case E::commitMovingRight:
      return Reach::changesASheet;
    case E::cancel:
    case E::insertLineBreak:
    case E::switchArrows:
      return Reach::changesNoSheet;
  }
  return Reach::unknown;
}

std::string editorKey(EditorCommand command) {
  // These names match the takes of TypingIntoUnrelatedCells; any other command is named by number.
  switch (command) {
    case E::commitDown:
      return "editor commitDown";
    case E::commitUp:
      return "editor commitUp";
    case E::commitRight:
      return "editor commitRight";
    case E::commitLeft:
      return "editor commitLeft";
    case E::commitMovingUp:
      return "editor commitMovingUp";
    case E::commitMovingDown:
      return "editor commitMovingDown";
    case E::commitMovingLeft:
      return "editor commitMovingLeft";
    case E::commitMovingRight:
      return "editor commitMovingRight";
    default:
      return "editor " + std::to_string(int(command));
  }
}

Reach reach(FormulaBarModel::FieldCommand command) {
  // Return, Tab and Shift-Tab commit the bar's text. Escape is classed as changing nothing.
  switch (command) {
    case F::returnKey:
    case F::tab:
    case F::backtab:
      return Reach::changesASheet;
    case F::escape:
      return Reach::changesNoSheet;
  }
  return Reach::unknown;
}

std::string barKey(FormulaBarModel::FieldCommand command) {
  // Every listed case returns inside the switch; the final line covers only a value outside them.
  switch (command) {
    case F::returnKey:
      return "bar returnKey";
    case F::tab:
      return "bar tab";
    case F::backtab:
      return "bar backtab";
    case F::escape:
      return "bar escape";
  }
  return "bar " + std::to_string(int(command));
}

Reach reach(BottomBarModel::TabCommand command) {
  // Every tab action is classed as changing a sheet.
  switch (command) {
    case T::rename:
    case T::duplicate:
    case T::letAIEdit:
    case T::markAsOriginal:
    case T::remove:
      return Reach::changesASheet;
  }
  return Reach::unknown;
}

std::string tabKey(BottomBarModel::TabCommand command) {
  switch (command) {
    case T::rename:
      return "tab rename";
    case T::duplicate:
      return "tab duplicate";
    case T::letAIEdit:
      return "tab letAIEdit";
    case T::markAsOriginal:
      return "tab markAsOriginal";
    case T::remove:
      return "tab remove";
  }
  return "tab " + std::to_string(int(command));
}


// The names of the edits the application's sources hand the edit pipeline
// as they stand (`performEdit("Typing", ...`, `performAIEdit(... ? "A" :
// "B"`): a new one is a new road. Names made at run time are the menus' and
// the tools', which the enumerations cover.
std::set<std::string> namedEdits() {
  // Captures the first quoted name after performEdit( or performAIEdit(, optionally preceded by a
  // condition and '?', plus a second name after ':'. For example, performEdit("Typing", ...) gives
  // Typing. A name held in a variable is not matched.
  const std::regex call(R"re(perform(?:AI)?Edit\(\s*(?:[^,;"()]*\?\s*)?"([^"]+)"(?:\s*:\s*"([^"]+)")?)re");
  std::set<std::string> names;
  // Reads every .cpp and .h under the Tavlo folder of the source root given by TAVLO_SOURCE_DIR.
  const std::filesystem::path root = std::filesystem::path(TAVLO_SOURCE_DIR) / "Tavlo";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::filesystem::path& file = entry.path();
    if (file.extension() != ".cpp" && file.extension() != ".h") continue;
    const std::string relative = file.lexically_relative(root).generic_string();
    // Any path containing a tests/ folder is skipped, so this file's own performEdit("Typing",
    // ...) is not counted.
    if (relative.find("tests/") != std::string::npos) continue;
    const std::string text = FileIO::readFile(file.string());
    for (auto match = std::sregex_iterator(text.begin(), text.end(), call); match != std::sregex_iterator();
         ++match) {
      // Both captured names count, one for each branch of a condition.
      for (std::size_t group = 1; group < match->size(); ++group)
        if ((*match)[group].matched) names.insert((*match)[group].str());
    }
  }
  return names;
}

// --- The tests -----------------------------------------------------------------------------------

// The fixture's attributes as the reading here finds them: what every row
// starts from.
TEST(AttributesBesideTheModel, TheFixtureCarriesEveryKindAsExcelWritesThem) {
  // The starting point of every row: the fixture read with nothing unchecked. AI Work has no
  // entries because its part carries nothing beside the model.
  std::vector<std::string> problems;
  EXPECT_EQ(describe(attributesOfPackage(fixturePackage(), {}, problems)),
            "Data!col A: bestFit=1\n"
            "Data!col C: phonetic=1 tags:band=2\n"
            "Data!col D: tags:band=3\n"
            "Data!row 1: x14ac:dyDescent=0.25\n"
            "Data!row 2: x14ac:dyDescent=0.25\n"
            "Data!row 3: thickBot=1 x14ac:dyDescent=0.25\n"
            "Data!row 4: ph=1 thickTop=1 x14ac:dyDescent=0.25\n"
            "Data!row 5: x14ac:dyDescent=0.25\n"
            "Data!A2 c: ph=1\n"
            "Data!C2 c: vm=1\n"
            "Data!C3 c: vm=2\n"
            "Data!A4 c: ph=1 tags:tag=north\n"
            "Summary!row 1: x14ac:dyDescent=0.25\n"
            "Summary!row 2: x14ac:dyDescent=0.25\n"
            "Summary!row 3: x14ac:dyDescent=0.25\n"
            "Summary!row 4: x14ac:dyDescent=0.25\n"
            "Summary!row 5: x14ac:dyDescent=0.25\n"
            "Summary!A3 c: cm=1\n"
            "Summary!G1 f: dt2D=0 dtr=1 r1=E1 ref=G1:H1 t=dataTable\n"
            "Summary!B3 f: ca=1\n"
            "Summary!C3 f: aca=1 ca=1\n"
            "Summary!D3 f: ca=1\n"
            "Summary!E3 f: ca=1\n");
  // The fixture's parts bind every prefix they use.
  EXPECT_EQ(problems, std::vector<std::string>());
  // The reading finds what a namespace-aware reader refuses.
  const std::string unbound = "<worksheet xmlns=\"" + mainNS +
                              "\"><sheetData><row r=\"1\" x14ac:dyDescent=\"0.25\"/></sheetData></worksheet>";
  // A row using x14ac with no declaration produces exactly one problem. problems was empty before,
  // so only that one is seen.
  attributesOf(unbound, "Data", "sheet.xml", problems);
  EXPECT_EQ(problems, std::vector<std::string>{
                          "sheet.xml: <row> uses x14ac:dyDescent with no declaration of its prefix"});
}

class AttributesTheModelDoesNotHoldStayOnTheirElements : public AttributesTest {
 protected:
  // The attributes the file carries, compared with what the road leaves;
  // every part binds every prefix it uses.
  void expectAttributes(const std::string& file, const Road& road, const Attributes& expected) {
    const std::string bytes = FileIO::readFile(file);
    std::vector<std::string> problems;
    // bytesOf turns the file's text back into the bytes the reader takes.
    const Attributes found = attributesOfPackage(bytesOf(bytes), road.unchecked, problems);
    EXPECT_EQ(describe(found), describe(expected));
    EXPECT_EQ(problems, std::vector<std::string>());
  }
};

TEST_P(AttributesTheModelDoesNotHoldStayOnTheirElements, AfterASave) {
  const Road& road = roads()[GetParam()];
  SCOPED_TRACE(std::string(road.actor) + " " + road.done);
  std::vector<std::string> problems;
  // The expectation starts from the fixture and applies the road's changes in order. Problems
  // found in the fixture are not checked here.
  Attributes expected = attributesOfPackage(fixturePackage(), road.unchecked, problems);
  for (const Change& change : road.expected) change(expected);

  // Each run opens its own copy of the fixture, named Budget.xlsx in the test's folder.
  const std::string file = writeText("Budget.xlsx", textOf(fixturePackage()));
  auto document = controller.openDocument(file);
  ASSERT_TRUE(document);
  // The document must report no update refusal, so the road's edits can take effect.
  ASSERT_EQ(document->updateRefusal(), std::nullopt);
  {
    Desk desk(*this, document);
    // checked defaults to this file. saveAs, snapshot and the AI's save_copy point it elsewhere.
    desk.checked = file;
    road.steps(desk);
    // A save always follows the steps, even for roads that end with their own save or with an undo
    // past one.
    desk.save();
    // Each take the road names must have been recorded by the desk, so a row cannot claim a
    // command it never ran.
    for (const std::string& taken : road.takes)
      EXPECT_TRUE(desk.taken().contains(taken)) << taken << " not taken";

    {
      SCOPED_TRACE("the file saved");
      expectAttributes(desk.checked, road, expected);
      // Cell texts are read back through the application's own reader and compared as edit texts.
      const XLSXDocument read = XLSXReader::readDocument(bytesOf(FileIO::readFile(desk.checked)));
      for (const auto& [cell, text] : road.texts) {
        const std::size_t bang = cell.find('!');
        const auto sheet = read.workbook.sheetIndex(cell.substr(0, bang));
        ASSERT_TRUE(sheet) << cell;
        const CellAddress address = *CellAddress::fromA1(cell.substr(bang + 1));
        const Cell* found = read.workbook.sheet(*sheet).cells.find(address);
        // A missing cell reads as the empty string, so an expected "" checks that the cell was
        // left empty.
        EXPECT_EQ(found ? editText(*found, address, *read.workbook.styles, read.workbook.dateSystem) : "",
                  text)
            << cell;
      }
    }
    // Closed before the same file is reopened as a new document.
    controller.closeDocument(document);
    // Tavlo reads the file saved and writes every sheet of it again: what
    // it read of the attributes goes back where it was.
    auto reopened = controller.openDocument(desk.checked);
    ASSERT_TRUE(reopened);
    const std::size_t sheets = reopened->session()->workbook().sheetCount();
    for (std::size_t sheet = 0; sheet < sheets; ++sheet) {
      // Z99 of every sheet gets "again", so each sheet counts as edited and is written anew by the
      // next save. The expectation stays the same, so Z99 must gain no attributes.
      reopened->session()->performEdit("Typing", std::nullopt,
                                       [&](Workbook& book) { type(book, sheet, "Z99", "again"); });
      executor.runPending();
    }
    std::optional<bool> saved;
    // The save's result arrives once the executor runs.
    reopened->saveDocument([&](bool ok) { saved = ok; });
    executor.runPending();
    EXPECT_EQ(saved, true);
    SCOPED_TRACE("read by Tavlo and every sheet written again");
    // The same expectation must hold after this second round trip.
    expectAttributes(desk.checked, road, expected);
  }
}

// One test per road, named by its name field.
INSTANTIATE_TEST_SUITE_P(Roads, AttributesTheModelDoesNotHoldStayOnTheirElements,
                         ::testing::Range(std::size_t{0}, roads().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(roads()[info.param].name);
                         });

// A road a command, key, tab action, tool or named edit opens that no row
// takes is a road the table does not check.
TEST(AttributesBesideTheModel, EveryRoadThatCanChangeASheetHasARow) {
  std::set<std::string> taken, names;
  for (const Road& road : roads()) {
    // Road names must be unique, since each one names a test.
    EXPECT_TRUE(names.insert(road.name).second) << road.name << " twice";
    taken.insert(road.takes.begin(), road.takes.end());
  }
  std::vector<std::string> missing;
  // A kind unknown to the switches is reported every time. A kind that changes a sheet must appear
  // in some road's takes.
  const auto need = [&](const std::string& key, Reach reach) {
    if (reach == Reach::unknown) missing.push_back(key + ": not known to the table");
    if (reach == Reach::changesASheet && !taken.contains(key)) missing.push_back(key);
  };
  // Menu actions are walked by integer from 0 until name() returns "?", so their values must run
  // without gaps.
  for (int i = 0; name(MenuAction(i)) != "?"; ++i)
    need("menu " + std::string(name(MenuAction(i))), reach(MenuAction(i)));
  for (const GridKeys::GridBinding& binding : GridKeys::gridBindings())
    need(gridKey(binding.command), reach(binding.command));
  for (const GridKeys::EditorBinding& binding : GridKeys::editorBindings())
    need(editorKey(binding.command), reach(binding.command));
  for (const F command : {F::returnKey, F::tab, F::backtab, F::escape}) need(barKey(command), reach(command));
  // A book with one user's sheet and one AI's sheet, so the tab menus of both kinds of sheet are
  // walked.
  Workbook book = makeBook({"Mine", "The AI's"});
  book.mutableSheet(1).role =
      SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Claude"), {})));
  SheetSession session(std::move(book));
  const BottomBarModel tabs(session, [](AIAuthorship::Date) { return std::string(); });
  // Menu items without a command are skipped.
  for (const std::size_t index : {std::size_t{0}, std::size_t{1}})
    for (const auto& [title, command] : tabs.menu(index))
      if (command) need(tabKey(*command), reach(*command));
  // Each tool's reach comes from toolReach.
  for (const MCPToolName tool : MCPToolName::allCases())
    need("tool " + std::string(tool.rawValue()), toolReach(tool));
  const std::set<std::string> edits = namedEdits();
  // Guards against a pattern or path that finds nothing, which would otherwise pass with no edits
  // to check.
  EXPECT_GE(edits.size(), 20u) << "the sources' edits were not found";
  // Every named edit is treated as changing a sheet, so each one needs a road.
  for (const std::string& edit : edits) need("edit " + edit, Reach::changesASheet);
  // All gaps are listed together in one comparison.
  EXPECT_EQ(missing, std::vector<std::string>());
}

}  // namespace
}  // namespace tavlo::testing::AttributesBesideTheModelTests
