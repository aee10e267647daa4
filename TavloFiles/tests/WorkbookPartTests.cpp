/*
 * Tests reading a workbook part with WorkbookPart and writing one with WorkbookWriter. Writing
 * works either whole from a model through newPart, or through rewrite, which edits an existing
 * part's fragments against a baseline model and returns nothing when there is nothing to change.
 * Reading tests scan a body wrapped by read. Writing tests build models with sheet and book, give
 * each sheet a relationship id through entriesOf, and compare whole texts or single elements cut
 * out by element. Most rewrite cases start from threePart, whose chart sheet Q stands between A
 * and B and is in no model, with threeSources telling the writer which sheet elements are A and B.
 */
#include <gtest/gtest.h>

#include "PartBytes.h"
#include "TavloFiles/OOXML.h"
#include "TavloFiles/WorkbookPart.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo::WorkbookPartTests {
namespace {

using WorkbookWriter::Entry;

// Wraps body in a workbook root with default namespace urn:m and r bound to urn:r, scans it under
// the path xl/workbook.xml, and returns the filled reader by value.
WorkbookPart read(std::string_view body) {
  WorkbookPart reader;
  const std::string part = "<workbook xmlns=\"urn:m\" xmlns:r=\"urn:r\">" + std::string(body) + "</workbook>";
  XMLScanner::scan(part, "xl/workbook.xml", reader);
  return reader;
}

// Visibility defaults to visible, so only hidden sheets need the third argument.
Sheet sheet(std::int64_t id, std::string name, SheetVisibility visibility = SheetVisibility::visible) {
  Sheet s(id, std::move(name));
  s.visibility = visibility;
  return s;
}

// Uses an empty style table and the default theme colours. The date system defaults to from1900,
// so only the new-part test shows date1904.
Workbook book(std::vector<Sheet> sheets, std::vector<DefinedName> names = {},
              DateSystem system = DateSystem::from1900) {
  return Workbook(std::move(sheets), StyleTable{}, system, std::move(names), Workbook::defaultThemeColors());
}

// Each sheet's relationship id is built from its sheet id, in model order. Sheet 5 gets rId5,
// which the new-part test expects to see written.
std::vector<Entry> entriesOf(const Workbook& workbook) {
  std::vector<Entry> entries;
  for (const Sheet& s : *workbook.sheets) entries.push_back(Entry{s, "rId" + std::to_string(s.id)});
  return entries;
}

// The text between the first start of an element and the end of its end tag.
std::string element(const std::string& text, std::string_view name) {
  const std::size_t start = text.find("<" + std::string(name));
  // Gives an empty string when the element is missing, so a comparison with expected text fails
  // plainly.
  if (start == std::string::npos) return {};
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t end = text.find(close, start);
  // With no end tag, the element is taken to be self-closing and cut at the first "/>" after its
  // start.
  if (end == std::string::npos) return text.substr(start, text.find("/>", start) + 2 - start);
  return text.substr(start, end + close.size() - start);
}

// The real relationships namespace, used by the rewrite tests so the writer can find which prefix
// the root binds to it. The reading tests instead have r:id read under urn:r.
constexpr std::string_view rel = OOXML::officeRelationshipsNamespace;

// --- Reading ---------------------------------------------------------------------

TEST(WorkbookPartReading, SheetsWithIdsStatesAndRelationships) {
  // The expected entries show several rules. sheetId "x" and " 9" are not taken as numbers and
  // come back as 2 and 3, while "+10" reads as 10. state is matched by case, so "Hidden" stays
  // visible. A sheet without r:id (NoRel), or with no attributes at all, is dropped but still
  // counted in the last field, the element's position.
  const WorkbookPart part = read(
      "<sheets><sheet name=\"One\" sheetId=\"7\" r:id=\"rId1\"/>"
      "<sheet name=\"NoRel\" sheetId=\"8\"/>"
      "<sheet name=\"A\" sheetId=\"x\" r:id=\"rId2\" state=\"Hidden\"/>"
      "<sheet name=\"V\" sheetId=\" 9\" r:id=\"rId3\" state=\"veryHidden\"/>"
      "<sheet name=\"H\" sheetId=\"+10\" r:id=\"rId4\" state=\"hidden\"/>"
      "<sheet/></sheets>");
  using E = WorkbookPart::SheetEntry;
  // Each entry knows its element's position, the passed-over NoRel counted.
  EXPECT_EQ(part.sheets, (std::vector<E>{{"One", 7, "rId1", SheetVisibility::visible, 0},
                                         {"A", 2, "rId2", SheetVisibility::visible, 2},
                                         {"V", 3, "rId3", SheetVisibility::veryHidden, 3},
                                         {"H", 10, "rId4", SheetVisibility::hidden, 4}}));
}

// Only the children of the first sheet list are its sheet elements: one
// inside another element, outside the list or in a second list is none.
TEST(WorkbookPartReading, SheetsAreTheChildrenOfTheFirstList) {
  // Only A and B are listed, at positions 0 and 1. The ext inside the list and "sheet:" take no
  // position. "a:b:sheet" counts as a sheet, and its x:id serves as the relationship id.
  const WorkbookPart part = read(
      "<x:ext xmlns:x=\"urn:x\"><sheet name=\"Before\" r:id=\"rId4\"/></x:ext>"
      "<sheets><x:ext xmlns:x=\"urn:x\"><sheet name=\"In\" r:id=\"rId5\"/></x:ext>"
      "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet: name=\"C\" r:id=\"rId3\"/>"
      "<a:b:sheet name=\"B\" sheetId=\"2\" x:id=\"rId2\"/></sheets>"
      "<sheets><sheet name=\"Second\" r:id=\"rId6\"/></sheets>"
      "<extLst><sheet name=\"After\" r:id=\"rId7\"/></extLst>");
  using E = WorkbookPart::SheetEntry;
  EXPECT_EQ(part.sheets, (std::vector<E>{{"A", 1, "rId1", SheetVisibility::visible, 0},
                                         {"B", 2, "rId2", SheetVisibility::visible, 1}}));
}

TEST(WorkbookPartReading, DateSystemFromTheLastWorkbookProperties) {
  // The last case shows that the last workbookPr decides: a bare one after date1904="true" resets
  // the system to from1900. "TRUE" and "1" both mean 1904, while "0", no attribute and no element
  // all mean 1900.
  const std::pair<std::string_view, DateSystem> cases[] = {
      {"<workbookPr date1904=\"TRUE\"/>", DateSystem::from1904},
      {"<workbookPr date1904=\"1\"/>", DateSystem::from1904},
      {"<workbookPr date1904=\"0\"/>", DateSystem::from1900},
      {"<workbookPr/>", DateSystem::from1900},
      {"", DateSystem::from1900},
      {"<workbookPr date1904=\"true\"/><workbookPr/>", DateSystem::from1900},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(read(body).dateSystem, expected) << body;
}

TEST(WorkbookPartReading, DefinedNamesKeepScopeTextAndOtherAttributes) {
  const WorkbookPart part = read(
      "<definedNames>"
      "<definedName name=\"Rate\" localSheetId=\"abc\" hidden=\"1\" comment=\"c &amp; d\">"
      "Sheet1!$A$1 &lt; 2 </definedName>"
      "<definedName localSheetId=\"0\">NoName!A1</definedName>"
      "<definedName name=\"Local\" localSheetId=\"-1\"></definedName>"
      "<definedName name=\"Big\" localSheetId=\"99999999999999999999\">1</definedName>"
      "</definedNames>");
  using N = WorkbookPart::NameEntry;
  // A non-numeric localSheetId ("abc") and one too big for 64 bits both become no scope, while
  // "-1" is kept. A definedName without a name attribute is dropped. The text is unescaped with
  // its trailing space kept. The other attributes come back as comment then hidden, not in source
  // order.
  EXPECT_EQ(
      part.definedNames,
      (std::vector<N>{{"Rate", std::nullopt, "Sheet1!$A$1 < 2 ", {{"comment", "c & d"}, {"hidden", "1"}}},
                      {"Local", -1, "", {}},
                      {"Big", std::nullopt, "1", {}}}));
}

// --- New part --------------------------------------------------------------------

TEST(WorkbookPartNew, CompletePartInSchemaOrder) {
  // With three sheets, "Gone", scoped to position 3, has no sheet and is left out of the written
  // list. "All" has no scope and keeps its hidden attribute.
  Workbook workbook = book({sheet(1, "A & B"), sheet(2, "Two", SheetVisibility::hidden), sheet(5, "Three")},
                           {DefinedName{"Third", "Three!$A$1", 2, {}}, DefinedName{"Gone", "1", 3, {}},
                            DefinedName{"All", "A1<2", std::nullopt, {{"hidden", "1"}}}},
                           DateSystem::from1904);
  const std::string text = textOf(WorkbookWriter::newPart(entriesOf(workbook), workbook));
  // The order is workbookPr, bookViews, sheets, definedNames, calcPr. date1904 is written as "1",
  // state comes before r:id, and sheet 5 keeps sheetId 5 with rId5 from entriesOf. The new part
  // asks for full calculation on load.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                std::string(rel) +
                "\"><workbookPr date1904=\"1\"/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
                "<sheets><sheet name=\"A &amp; B\" sheetId=\"1\" r:id=\"rId1\"/>"
                "<sheet name=\"Two\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>"
                "<sheet name=\"Three\" sheetId=\"5\" r:id=\"rId5\"/></sheets>"
                "<definedNames><definedName name=\"Third\" localSheetId=\"2\">Three!$A$1</definedName>"
                "<definedName name=\"All\" hidden=\"1\">A1&lt;2</definedName></definedNames>"
                "<calcPr fullCalcOnLoad=\"1\"/></workbook>");
}

TEST(WorkbookPartNew, ActiveTabIsTheFirstVisibleSheetOrZero) {
  // A is hidden at position 0, so the first visible sheet, B, gives activeTab 1.
  Workbook someHidden = book({sheet(1, "A", SheetVisibility::hidden), sheet(2, "B")});
  EXPECT_NE(textOf(WorkbookWriter::newPart(entriesOf(someHidden), someHidden)).find("activeTab=\"1\""),
            std::string::npos);
  Workbook allHidden =
      book({sheet(1, "A", SheetVisibility::hidden), sheet(2, "B", SheetVisibility::veryHidden)});
  const std::string text = textOf(WorkbookWriter::newPart(entriesOf(allHidden), allHidden));
  // With every sheet hidden or very hidden, the tab falls back to 0. A model without names writes
  // no definedNames element at all.
  EXPECT_NE(text.find("activeTab=\"0\""), std::string::npos);
  EXPECT_EQ(text.find("<definedNames"), std::string::npos);
}

// --- Rewrite ---------------------------------------------------------------------

constexpr std::string_view chartSheet = "<sheet name=\"Q\" sheetId=\"9\" r:id=\"rId9\"/>";

// A part with the sheets A (1), the chart sheet Q (9) and B (2).
std::string threePart(std::string_view extra = "", std::string_view views = "") {
  // Only A and B are Workbook sheets, so the writer must keep Q as an extra child. The newline and
  // indent before A, B's single quotes and its extra attribute test what survives a rewrite. extra
  // lands right after the sheet list, and extLst always closes the part.
  return "<?xml version=\"1.0\"?>\n<workbook xmlns=\"urn:m\" xmlns:r=\"" + std::string(rel) +
         "\"><fileVersion appName=\"x\"/>" + std::string(views) +
         "<sheets>\n  <sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>" + std::string(chartSheet) +
         "<sheet name='B' sheetId=\"2\" r:id=\"rId2\" extra=\"k\"/></sheets>" + std::string(extra) +
         "<extLst><ext uri=\"u\"/></extLst></workbook>";
}

// An empty text means rewrite chose not to write the part.
struct Rewritten {
  std::optional<std::string> text;
};

// The source sheets of threePart(): A is the first sheet element, B the third.
const WorkbookWriter::SourceSheets threeSources = {{0, {1, "rId1"}}, {2, {2, "rId2"}}};

// Parses the part into fragments and records a failure if that fails. It then passes the
// workbook's entries, the baseline (nullptr for none), the sources and structureChanged on to
// WorkbookWriter::rewrite. Getting no bytes back becomes an empty text.
Rewritten rewrite(const std::string& part, const Workbook& workbook, const Workbook* baseline,
                  bool structureChanged = false, const WorkbookWriter::SourceSheets& sources = threeSources) {
  const auto fragments = XMLFragments::fromData(part);
  EXPECT_TRUE(fragments.has_value());
  const auto entries = entriesOf(workbook);
  const auto bytes = WorkbookWriter::rewrite(*fragments, "xl/workbook.xml", entries, workbook, baseline,
                                             sources, structureChanged);
  if (!bytes) return {};
  return {textOf(*bytes)};
}

TEST(WorkbookPartRewrite, UnchangedPartIsNotWritten) {
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")}, {DefinedName{"N", "A!A1", 1, {}}});
  // When nothing differs from the baseline, nothing is written.
  EXPECT_FALSE(rewrite(threePart(), baseline, &baseline).text);
  // A structure change writes nothing either when calcPr already asks for full calculation.
  EXPECT_FALSE(rewrite(threePart("<calcPr fullCalcOnLoad=\"1\"/>"), baseline, &baseline, true).text);
}

TEST(WorkbookPartRewrite, StructureChangeAsksForFullCalculation) {
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
  const auto added = rewrite(threePart(), baseline, &baseline, true).text;
  ASSERT_TRUE(added);
  // A structure change with no calcPr inserts one after the sheet list, before extLst.
  EXPECT_NE(added->find("</sheets><calcPr fullCalcOnLoad=\"1\"/><extLst>"), std::string::npos);
  const auto set =
      rewrite(threePart("<calcPr calcId=\"5\" fullCalcOnLoad=\"0\"/>"), baseline, &baseline, true).text;
  ASSERT_TRUE(set);
  // An existing calcPr keeps calcId and has fullCalcOnLoad turned from 0 to 1.
  EXPECT_NE(set->find("<calcPr calcId=\"5\" fullCalcOnLoad=\"1\"/>"), std::string::npos);
}

TEST(WorkbookPartRewrite, RenameChangesOnlyThatNameAndKeepsOtherChildren) {
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
  const Workbook renamed = book({sheet(1, "A"), sheet(2, "B<2>")});
  const auto text = rewrite(threePart(), renamed, &baseline).text;
  ASSERT_TRUE(text);
  // Only B's name changes, escaped and now in double quotes; A, Q, fileVersion and extLst are
  // copied. The newline and indent before A are not copied: whitespace between the list's children
  // is dropped once the list is rewritten.
  EXPECT_EQ(*text,
            "<?xml version=\"1.0\"?>\n<workbook xmlns=\"urn:m\" xmlns:r=\"" + std::string(rel) +
                "\"><fileVersion appName=\"x\"/><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>" +
                std::string(chartSheet) +
                "<sheet name=\"B&lt;2&gt;\" sheetId=\"2\" r:id=\"rId2\" extra=\"k\"/></sheets>"
                "<extLst><ext uri=\"u\"/></extLst></workbook>");
}

TEST(WorkbookPartRewrite, OtherChildrenMoveWithTheSheetBeforeThem) {
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
  // A deleted: Q followed A, which is gone, so it leads.
  const Workbook deleted = book({sheet(2, "B")});
  // Q stood after A, so with A gone it moves to the front, ahead of B.
  EXPECT_EQ(element(*rewrite(threePart(), deleted, &baseline).text, "sheets"),
            "<sheets>" + std::string(chartSheet) +
                "<sheet name='B' sheetId=\"2\" r:id=\"rId2\" extra=\"k\"/></sheets>");
  // B moved before A: Q travels with A; a name scoped to B points at position 0.
  const Workbook moved = book({sheet(2, "B"), sheet(1, "A")}, {DefinedName{"N", "B!A1", 0, {}}});
  const std::string text = *rewrite(threePart(), moved, &baseline).text;
  EXPECT_EQ(element(text, "sheets"),
            "<sheets><sheet name='B' sheetId=\"2\" r:id=\"rId2\" extra=\"k\"/>"
            "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>" +
                std::string(chartSheet) + "</sheets>");
  // The new definedNames list goes right after the sheets and before extLst. localSheetId 0 is B's
  // new position.
  EXPECT_NE(text.find("</sheets><definedNames><definedName name=\"N\" localSheetId=\"0\">B!A1</definedName>"
                      "</definedNames><extLst>"),
            std::string::npos);
}

TEST(WorkbookPartRewrite, ScopedNamesCountKeptChildrenInTheirPositions) {
  // A, Q, B and a new third sheet C; a name scoped to C counts Q as well.
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
  const Workbook added = book({sheet(1, "A"), sheet(2, "B"), sheet(3, "C")},
                              {DefinedName{"N", "C!A1", 2, {{"hidden", "1"}, {"comment", "x"}}}});
  // The written list is A, Q, B, C, so C's model index 2 becomes localSheetId 3. Its attributes
  // come out as comment then hidden.
  const std::string text = *rewrite(threePart(), added, &baseline, true).text;
  EXPECT_NE(
      text.find("<definedName name=\"N\" localSheetId=\"3\" comment=\"x\" hidden=\"1\">C!A1</definedName>"),
      std::string::npos);
  // Names equal to the baseline's, none scoped: the existing list stays as written.
  const std::string names = "<definedNames><definedName name=\"W\" >1</definedName></definedNames>";
  const Workbook unscopedBase =
      book({sheet(1, "A"), sheet(2, "B")}, {DefinedName{"W", "1", std::nullopt, {}}});
  const Workbook unscoped = book({sheet(2, "B")}, {DefinedName{"W", "1", std::nullopt, {}}});
  // A is deleted, yet the unscoped name list equal to the baseline's is copied unchanged, down to
  // the space before the closing bracket.
  EXPECT_NE(rewrite(threePart(names), unscoped, &unscopedBase).text->find(names), std::string::npos);
  // Every name removed: the list goes.
  const Workbook noNames = book({sheet(1, "A"), sheet(2, "B")});
  // With every name removed, the whole definedNames element goes.
  const auto removed = rewrite(threePart(names), noNames, &unscopedBase).text;
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->find("definedNames"), std::string::npos);
}

