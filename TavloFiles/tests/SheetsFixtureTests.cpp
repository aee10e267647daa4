// The workbook and worksheet readers on a package as openpyxl writes it
// (fixtures/make_sheets.py), worksheets streamed from their zip entries.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TavloFiles/WorkbookPart.h"
#include "TavloFiles/WorksheetPart.h"
#include "TavloFiles/XMLScanner.h"
#include "core/formats/DateSerial.h"
#include "core/model/DecimalMath.h"
#include "zip/ZipArchive.h"

namespace tavlo::SheetsFixtureTests {
namespace {

ZipArchive fixture() {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/TavloFiles/tests/fixtures/sheets.xlsx",
                   std::ios::binary);
  return ZipArchive(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

CellValue number(std::string_view text) {
  return CellValue::number(*DecimalMath::parse(text));
}

TEST(SheetsFixture, WorkbookPart) {
  const ZipArchive archive = fixture();
  WorkbookPart part;
  XMLScanner::scan(archive, *archive.entry("xl/workbook.xml"), "xl/workbook.xml", part);
  using E = WorkbookPart::SheetEntry;
  EXPECT_EQ(part.sheets, (std::vector<E>{{"Data", 1, "rId1", SheetVisibility::visible},
                                         {"Hidden & more", 2, "rId2", SheetVisibility::hidden, 1}}));
  EXPECT_EQ(part.dateSystem, DateSystem::from1904);
  using N = WorkbookPart::NameEntry;
  EXPECT_EQ(part.definedNames, (std::vector<N>{{"Total", std::nullopt, "Data!$B$1:$B$2", {}},
                                               {"Local", 1, "'Hidden & more'!$A$1", {}}}));
}

TEST(SheetsFixture, WorksheetPart) {
  const ZipArchive archive = fixture();
  const std::vector<SharedText> strings;
  const std::set<std::int64_t> rich;
  WorksheetPart part(Sheet(1, "Data"), strings, rich, DateSystem::from1904);
  XMLScanner::scan(archive, *archive.entry("xl/worksheets/sheet1.xml"), "sheet1.xml", part);
  const Sheet& sheet = part.sheet;
  auto cell = [&](std::string_view a1) { return *sheet.cells.get(*CellAddress::fromA1(a1)); };
  EXPECT_EQ(cell("A1").value, CellValue::text("Name"));
  EXPECT_EQ(cell("B1").value, number("2.5"));
  EXPECT_EQ(cell("C1").value, CellValue::boolean(true));
  EXPECT_EQ(cell("B2").formula()->source, "B1*2");
  EXPECT_EQ(cell("B2").value, CellValue::empty());
  EXPECT_EQ(cell("C2").value,
            CellValue::number(Decimal(DateSerial::serial(CivilDate{2024, 3, 1}, DateSystem::from1904))));
  EXPECT_EQ(cell("C2").styleIndex, 1);
  EXPECT_EQ(cell("D3"), Cell(number("-7"), std::nullopt, 2));
  EXPECT_EQ(sheet.cells.count(), 7);
  EXPECT_EQ(sheet.frozen, (FrozenPanes{2, 1}));
  EXPECT_EQ(*sheet.merges, std::vector<CellRange>{*CellRange::fromA1("A5:C6")});
  EXPECT_EQ(*sheet.columns, (std::vector<ColumnFormat>{{1, 1, 12.5, false, std::nullopt}}));
  EXPECT_EQ(sheet.rowFormats.get(3), (RowFormat{30.0, false, std::nullopt}));
  EXPECT_EQ(sheet.rowFormats.get(6), (RowFormat{std::nullopt, true, std::nullopt}));
  EXPECT_EQ(sheet.rowFormats.rowCount(), 2);
  EXPECT_EQ(sheet.tabColor, "FF00AA00");
  EXPECT_EQ(sheet.defaultRowHeight, 15.0);
  EXPECT_EQ(sheet.defaultColumnWidth, std::nullopt);
}

}  // namespace
}  // namespace tavlo::SheetsFixtureTests
