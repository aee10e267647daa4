#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "PartBytes.h"
#include "PrefixCheck.h"
#include "TavloFiles/OOXML.h"
#include "TavloFiles/WorkbookPart.h"
#include "TavloFiles/WorksheetPart.h"
#include "TavloFiles/WorksheetWriter.h"
#include "TavloFiles/XMLScanner.h"
#include "core/editing/StructureEdit.h"
#include "core/formats/CellInput.h"
#include "core/model/CellAddress.h"
#include "core/model/DecimalMath.h"
#include "core/model/SheetAxis.h"
#include "core/model/Workbook.h"

namespace tavlo::WorksheetWriterTests {
namespace {

namespace W = WorksheetWriter;

CellValue number(std::string_view text) {
  return CellValue::number(*DecimalMath::parse(text));
}
CellAddress at(std::string_view a1) {
  return *CellAddress::fromA1(a1);
}

// `keepsMarkup` false: written into a package of its own, not the one the
// sheet was read from.
std::string write(const Sheet& sheet, std::optional<std::string_view> existing = std::nullopt,
                  const Sheet* baseline = nullptr, bool keepsMarkup = true) {
  SharedStringTable strings;
  W::numberTexts(sheet, strings);
  std::optional<XMLFragments> fragments;
  if (existing) fragments = XMLFragments::fromData(*existing);
  return textOf(W::worksheetPart(sheet, fragments ? &*fragments : nullptr, baseline, strings, 15, keepsMarkup));
}

// The sheet a part reads as.
Sheet readPart(std::string_view part) {
  const std::set<std::int64_t> rich;
  WorksheetPart reader(Sheet(1, "S"), {}, rich, DateSystem::from1900);
  XMLScanner::scan(part, "sheet.xml", reader);
  return std::move(reader.sheet);
}

Workbook workbookOf(Sheet sheet) {
  std::vector<Sheet> sheets;
  sheets.push_back(std::move(sheet));
  return Workbook(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

TEST(WorksheetWriting, NewPartForAnEmptySheet) {
  EXPECT_EQ(
      write(Sheet(1, "S")),
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
          std::string(OOXML::spreadsheetNamespace) + "\" xmlns:r=\"" +
          std::string(OOXML::officeRelationshipsNamespace) +
          "\"><dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"></sheetView></sheetViews>"
          "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData></sheetData>"
          "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
          "footer=\"0.3\"/></worksheet>");
}

constexpr std::string_view existingPart =
    "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"urn:m\"><x:sheetPr "
    "codeName=\"S\"><x:outlinePr/></x:sheetPr>"
    "<x:dimension ref=\"A1:Z9\"/>"
    "<x:sheetViews><x:sheetView zoomScale=\"120\" showGridLines=\"0\"><x:pane ySplit=\"1\" "
    "topLeftCell=\"A2\" "
    "state=\"frozen\"/><x:selection pane=\"bottomLeft\"/></x:sheetView></x:sheetViews>"
    "<x:sheetFormatPr defaultRowHeight=\"14.4\" x14ac:dyDescent=\"0.3\"/>"
    "<x:cols><x:col min=\"1\" max=\"1\" width=\"3\"/></x:cols>"
    "<x:sheetData><x:row r=\"9\"/></x:sheetData>"
    "<x:conditionalFormatting sqref=\"A1\"><x:cfRule type=\"expression\"/></x:conditionalFormatting>"
    "<x:pageMargins left=\"1\"/></x:worksheet>";

TEST(WorksheetWriting, UnchangedPropertiesKeepTheirTextOwnedChildrenAreRegenerated) {
  Sheet baseline(1, "S");
  baseline.frozen = FrozenPanes{5, 5};  // differs from the part: only the model is compared
  baseline.defaultRowHeight = 14.4;
  Sheet sheet = baseline;
  sheet.cells.set(at("B2"), Cell(number("1")));
  sheet.merges.mutate().push_back(*CellRange::fromA1("C3:D4"));
  const std::string text = write(sheet, existingPart, &baseline);
  EXPECT_EQ(
      text,
      "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"urn:m\"><x:sheetPr codeName=\"S\"><x:outlinePr/>"
      "</x:sheetPr><x:dimension ref=\"B2\"/>"
      "<x:sheetViews><x:sheetView zoomScale=\"120\" showGridLines=\"0\"><x:pane ySplit=\"1\" "
      "topLeftCell=\"A2\" state=\"frozen\"/><x:selection pane=\"bottomLeft\"/></x:sheetView></x:sheetViews>"
      "<x:sheetFormatPr defaultRowHeight=\"14.4\" x14ac:dyDescent=\"0.3\"/>"
      "<x:sheetData><x:row r=\"2\"><x:c r=\"B2\"><x:v>1</x:v></x:c></x:row></x:sheetData>"
      "<x:mergeCells count=\"1\"><x:mergeCell ref=\"C3:D4\"/></x:mergeCells>"
      "<x:conditionalFormatting sqref=\"A1\"><x:cfRule type=\"expression\"/></x:conditionalFormatting>"
      "<x:pageMargins left=\"1\"/></x:worksheet>");
}

TEST(WorksheetWriting, FrozenPanes) {
  const std::string views =
      "<sheetViews><sheetView zoomScale=\"120\" showGridLines=\"0\"><pane ySplit=\"1\" state=\"frozen\"/>"
      "<selection pane=\"bottomLeft\" activeCell=\"A2\"/></sheetView><sheetView workbookViewId=\"1\">"
      "<pane xSplit=\"3\"/><selection/></sheetView></sheetViews>";
  EXPECT_EQ(W::sheetViewsElement(FrozenPanes{2, 1}, views, ""),
            "<sheetViews><sheetView zoomScale=\"120\" showGridLines=\"0\"><pane xSplit=\"1\" ySplit=\"2\" "
            "topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/></sheetView>"
            "<sheetView workbookViewId=\"1\"></sheetView></sheetViews>");
  EXPECT_EQ(W::sheetViewsElement(std::nullopt, views, ""),
            "<sheetViews><sheetView zoomScale=\"120\" showGridLines=\"0\"></sheetView>"
            "<sheetView workbookViewId=\"1\"></sheetView></sheetViews>");
  EXPECT_EQ(W::sheetViewsElement(FrozenPanes{0, 3},
                                 "<s:sheetViews><s:sheetView tabSelected=\"1\"/></s:sheetViews>", "s:"),
            "<s:sheetViews><s:sheetView tabSelected=\"1\"><s:pane xSplit=\"3\" topLeftCell=\"D1\" "
            "activePane=\"topRight\" state=\"frozen\"/></s:sheetView></s:sheetViews>");
  EXPECT_EQ(W::sheetViewsElement(FrozenPanes{4, 0}, "<sheetViews/>", ""),
            "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"4\" topLeftCell=\"A5\" "
            "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>");
  // A negative count freezes nothing on its axis: the first cell outside stays on the sheet.
  EXPECT_EQ(W::sheetViewsElement(FrozenPanes{-1, 2}, std::nullopt, ""),
            "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"2\" topLeftCell=\"C1\" "
            "activePane=\"topRight\" state=\"frozen\"/></sheetView></sheetViews>");
  // Every row and column frozen: the first cell outside lies beyond the sheet,
  // so the pane starts at its last cell, which a reader takes as a cell.
  EXPECT_EQ(
      W::sheetViewsElement(FrozenPanes{CellAddress::maxRows, CellAddress::maxColumns}, std::nullopt, ""),
      "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"16384\" ySplit=\"1048576\" "
      "topLeftCell=\"XFD1048576\" activePane=\"bottomRight\" state=\"frozen\"/></sheetView></sheetViews>");
  // Freezing on an existing part without a baseline replaces the old pane.
  Sheet sheet(1, "S");
  sheet.freeze(2, 1);
  EXPECT_NE(write(sheet, existingPart)
                .find("<x:sheetView zoomScale=\"120\" showGridLines=\"0\"><x:pane xSplit=\"1\" "
                      "ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" "
                      "state=\"frozen\"/></x:sheetView>"),
            std::string::npos);
}

// A tag written inside a comment is the comment's text: no search finds it.
TEST(WorksheetWriting, TagSearchesPassOverComments) {
  EXPECT_EQ(W::sheetPrElement(std::nullopt,
                              "<sheetPr><!-- <tabColor rgb=\"1\"/> --><tabColor rgb=\"2\"/></sheetPr>", ""),
            "<sheetPr><!-- <tabColor rgb=\"1\"/> --></sheetPr>");
  EXPECT_EQ(
      W::sheetViewsElement(FrozenPanes{0, 3},
                           "<sheetViews><!-- <sheetView/> --><sheetView tabSelected=\"1\"/></sheetViews>",
                           ""),
      "<sheetViews><!-- <sheetView/> --><sheetView tabSelected=\"1\"><pane xSplit=\"3\" topLeftCell=\"D1\" "
      "activePane=\"topRight\" state=\"frozen\"/></sheetView></sheetViews>");
}

TEST(WorksheetWriting, TabColour) {
  EXPECT_EQ(W::sheetPrElement("FF00FF00", "<sheetPr codeName=\"a\"/>", ""),
            "<sheetPr codeName=\"a\"><tabColor rgb=\"FF00FF00\"/></sheetPr>");
  EXPECT_EQ(W::sheetPrElement("FF00FF00", "<sheetPr><outlinePr/><x:tabColor theme=\"1\"/></sheetPr>", ""),
            "<sheetPr><tabColor rgb=\"FF00FF00\"/><outlinePr/></sheetPr>");
  EXPECT_EQ(W::sheetPrElement(std::nullopt, "<sheetPr><tabColor rgb=\"1\"/><outlinePr/></sheetPr>", ""),
            "<sheetPr><outlinePr/></sheetPr>");
  EXPECT_EQ(W::sheetPrElement("A&B", std::nullopt, "x:"),
            "<x:sheetPr><x:tabColor rgb=\"A&amp;B\"/></x:sheetPr>");
  EXPECT_EQ(W::sheetPrElement(std::nullopt, std::nullopt, ""), std::nullopt);
  // A ">" inside a quoted value ends no tag.
  EXPECT_EQ(
      W::sheetPrElement(std::nullopt, "<sheetPr codeName=\"a>b\"><tabColor rgb=\"x>/\"/></sheetPr>", ""),
      "<sheetPr codeName=\"a>b\"></sheetPr>");
  EXPECT_EQ(W::sheetPrElement("FF00FF00", "<sheetPr codeName=\"a>b\"/>", ""),
            "<sheetPr codeName=\"a>b\"><tabColor rgb=\"FF00FF00\"/></sheetPr>");
  // Only a changed tab colour touches the element.
  Sheet baseline(1, "S");
  baseline.tabColor = "FF112233";
  Sheet sheet = baseline;
  EXPECT_NE(
      write(sheet, existingPart, &baseline).find("<x:sheetPr codeName=\"S\"><x:outlinePr/></x:sheetPr>"),
      std::string::npos);
  sheet.tabColor = "FF445566";
  EXPECT_NE(write(sheet, existingPart, &baseline)
                .find("<x:sheetPr codeName=\"S\"><x:tabColor rgb=\"FF445566\"/><x:outlinePr/></x:sheetPr>"),
            std::string::npos);
}

// A tag is found by its local name as the reader takes it, the part after
// the last colon: a tab colour the reader reads is removed, and one it does
// not read stays as written.
TEST(WorksheetWriting, TagsAreFoundByTheLocalNameTheReaderReads) {
  const std::pair<std::string_view, bool> cases[] = {
      {"<a:b:tabColor rgb=\"1\"/>", true},
      {"<:tabColor rgb=\"1\"/>", true},
      {"<tabColor: rgb=\"1\"/>", false},
      {"<x:tabColor:y rgb=\"1\"/>", false},
  };
  const std::set<std::int64_t> rich;
  for (const auto& [tab, read] : cases) {
    const std::string sheetPr = "<sheetPr>" + std::string(tab) + "</sheetPr>";
    WorksheetPart reader(Sheet(1, "S"), {}, rich, DateSystem::from1900);
    XMLScanner::scan("<worksheet>" + sheetPr + "<sheetData/></worksheet>", "sheet.xml", reader);
    EXPECT_EQ(reader.sheet.tabColor, read ? std::optional<std::string>("1") : std::nullopt) << tab;
    EXPECT_EQ(W::sheetPrElement(std::nullopt, sheetPr, ""), read ? "<sheetPr></sheetPr>" : sheetPr) << tab;
  }
}

TEST(WorksheetWriting, DefaultSizesAndColumns) {
  Sheet sheet(1, "S");
  sheet.defaultColumnWidth = 9.5;
  EXPECT_EQ(W::sheetFormatPrElement(sheet, std::nullopt, "", 12.75),
            "<sheetFormatPr defaultRowHeight=\"12.75\" defaultColWidth=\"9.5\"/>");
  sheet.defaultRowHeight = 20;
  EXPECT_EQ(
      W::sheetFormatPrElement(sheet, "<sheetFormatPr defaultRowHeight=\"15\" baseColWidth=\"8\"/>", "", 12),
      "<sheetFormatPr defaultRowHeight=\"20\" baseColWidth=\"8\" defaultColWidth=\"9.5\"/>");
  sheet.defaultRowHeight.reset();
  sheet.defaultColumnWidth.reset();
  EXPECT_EQ(W::sheetFormatPrElement(sheet, "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"3\"/>",
                                    "", 12),
            "<sheetFormatPr defaultRowHeight=\"15\"/>");

  const std::vector<ColumnFormat> columns = {{4, 6, std::nullopt, true, 0},
                                             {0, 1, 12.5, false, std::nullopt}};
  EXPECT_EQ(W::colsElement(columns, ""),
            "<cols><col min=\"1\" max=\"2\" width=\"12.5\" customWidth=\"1\"/>"
            "<col min=\"5\" max=\"7\" hidden=\"1\" style=\"0\"/></cols>");
  EXPECT_EQ(W::colsElement({}, ""), std::nullopt);

  // Sizes that are not finite are left out, as the reader leaves them out.
  const double infinity = std::numeric_limits<double>::infinity();
  sheet.defaultRowHeight = std::numeric_limits<double>::quiet_NaN();
  sheet.defaultColumnWidth = infinity;
  EXPECT_EQ(W::sheetFormatPrElement(sheet, std::nullopt, "", 12.75),
            "<sheetFormatPr defaultRowHeight=\"12.75\"/>");
  EXPECT_EQ(W::sheetFormatPrElement(sheet, "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"3\"/>",
                                    "", 12),
            "<sheetFormatPr defaultRowHeight=\"15\"/>");
  EXPECT_EQ(W::colElement({0, 0, -infinity, false, std::nullopt}, ""), "<col min=\"1\" max=\"1\"/>");
  Sheet rows(2, "R");
  rows.rowFormats.set(0, RowFormat{infinity, true, std::nullopt});
  SharedStringTable strings;
  EXPECT_EQ(W::sheetDataElement(rows, "", strings), "<sheetData><row r=\"1\" hidden=\"1\"/></sheetData>");
}

TEST(WorksheetWriting, RowsWithCellsAndRowsWithOnlyAFormat) {
  Sheet sheet(1, "S");
  sheet.rowFormats.set(0, RowFormat{20.0, false, std::nullopt});
  sheet.rowFormats.assign({3, 4}, RowFormat{std::nullopt, true, 0});
  sheet.rowFormats.set(9, RowFormat{std::nullopt, false, 2});
  sheet.cells.set(at("B4"), Cell(CellValue::boolean(true)));
  sheet.cells.set(at("A10"), Cell(number("1")));
  sheet.cells.set(at("C12"), Cell(CellValue::empty(), std::nullopt, 3));
  SharedStringTable strings;
  EXPECT_EQ(W::sheetDataElement(sheet, "", strings),
            "<sheetData><row r=\"1\" ht=\"20\" customHeight=\"1\"/>"
            "<row r=\"4\" hidden=\"1\" s=\"0\" customFormat=\"1\"><c r=\"B4\" t=\"b\"><v>1</v></c></row>"
            "<row r=\"5\" hidden=\"1\" s=\"0\" customFormat=\"1\"/>"
            "<row r=\"10\" s=\"2\" customFormat=\"1\"><c r=\"A10\"><v>1</v></c></row>"
            "<row r=\"12\"><c r=\"C12\" s=\"3\"/></row></sheetData>");
  EXPECT_EQ(W::sheetDataElement(Sheet(2, "E"), "x:", strings), "<x:sheetData></x:sheetData>");
}

TEST(WorksheetWriting, GroupsOfRowsAndColumnsAreKept) {
  Sheet sheet(1, "S");
  sheet.rowFormats.assign({1, 2}, RowFormat{std::nullopt, true, std::nullopt, 2, false});
  sheet.rowFormats.set(3, RowFormat{std::nullopt, false, std::nullopt, 0, true});
  sheet.cells.set(at("A2"), Cell(number("1")));
  SharedStringTable strings;
  EXPECT_EQ(W::sheetDataElement(sheet, "", strings),
            "<sheetData><row r=\"2\" hidden=\"1\" outlineLevel=\"2\"><c r=\"A2\"><v>1</v></c></row>"
            "<row r=\"3\" hidden=\"1\" outlineLevel=\"2\"/><row r=\"4\" collapsed=\"1\"/></sheetData>");
  EXPECT_EQ(W::colElement({1, 2, 9.0, false, std::nullopt, 3, true}, ""),
            "<col min=\"2\" max=\"3\" width=\"9\" customWidth=\"1\" outlineLevel=\"3\" collapsed=\"1\"/>");
}

TEST(WorksheetWriting, CellContent) {
  struct Case {
    Cell cell;
    std::string_view expected;
  };
  auto withFormula = [&](CellValue value, CellFormula formula = CellFormula("SUM(A1:A2)")) {
    return Cell(std::move(value), formula, 0);
  };
  const Case cases[] = {
      {withFormula(number("3")), "<c r=\"A1\"><f>SUM(A1:A2)</f><v>3</v></c>"},
      {withFormula(CellValue::text("a<b")), "<c r=\"A1\" t=\"str\"><f>SUM(A1:A2)</f><v>a&lt;b</v></c>"},
      {withFormula(CellValue::boolean(false)), "<c r=\"A1\" t=\"b\"><f>SUM(A1:A2)</f><v>0</v></c>"},
      {withFormula(CellValue::error(CellError::div0())),
       "<c r=\"A1\" t=\"e\"><f>SUM(A1:A2)</f><v>#DIV/0!</v></c>"},
      {withFormula(CellValue::error(CellError::circular())), "<c r=\"A1\"><f>SUM(A1:A2)</f></c>"},
      {withFormula(CellValue::empty()), "<c r=\"A1\"><f>SUM(A1:A2)</f></c>"},
      // A formula without text (a follower whose master is gone) keeps its value only.
      {withFormula(number("5"), CellFormula("")), "<c r=\"A1\"><v>5</v></c>"},
      {withFormula(number("2"),
                   CellFormula("=CONCAT(\"a\",B1)&\"<\"", std::nullopt, CellRange::fromA1("A1:B2"))),
       "<c r=\"A1\"><f t=\"array\" ref=\"A1:B2\">_xlfn.CONCAT(\"a\",B1)&amp;\"&lt;\"</f><v>2</v></c>"},
      {Cell(CellValue::error(CellError::circular())), "<c r=\"A1\" t=\"e\"><v>#CIRC!</v></c>"},
      {Cell(number("123456789012345678901234")), "<c r=\"A1\"><v>123456789012345680000000</v></c>"},
      {Cell(number("0.000000000000000000012345678901234567891")),
       "<c r=\"A1\"><v>0.000000000000000000012345678901234568</v></c>"},
      {Cell(CellValue::empty(), std::nullopt, 7), "<c r=\"A1\" s=\"7\"/>"},
      {Cell(CellValue::boolean(true), std::nullopt, 2), "<c r=\"A1\" s=\"2\" t=\"b\"><v>1</v></c>"},
  };
  for (const Case& c : cases) {
    SharedStringTable strings;
    EXPECT_EQ(W::cellElement(c.cell, 0, 0, "", std::nullopt, strings), c.expected);
  }
  SharedStringTable strings;
  EXPECT_EQ(W::cellElement(Cell(CellValue::error(CellError::na())), 2, 27, "p:", std::nullopt, strings),
            "<p:c r=\"AB3\" t=\"e\"><p:v>#N/A</p:v></p:c>");
}

// A data table's formula element and the flags cm, ca and aca, which the model
// does not hold, are written again for cells whose formula did not change.
TEST(WorksheetWriting, FormulaElementsTheModelDoesNotHoldAreKept) {
  const std::string part =
      "<x:worksheet xmlns:x=\"urn:m\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c>"
      "<x:c r=\"B1\"><x:f t=\"dataTable\" ref=\"B1:B3\" dt2D=\"0\" dtr=\"0\" r1=\"A1\"/><x:v>5</x:v></x:c>"
      "<x:c r=\"C1\"><x:f ca=\"1\" cm=\"1\">NOW()</x:f><x:v>4</x:v></x:c>"
      "<x:c r=\"D1\"><x:f t=\"array\" ref=\"D1:D2\" aca=\"0\">A1:A2</x:f><x:v>1</x:v></x:c>"
      "</x:row></x:sheetData></x:worksheet>";
  const Sheet baseline = readPart(part);
  Sheet sheet = baseline;
  sheet.cells.set(at("A1"), Cell(number("2")));
  const std::string kept = write(sheet, part, &baseline);
  EXPECT_NE(kept.find("<x:c r=\"B1\"><x:f t=\"dataTable\" ref=\"B1:B3\" dt2D=\"0\" dtr=\"0\" "
                      "r1=\"A1\"></x:f><x:v>5</x:v></x:c>"),
            std::string::npos)
      << kept;
  EXPECT_NE(kept.find("<x:c r=\"C1\"><x:f cm=\"1\" ca=\"1\">NOW()</x:f><x:v>4</x:v></x:c>"),
            std::string::npos);
  EXPECT_NE(kept.find("<x:f t=\"array\" ref=\"D1:D2\" aca=\"0\">A1:A2</x:f>"), std::string::npos);

  // A formula the model changed is written from the model alone.
  sheet.cells.set(at("C1"), Cell(number("4"), CellFormula("TODAY()"), 0));
  sheet.cells.set(at("B1"), Cell(number("5"), CellFormula("A1*5"), 0));
  const std::string changed = write(sheet, part, &baseline);
  EXPECT_NE(changed.find("<x:c r=\"C1\"><x:f>TODAY()</x:f><x:v>4</x:v></x:c>"), std::string::npos) << changed;
  EXPECT_NE(changed.find("<x:c r=\"B1\"><x:f>A1*5</x:f><x:v>5</x:v></x:c>"), std::string::npos);
  // Into a package of its own nothing the part held beside the model is
  // written, and no empty element.
  const std::string fresh = write(baseline, part, nullptr, false);
  EXPECT_NE(fresh.find("<x:c r=\"B1\"><x:v>5</x:v></x:c>"), std::string::npos) << fresh;
  EXPECT_EQ(fresh.find("<x:f></x:f>"), std::string::npos);
}

// Every attribute of a cell, row or column tag that the model does not hold
// (cell metadata of a spilling formula, a picture in a cell, phonetic guides,
// row borders, best fit, one unknown to us) is written again on the element
// it stood on while the model holds of it what the baseline did; an edited
// cell, row or column loses it.
TEST(WorksheetWriting, AttributesTheModelDoesNotHoldStayOnTheirElements) {
  struct Case {
    std::string_view name;
    std::string_view expected;  // in the rewritten part
  };
  const std::string part =
      "<x:worksheet xmlns:x=\"urn:m\" xmlns:y=\"urn:y\">"
      "<x:cols><x:col min=\"1\" max=\"1\" width=\"9\" customWidth=\"1\" bestFit=\"1\"/>"
      "<x:col min=\"2\" max=\"3\" width=\"4\" phonetic=\"1\" y:w='a\"b'/>"
      "<x:col min=\"5\" max=\"5\" width=\"6\" bestFit=\"1\"/></x:cols><x:sheetData>"
      "<x:row r=\"1\" spans=\"1:4\" thickTop=\"1\"><x:c r=\"A1\" cm=\"1\"><x:f t=\"array\" ref=\"A1:A2\">"
      "SEQUENCE(2)</x:f><x:v>1</x:v></x:c><x:c r=\"B1\" t=\"e\" vm=\"1\"><x:v>#VALUE!</x:v></x:c>"
      "<x:c r=\"C1\" t=\"str\" ph=\"1\"><x:v>x</x:v></x:c><x:c r=\"D1\" y:z=\"&amp;\"><x:v>2</x:v></x:c>"
      "<x:c r=\"E1\" vm=\"2\"><x:v>3</x:v></x:c></x:row>"
      "<x:row r=\"2\" thickBot=\"1\" ph=\"1\" ht=\"20\" customHeight=\"1\"><x:c "
      "r=\"A2\"><x:v>2</x:v></x:c></x:row>"
      "<x:row r=\"4\" y:dyDescent=\"0.25\"/><x:row r=\"5\" thickBot=\"1\" ht=\"30\" customHeight=\"1\"/>"
      "<x:row thickTop=\"1\"><x:c vm=\"3\"><x:v>7</x:v></x:c><x:c cm=\"2\"><x:v>8</x:v></x:c></x:row>"
      "</x:sheetData></x:worksheet>";
  const Sheet baseline = readPart(part);
  Sheet sheet = baseline;
  sheet.cells.set(at("H9"), Cell(number("5")));  // elsewhere
  sheet.cells.set(at("E1"), Cell(number("4")));  // the cell's value changed
  sheet.setRowHeight(31.0, LineSpan{4, 4});
  sheet.setColumnWidth(7.0, LineSpan{4, 4});
  const std::string written = write(sheet, part, &baseline);
  const std::vector<Case> cases = {
      {"cm of a spilling formula", "<x:c r=\"A1\" cm=\"1\"><x:f t=\"array\" ref=\"A1:A2\">"},
      {"vm of a picture in a cell", "<x:c r=\"B1\" t=\"e\" vm=\"1\">"},
      {"ph of a cell", "<x:c r=\"C1\" t=\"s\" ph=\"1\">"},
      {"an unknown one, as written", "<x:c r=\"D1\" y:z=\"&amp;\">"},
      {"a cell's without a reference", "<x:c r=\"A6\" vm=\"3\">"},
      {"the next cell's without one", "<x:c r=\"B6\" cm=\"2\">"},
      {"a changed value's go", "<x:c r=\"E1\"><x:v>4</x:v>"},
      {"thickTop, without the spans", "<x:row r=\"1\" thickTop=\"1\">"},
      {"thickBot and ph", "<x:row r=\"2\" thickBot=\"1\" ph=\"1\" ht=\"20\" customHeight=\"1\">"},
      {"a row without cells", "<x:row r=\"4\" y:dyDescent=\"0.25\"/>"},
      {"a changed row's go", "<x:row r=\"5\" ht=\"31\" customHeight=\"1\"/>"},
      {"a row without a reference", "<x:row r=\"6\" thickTop=\"1\">"},
      {"bestFit", "<x:col min=\"1\" max=\"1\" width=\"9\" customWidth=\"1\" bestFit=\"1\"/>"},
      {"phonetic and an unknown one",
       "<x:col min=\"2\" max=\"3\" width=\"4\" customWidth=\"1\" phonetic=\"1\" "
       "y:w=\"a&quot;b\"/>"},
      {"a changed column's go", "<x:col min=\"5\" max=\"5\" width=\"7\" customWidth=\"1\"/>"},
  };
  for (const Case& c : cases)
    EXPECT_NE(written.find(c.expected), std::string::npos) << c.name << "\n" << written;
  // Into a package of its own none of them is written.
  const std::string fresh = write(sheet, part, nullptr, false);
  for (const std::string_view attribute : {"cm=", "vm=", "ph=", "thick", "bestFit", "phonetic", "y:"})
    EXPECT_EQ(fresh.find(attribute), std::string::npos) << attribute << "\n" << fresh;
}

// A kept attribute whose prefix is declared on an element the writer makes
// anew (cols, sheetData, a row whose own attributes went with its changed
// format) keeps its declaration: the part still reads in namespace-aware
// readers, with every attribute in its namespace.
TEST(WorksheetWriting, KeptAttributesKeepTheirNamespaceDeclarations) {
  const std::string part =
      "<x:worksheet xmlns:x=\"urn:m\"><x:cols xmlns:y=\"urn:y\">"
      "<x:col min=\"1\" max=\"1\" width=\"9\" customWidth=\"1\" y:w=\"1\"/></x:cols>"
      "<x:sheetData xmlns:z=\"urn:z\"><x:row r=\"1\" z:dyDescent=\"0.25\"><x:c r=\"A1\" z:q=\"1\">"
      "<x:v>1</x:v></x:c></x:row><x:row r=\"2\" xmlns:v=\"urn:v\" ht=\"20\" customHeight=\"1\" "
      "v:h=\"1\"><x:c r=\"A2\" v:q=\"2\"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>";
  ASSERT_EQ(prefixProblem(part), std::nullopt);
  const Sheet baseline = readPart(part);
  Sheet sheet = baseline;
  sheet.cells.set(at("H9"), Cell(number("5")));
  sheet.rowFormats.set(1, RowFormat{30.0, false, std::nullopt});  // row 2's own attributes go
  const std::string written = write(sheet, part, &baseline);
  EXPECT_EQ(prefixProblem(written), std::nullopt) << written;
  for (const std::string_view kept : {"y:w=\"1\"", "z:dyDescent=\"0.25\"", "z:q=\"1\"", "v:q=\"2\""})
    EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
  EXPECT_EQ(written.find("v:h="), std::string::npos) << written;
}

// Kept attributes whose prefixes were bound differently in different places
// keep each its own namespace: the first binding is declared around the
// cells, another travels on its element, and one that would rebind the
// writer's own prefix is not written.
TEST(WorksheetWriting, KeptAttributesOfPrefixesBoundTwoWaysKeepEachItsNamespace) {
  const std::string part =
      "<x:worksheet xmlns:x=\"urn:m\" xmlns:y=\"urn:y1\"><x:sheetData><x:row r=\"1\">"
      "<x:c r=\"A1\" xmlns:y=\"urn:y2\" y:q=\"1\"><x:v>1</x:v></x:c>"
      "<x:c r=\"B1\" y:q=\"2\"><x:v>2</x:v></x:c>"
      "<x:c r=\"C1\" xmlns:x=\"urn:other\" x:q=\"3\"><x:v>3</x:v></x:c>"
      "<x:c r=\"D1\" xmlns:z=\"urn:z1\" z:q=\"4\"><x:v>4</x:v></x:c>"
      "<x:c r=\"E1\" xmlns:z=\"urn:z2\" z:q=\"5\"><x:v>5</x:v></x:c>"
      "</x:row></x:sheetData></x:worksheet>";
  const Sheet sheet = readPart(part);
  const std::string written = write(sheet, part, &sheet);
  EXPECT_EQ(prefixProblem(written), std::nullopt) << written;
  for (const std::string_view expected :
       {"<x:sheetData xmlns:z=\"urn:z1\">", "<x:c r=\"A1\" y:q=\"1\" xmlns:y=\"urn:y2\">",
        "<x:c r=\"B1\" y:q=\"2\">", "<x:c r=\"C1\"><x:v>3</x:v>", "<x:c r=\"D1\" z:q=\"4\">",
        "<x:c r=\"E1\" z:q=\"5\" xmlns:z=\"urn:z2\">"})
    EXPECT_NE(written.find(expected), std::string::npos) << expected << "\n" << written;
}

// A damaged part with two cell elements of one address: the reader keeps
// the last, and so does the writer of what its tag held beside the model.
TEST(WorksheetWriting, KeptAttributesOfACellWrittenTwiceAreTheLastOnes) {
  struct Case {
    std::string_view name;
    std::string_view last;      // the second c of A1
    std::string_view expected;  // A1 as written
  };
  const std::vector<Case> cases = {
      {"the last has its own", "<c r=\"A1\" t=\"e\" vm=\"2\"><v>#VALUE!</v></c>",
       "<c r=\"A1\" t=\"e\" vm=\"2\"><v>#VALUE!</v></c>"},
      // The value read is the last one's: the first one's picture is not
      // put on it.
      {"the last has none", "<c r=\"A1\"><v>2</v></c>", "<c r=\"A1\"><v>2</v></c>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string part = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" vm=\"1\"><v>1</v></c>" +
                             std::string(c.last) + "</row></sheetData></worksheet>";
    const Sheet baseline = readPart(part);
    Sheet sheet = baseline;
    sheet.cells.set(at("H9"), Cell(number("5")));
    const std::string written = write(sheet, part, &baseline);
    EXPECT_NE(written.find(c.expected), std::string::npos) << written;
    EXPECT_EQ(written.find("vm=\"1\""), std::string::npos) << written;
  }
}

// A row whose kept attribute carries its own binding of a prefix holds
// cells whose kept attributes use that prefix bound another way: each
// attribute still reads back in the namespace it was read in, not in the
// one the row's declaration puts around it.
TEST(WorksheetWriting, KeptAttributesInsideARowThatRebindsTheirPrefixKeepTheirNamespace) {
  const std::string part =
      "<x:worksheet xmlns:x=\"urn:m\"><x:sheetData>"
      "<x:row r=\"1\"><x:c r=\"A1\" xmlns:p=\"urn:two\" p:q=\"1\"><x:v>1</x:v></x:c></x:row>"
      "<x:row r=\"2\" xmlns:p=\"urn:one\" p:h=\"1\">"
      "<x:c r=\"A2\" xmlns:p=\"urn:two\" p:q=\"1\"><x:v>2</x:v></x:c>"
      "<x:c r=\"B2\" xmlns:p=\"urn:two\" p:q=\"1\"><x:f>A2*2</x:f><x:v>4</x:v></x:c></x:row>"
      "</x:sheetData></x:worksheet>";
  ASSERT_EQ(prefixProblem(part), std::nullopt);
  const Sheet sheet = readPart(part);
  const std::string written = write(sheet, part, &sheet);
  ASSERT_EQ(prefixProblem(written), std::nullopt) << written;
  const Sheet back = readPart(written);
  const auto declarationsOf = [](const Sheet& s, std::string_view a1) -> std::string {
    if (const KeptCell* kept = s.keptCells.find(at(a1))) return kept->markup->declarations;
    const Cell* cell = s.cells.find(at(a1));
    if (cell && cell->formula() && cell->formula()->kept && cell->formula()->kept->cell)
      return cell->formula()->kept->cell->declarations;
    return "(none kept)";
  };
  for (const std::string_view cell : {"A1", "A2", "B2"})
    EXPECT_EQ(declarationsOf(back, cell), declarationsOf(sheet, cell)) << cell << "\n" << written;
  const RowFormat* row = back.rowFormats.find(1);
  ASSERT_TRUE(row && row->kept) << written;
  EXPECT_EQ(row->kept->declarations, sheet.rowFormats.find(1)->kept->declarations) << written;
}

// An attribute in a namespace a reader may not know stands in an Excel
// part only while the part names that namespace ignorable (mc:Ignorable on
// the root, as Excel writes it); a consumer must refuse one that is not. A
// sheet copied into a part of its own (Duplicate Sheet, the AI's copy of a
// user's sheet) has a fresh root that names nothing ignorable: what it
// keeps must be left out there, or named ignorable where it is written.
TEST(WorksheetWriting, KeptAttributesWrittenForACopiedSheetStayIgnorable) {
  const std::string part =
      "<worksheet xmlns=\"" + std::string(OOXML::spreadsheetNamespace) +
      "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
      " mc:Ignorable=\"tags\" xmlns:tags=\"urn:example:cell-tags\">"
      "<cols><col min=\"1\" max=\"1\" width=\"9\" customWidth=\"1\" tags:band=\"2\"/></cols>"
      "<sheetData><row r=\"1\" tags:level=\"1\"><c r=\"A1\" vm=\"1\" tags:tag=\"north\"><v>1</v></c></row>"
      "</sheetData></worksheet>";
  const Sheet sheet = readPart(part);
  // No existing part: the copy gets a part of its own, in the same package.
  const std::string copy = write(sheet);
  ASSERT_EQ(prefixProblem(copy), std::nullopt) << copy;
  // What is in no namespace names the package's own parts, which the copy shares.
  EXPECT_NE(copy.find("<c r=\"A1\" vm=\"1\">"), std::string::npos) << copy;
  if (copy.find("tags:") == std::string::npos) return;
  bool ignorable = false;
  for (std::size_t at = copy.find("Ignorable=\""); at != std::string::npos;
       at = copy.find("Ignorable=\"", at + 1)) {
    const std::size_t end = copy.find('"', at + 11);
    const std::string prefixes = " " + copy.substr(at + 11, end - at - 11) + " ";
    ignorable = ignorable || prefixes.find(" tags ") != std::string::npos;
  }
  EXPECT_TRUE(ignorable) << copy;
}

// Rows and columns inserted or deleted before a save move the cells, rows
// and columns; what their tags held beside the model moves with them, and
// never lands on a neighbour that holds the same (a column of pictures in
// cells all read #VALUE!), also when the part was written after some of the
// moves (the baseline then has them too).
TEST(WorksheetWriting, KeptAttributesFollowInsertedAndDeletedLines) {
  const std::string part =
      "<worksheet><cols><col min=\"2\" max=\"2\" width=\"9\" customWidth=\"1\" bestFit=\"1\"/></cols>"
      "<sheetData><row r=\"1\"><c r=\"E1\"><v>0</v></c></row><row r=\"2\">"
      "<c r=\"A2\" cm=\"1\"><f t=\"array\" ref=\"A2:A3\">SORT(E2:E3)</f><v>1</v></c>"
      "<c r=\"B2\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c><c r=\"E2\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>2</v></c><c r=\"B3\" t=\"e\" vm=\"2\"><v>#VALUE!</v></c>"
      "<c r=\"E3\"><v>1</v></c></row>"
      "<row r=\"4\" thickBot=\"1\"><c r=\"B4\" t=\"e\" vm=\"3\"><v>#VALUE!</v></c></row>"
      "</sheetData></worksheet>";
  const Sheet read = readPart(part);
  struct Case {
    std::string_view name;
    std::function<void(Workbook&)> moves;
    std::vector<std::string_view> expected;
  };
  const std::vector<Case> cases = {
      {"a row inserted above", [](Workbook& w) { w.insert(1, SheetAxis::rows, 0, 0); },
       {"<c r=\"A3\" cm=\"1\"><f t=\"array\" ref=\"A3:A4\">SORT(E3:E4)</f>", "<c r=\"B3\" t=\"e\" vm=\"1\">",
        "<c r=\"B4\" t=\"e\" vm=\"2\">", "<row r=\"5\" thickBot=\"1\"><c r=\"B5\" t=\"e\" vm=\"3\">",
        "<col min=\"2\" max=\"2\" width=\"9\" customWidth=\"1\" bestFit=\"1\"/>"}},
      {"two columns inserted left", [](Workbook& w) { w.insert(2, SheetAxis::columns, 0, 0); },
       {"<c r=\"C2\" cm=\"1\"><f t=\"array\" ref=\"C2:C3\">SORT(G2:G3)</f>", "<c r=\"D2\" t=\"e\" vm=\"1\">",
        "<c r=\"D3\" t=\"e\" vm=\"2\">", "<row r=\"4\" thickBot=\"1\"><c r=\"D4\" t=\"e\" vm=\"3\">",
        "<col min=\"4\" max=\"4\" width=\"9\" customWidth=\"1\" bestFit=\"1\"/>"}},
      {"a row deleted above, one inserted between",
       [](Workbook& w) {
         w.deleteLines(LineSpan{0, 0}, SheetAxis::rows, 0);
         w.insert(1, SheetAxis::rows, 2, 0);
       },
       {"<c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1:A2\">SORT(E1:E2)</f>", "<c r=\"B1\" t=\"e\" vm=\"1\">",
        "<c r=\"B2\" t=\"e\" vm=\"2\">", "<row r=\"4\" thickBot=\"1\"><c r=\"B4\" t=\"e\" vm=\"3\">"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Workbook baseline = workbookOf(read);
    Workbook edited = baseline;
    c.moves(edited);
    edited.mutableSheet(0).cells.set(at("H9"), Cell(number("5")));  // elsewhere
    const std::string written = write(edited.sheet(0), part, &baseline.sheet(0));
    for (const std::string_view expected : c.expected)
      EXPECT_NE(written.find(expected), std::string::npos) << expected << "\n" << written;
    std::size_t pictures = 0;
    for (std::size_t at = written.find("vm="); at != std::string::npos; at = written.find("vm=", at + 1))
      ++pictures;
    EXPECT_EQ(pictures, 3u) << written;
    // Written after the moves, the part's tags stand where the model has
    // them: a later save with that baseline keeps them there.
    Workbook later = edited;
    later.mutableSheet(0).cells.set(at("H10"), Cell(number("6")));
    const std::string again = write(later.sheet(0), written, &edited.sheet(0));
    for (const std::string_view expected : c.expected)
      EXPECT_NE(again.find(expected), std::string::npos) << expected << "\n" << again;
    // The moves undone after that save: back where the file first had them.
    Workbook undone = baseline;
    undone.mutableSheet(0).cells.set(at("H10"), Cell(number("6")));
    const std::string back = write(undone.sheet(0), written, &edited.sheet(0));
    for (const std::string_view expected :
         {"<c r=\"A2\" cm=\"1\"><f t=\"array\" ref=\"A2:A3\">SORT(E2:E3)</f>", "<c r=\"B2\" t=\"e\" vm=\"1\">",
          "<c r=\"B3\" t=\"e\" vm=\"2\">", "<row r=\"4\" thickBot=\"1\"><c r=\"B4\" t=\"e\" vm=\"3\">"})
      EXPECT_NE(back.find(expected), std::string::npos) << expected << "\n" << back;
  }
}

// A formula whose references a line move rewrote still holds what it did:
// a spilling formula over a range a row was inserted in keeps its cell
// metadata, moved or not; one the user changed loses it.
TEST(WorksheetWriting, KeptAttributesStayOnFormulasTheMovesRewrote) {
  const std::string part =
      "<worksheet><sheetData><row r=\"1\">"
      "<c r=\"G1\" cm=\"1\"><f t=\"array\" ref=\"G1:G2\">SORT(E2:E3)</f><v>1</v></c>"
      "<c r=\"H1\" cm=\"1\"><f t=\"array\" ref=\"H1:H2\">SORT(E2:E3)</f><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"E2\"><v>2</v></c></row><row r=\"3\"><c r=\"E3\"><v>1</v></c></row>"
      "<row r=\"5\"><c r=\"G5\" cm=\"2\"><f t=\"array\" ref=\"G5:G6\">SORT($E$2:$E$3)</f><v>1</v></c></row>"
      "</sheetData></worksheet>";
  const Workbook baseline = workbookOf(readPart(part));
  Workbook edited = baseline;
  edited.insert(1, SheetAxis::rows, 2, 0);
  edited.enter(CellInput::parse("=SORT(E2:E5)", edited.dateSystem), at("H1"), 0);
  const std::string written = write(edited.sheet(0), part, &baseline.sheet(0));
  for (const std::string_view expected :
       {"<c r=\"G1\" cm=\"1\"><f t=\"array\" ref=\"G1:G2\">SORT(E2:E4)</f>",
        "<c r=\"G6\" cm=\"2\"><f t=\"array\" ref=\"G6:G7\">SORT($E$2:$E$4)</f>"})
    EXPECT_NE(written.find(expected), std::string::npos) << expected << "\n" << written;
  EXPECT_EQ(written.find("<c r=\"H1\" cm="), std::string::npos) << written;
}

TEST(WorksheetWriting, TextCellsGoThroughTheSharedStrings) {
  SharedStringTable strings = sharedStringLookup(SharedStringTexts{"plain", "Rich", "Rich"}, {1});
  auto cell = [&](std::string_view text, std::optional<std::int64_t> rich) {
    return W::cellElement(Cell(CellValue::text(std::string(text))), 0, 0, "", rich, strings);
  };
  EXPECT_EQ(cell("Rich", 1), "<c r=\"A1\" t=\"s\"><v>1</v></c>");
  // Rendering only looks texts up (sheets render side by side): one not numbered
  // first is a fault, never a new item.
  EXPECT_THROW(cell("Rich changed", 1), std::logic_error);
  EXPECT_EQ(strings.sharedStringIndex("Rich changed", 1), 3);
  EXPECT_EQ(cell("Rich changed", 1), "<c r=\"A1\" t=\"s\"><v>3</v></c>");
  EXPECT_EQ(cell("plain", std::nullopt), "<c r=\"A1\" t=\"s\"><v>0</v></c>");
  EXPECT_EQ(strings.added, SharedStringTexts{"Rich changed"});
}

TEST(WorksheetWriting, WrittenPartReadsBackAsTheSameSheet) {
  Sheet sheet(1, "S");
  sheet.cells.set(at("A1"), Cell(number("1.5"), std::nullopt, 2));
  sheet.cells.set(at("B1"), Cell(CellValue::text("x_x000D_y\r")));
  sheet.cells.set(at("C2"), Cell(number("3"), CellFormula("A1*2", number("3")), 0));
  sheet.cells.set(at("D2"), Cell(CellValue::error(CellError::ref())));
  sheet.columns.mutate() = {{1, 2, 20.0, false, std::nullopt}};
  sheet.rowFormats.set(4, RowFormat{30.0, true, 1});
  sheet.merges.mutate().push_back(*CellRange::fromA1("A5:C6"));
  sheet.freeze(1, 2);
  sheet.tabColor = "FFABCDEF";
  sheet.defaultColumnWidth = 10.25;
  SharedStringTable strings;
  W::numberTexts(sheet, strings);
  const std::string text = textOf(W::worksheetPart(sheet, nullptr, nullptr, strings, 15));
  const std::vector<SharedText> texts = WorksheetPart::sharedTexts(strings.added);
  const std::set<std::int64_t> rich;
  WorksheetPart reader(Sheet(1, "S"), texts, rich, DateSystem::from1900);
  XMLScanner::scan(text, "sheet.xml", reader);
  Sheet expected = sheet;
  expected.defaultRowHeight = 15;
  EXPECT_EQ(reader.sheet, expected);
}

}  // namespace
}  // namespace tavlo::WorksheetWriterTests