TEST(WorkbookPartRewrite, NewSheetUsesTheRootsRelationshipsPrefix) {
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
  const Workbook added = book({sheet(1, "A"), sheet(2, "B"), sheet(3, "C", SheetVisibility::hidden)});
  std::string prefixed = threePart();
  // "xmlns:r=" is eight characters. The replacement binds the namespace to the prefix rel.x with
  // spaces around the equals sign, and the new sheet C uses that prefix for its id.
  prefixed.replace(prefixed.find("xmlns:r="), 8, "xmlns:rel.x =  ");
  EXPECT_NE(element(*rewrite(prefixed, added, &baseline).text, "sheets")
                .find("<sheet name=\"C\" sheetId=\"3\" state=\"hidden\" rel.x:id=\"rId3\"/></sheets>"),
            std::string::npos);
  std::string singleQuoted = threePart();
  // 9 + rel.size() + 1 covers the opening xmlns:r=" text, the namespace and the closing quote.
  // With the declaration in single quotes, the expected new element carries its own xmlns:r
  // declaration.
  singleQuoted.replace(singleQuoted.find("xmlns:r=\""), 9 + rel.size() + 1,
                       "xmlns:r='" + std::string(rel) + "'");
  EXPECT_NE(element(*rewrite(singleQuoted, added, &baseline).text, "sheets")
                .find("<sheet name=\"C\" sheetId=\"3\" state=\"hidden\" xmlns:r=\"" + std::string(rel) +
                      "\" r:id=\"rId3\"/></sheets>"),
            std::string::npos);
}

TEST(WorkbookPartRewrite, PrefixedPartKeepsItsPrefix) {
  const std::string part =
      "<x:workbook xmlns:x=\"urn:m\" xmlns:r=\"" + std::string(rel) +
      "\"><x:sheets><x:sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>";
  const Workbook baseline = book({sheet(1, "A")});
  const Workbook added = book({sheet(1, "A"), sheet(2, "B")}, {DefinedName{"N", "1", std::nullopt, {}}});
  // The root's x prefix is used for the new sheet and for the definedNames and calcPr elements the
  // rewrite adds. Only element 0 is a source sheet.
  const std::string text = *rewrite(part, added, &baseline, true, {{0, {1, "rId1"}}}).text;
  EXPECT_EQ(text, "<x:workbook xmlns:x=\"urn:m\" xmlns:r=\"" + std::string(rel) +
                      "\"><x:sheets><x:sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                      "<x:sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></x:sheets>"
                      "<x:definedNames><x:definedName name=\"N\">1</x:definedName></x:definedNames>"
                      "<x:calcPr fullCalcOnLoad=\"1\"/></x:workbook>");
}

TEST(WorkbookPartRewrite, WithoutBaselineNamesAndStatesComeFromTheModel) {
  const Workbook workbook = book({sheet(1, "A"), sheet(2, "B", SheetVisibility::veryHidden)});
  // With no baseline, every sheet is checked against the model. B gains state="veryHidden" after
  // its existing attributes, while A and Q stay as written.
  const std::string text = *rewrite(threePart(), workbook, nullptr).text;
  EXPECT_EQ(element(text, "sheets"), "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>" +
                                         std::string(chartSheet) +
                                         "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\" extra=\"k\" "
                                         "state=\"veryHidden\"/></sheets>");
}

// A name holding what looks like attributes stays one value: hiding its sheet
// adds a real state, and its element is neither lost nor written twice.
TEST(WorkbookPartRewrite, NamesThatLookLikeAttributesStayText) {
  const std::string quoted = "B state='x' sheetId='1'";
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
  const Workbook renamed = book({sheet(1, "A"), sheet(2, quoted)});
  // The first rewrite's output becomes the next input, with renamed as its baseline. The name sits
  // inside double quotes with its single quotes left as they are. Hiding B then adds one state
  // attribute after extra.
  const std::string first = *rewrite(threePart(), renamed, &baseline).text;
  const Workbook hidden = book({sheet(1, "A2"), sheet(2, quoted, SheetVisibility::hidden)});
  const std::string second = *rewrite(first, hidden, &renamed).text;
  EXPECT_EQ(element(second, "sheets"),
            "<sheets><sheet name=\"A2\" sheetId=\"1\" r:id=\"rId1\"/>" + std::string(chartSheet) +
                "<sheet name=\"" + quoted +
                "\" sheetId=\"2\" r:id=\"rId2\" extra=\"k\" state=\"hidden\"/></sheets>");
}

TEST(WorkbookPartRewrite, WindowViewsFollowTheSheets) {
  const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
  // view is the workbookView written in the source, sheets is the model, and expected is the
  // element after rewrite. Source positions are A at 0, Q at 1 and B at 2.
  struct Case {
    std::string_view view;
    std::vector<Sheet> sheets;
    std::string_view expected;
  };
  // In the second case, the missing activeTab stood for A, which now sits at 1. In the last case A
  // is hidden and Q, at 1, is passed over, so the first visible position is B2 at 2.
  const Case cases[] = {
      // The active tab B (position 2) deleted: the first visible sheet.
      {"<workbookView activeTab=\"2\" firstSheet=\"2\"/>",
       {sheet(1, "A")},
       "<workbookView activeTab=\"0\" firstSheet=\"0\"/>"},
      // Reordered: A now sits at position 1 (B, A, Q), so a missing activeTab is written.
      {"<workbookView xWindow=\"5\"/>",
       {sheet(2, "B"), sheet(1, "A")},
       "<workbookView xWindow=\"5\" activeTab=\"1\"/>"},
      // The active tab is now hidden; firstSheet keeps pointing at the chart sheet.
      {"<workbookView activeTab=\"2\" firstSheet=\"1\"/>",
       {sheet(1, "A"), sheet(2, "B", SheetVisibility::hidden)},
       "<workbookView activeTab=\"0\" firstSheet=\"1\"/>"},
      // Out of range values become the first visible position.
      {"<workbookView activeTab=\"-1\" firstSheet=\"7\"/>",
       {sheet(1, "A", SheetVisibility::hidden), sheet(2, "B2")},
       "<workbookView activeTab=\"2\" firstSheet=\"2\"/>"},
  };
  for (const Case& c : cases) {
    // The space after the opening bookViews tag is missing from the expected text, so the rewrite
    // drops it.
    const std::string views = "<bookViews> " + std::string(c.view) + "</bookViews>";
    const std::string text = *rewrite(threePart("", views), book(c.sheets), &baseline).text;
    EXPECT_EQ(element(text, "bookViews"), "<bookViews>" + std::string(c.expected) + "</bookViews>") << c.view;
  }
}

// Comments, instructions, other elements and sheet elements the reader
// passes over or does not list stay where they stand but hold no position: a
// name's sheet and the active tab count sheets only, as the reader does.
TEST(WorkbookPartRewrite, NotesAmongTheSheetsHoldNoPosition) {
  struct Case {
    std::string_view beforeQ;
    WorkbookWriter::SourceSheets sources;
  };
  // Passed over for want of a relationship id or a name, but counted among
  // the sheet elements: B is the fourth.
  const WorkbookWriter::SourceSheets afterOneMore = {{0, {1, "rId1"}}, {3, {2, "rId2"}}};
  // Source positions count Bare and the x:sheet in another namespace as sheet elements, which
  // makes B the fourth in those cases. The instruction, the note, the ext and "sheet:" are not
  // counted.
  const Case cases[] = {
      {"<?p?><x:note xmlns:x=\"urn:x\"/>", threeSources},
      {"<sheet name=\"Bare\" sheetId=\"7\"/>", afterOneMore},
      {"<x:sheet xmlns:x=\"urn:x\" sheetId=\"8\" r:id=\"rId8\"/>", afterOneMore},
      // No element of the list, which holds only its own children.
      {"<x:ext xmlns:x=\"urn:x\"><sheet name=\"N\" sheetId=\"6\" r:id=\"rId6\"/></x:ext>", threeSources},
      // A name ending in a colon has an empty local name.
      {"<sheet: name=\"T\" sheetId=\"5\" r:id=\"rId5\"/>", threeSources},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beforeQ);
    const auto withNotes = [&](std::string part) {
      // A replace of length 0 inserts text: a comment before A, and the case's text before Q.
      part.replace(part.find("<sheet name=\"A\""), 0, "<!-- c -->");
      part.replace(part.find(chartSheet), 0, c.beforeQ);
      return part;
    };
    const Workbook baseline = book({sheet(1, "A"), sheet(2, "B")});
    const Workbook added =
        book({sheet(1, "A"), sheet(2, "B"), sheet(3, "C")}, {DefinedName{"N", "C!A1", 2, {}}});
    const std::string text = *rewrite(withNotes(threePart()), added, &baseline, true, c.sources).text;
    // In every case C's scope is 3, the same as with nothing inserted, so none of the inserted
    // elements adds a position to localSheetId.
    EXPECT_NE(text.find("<definedName name=\"N\" localSheetId=\"3\">C!A1</definedName>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<sheets><!-- c --><sheet name=\"A\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(c.beforeQ) + std::string(chartSheet)), std::string::npos) << text;
    const std::string views = "<bookViews><workbookView activeTab=\"2\" firstSheet=\"1\"/></bookViews>";
    // B, active at position 2 before, is first after the move, giving activeTab 0. Q follows A and
    // now stands at position 2, and firstSheet follows it there.
    const std::string moved = *rewrite(withNotes(threePart("", views)), book({sheet(2, "B"), sheet(1, "A")}),
                                       &baseline, false, c.sources)
                                   .text;
    // B, the active tab, now first; Q, the first sheet shown, follows A.
    EXPECT_EQ(element(moved, "bookViews"),
              "<bookViews><workbookView activeTab=\"0\" firstSheet=\"2\"/></bookViews>");
  }
}

// Sheets are found by the position of their element: one without a sheetId,
// or repeating another's, gets the id its sheet was read with; one whose
// sheet now names another relationship is written anew.
TEST(WorkbookPartRewrite, SheetsAreFoundByTheirElements) {
  // A has no sheetId, and B repeats A's id and relationship. The sources tie element 0 to sheet 1
  // and element 1 to sheet 2.
  const std::string part = "<workbook xmlns=\"urn:m\" xmlns:r=\"" + std::string(rel) +
                           "\"><sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"1\" "
                           "r:id=\"rId1\"/></sheets></workbook>";
  const Workbook workbook = book({sheet(1, "A"), sheet(2, "B")});
  // The model equals the baseline, yet the part is written. A gets sheetId 1 added after its other
  // attributes. B, whose entry now names rId2 rather than rId1, is written as a new element.
  const auto text = rewrite(part, workbook, &workbook, false, {{0, {1, "rId1"}}, {1, {2, "rId1"}}}).text;
  ASSERT_TRUE(text);
  EXPECT_EQ(element(*text, "sheets"),
            "<sheets><sheet name=\"A\" r:id=\"rId1\" sheetId=\"1\"/>"
            "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets>");
}

TEST(WorkbookPartRewrite, PartWithoutSheetListIsUnreadable) {
  const Workbook workbook = book({sheet(1, "A")});
  const auto fragments = XMLFragments::fromData(std::string_view("<workbook><bookViews/></workbook>"));
  const auto entries = entriesOf(workbook);
  try {
    // A part with no sheets list is an unreadablePart error naming the path passed in; returning
    // normally fails the test.
    WorkbookWriter::rewrite(*fragments, "xl/wb.xml", entries, workbook, nullptr, {{0, {1, "rId1"}}}, false);
    FAIL();
  } catch (const XLSXWriteError& error) {
    EXPECT_EQ(error, XLSXWriteError::unreadablePart("xl/wb.xml"));
  }
}

}  // namespace
}  // namespace tavlo::WorkbookPartTests
