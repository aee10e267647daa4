// Packages written by other programs (fixtures/make_roundtrip.sh: openpyxl,
// LibreOffice, Gnumeric) opened, changed in one cell, saved and verified:
// only the changed sheet and the parts it needs are rewritten, everything
// else is copied byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TavloFiles/SaveVerifier.h"
#include "core/formats/CellInput.h"

namespace tavlo::RoundTripFixtureTests {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/TavloFiles/tests/fixtures/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, OneChangedCell) {
  const XLSXDocument document = XLSXReader::readDocument(fixture(GetParam()));
  const Workbook& original = document.workbook;
  ASSERT_EQ(original.sheetCount(), 2u);
  EXPECT_EQ(original.sheet(0).name, "Prices");
  // Gnumeric keeps the second sheet visible and adds print names of its own.
  ASSERT_GE(original.definedNames->size(), 1u);
  EXPECT_EQ((*original.definedNames)[0].name, "Totals");
  EXPECT_EQ(original.sheet(0).cells.get(*CellAddress::fromA1("D4"))->formula()->source, "B4*C4");
  EXPECT_EQ(*original.sheet(0).merges, std::vector<CellRange>{*CellRange::fromA1("F1:G2")});
  // Rows 5...6 and columns B...C are grouped.
  const RowFormat* grouped = original.sheet(0).rowFormats.find(5);
  ASSERT_NE(grouped, nullptr);
  EXPECT_EQ(grouped->outlineLevel, 1);
  EXPECT_TRUE(
      std::any_of(original.sheet(0).columns->begin(), original.sheet(0).columns->end(),
                  [](const ColumnFormat& c) { return c.first <= 2 && 2 <= c.last && c.outlineLevel == 1; }));

  Workbook edited = original;
  const CellAddress changed = *CellAddress::fromA1("C4");
  edited.enter(CellInput::parse("40", edited.dateSystem), changed, 0);
  const auto now = std::chrono::system_clock::now();
  const XLSXWriteResult written = XLSXWriter::write(edited, &document.source, &original, now);
  EXPECT_EQ(written.regeneratedSheets, std::set<std::int64_t>{original.sheet(0).id});

  const XLSXDocument back = SaveVerifier::verify(written.data, written, edited, &document.source);
  const ZipArchive before = document.source.package->zip();
  const ZipArchive after = back.source.package->zip();
  for (const std::string& name : written.copiedEntries) {
    const auto a = before.compressedData(*before.entry(name));
    const auto b = after.compressedData(*after.entry(name));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << name;
  }
  const auto& copied = written.copiedEntries;
  EXPECT_NE(std::find(copied.begin(), copied.end(), document.source.sheets.at(original.sheet(1).id).path),
            copied.end());

  // Every cell but the changed one reads back as it was in the file.
  const Sheet& prices = back.workbook.sheet(0);
  original.sheet(0).cells.forEach([&](CellAddress address, const Cell& cell) {
    const Cell* now = prices.cells.find(address);
    ASSERT_NE(now, nullptr) << address.a1();
    if (address == changed) {
      EXPECT_EQ(now->value, CellValue::number(Decimal(40)));
    } else {
      EXPECT_EQ(now->value, cell.value) << address.a1();
      EXPECT_EQ(now->styleIndex, cell.styleIndex) << address.a1();
      EXPECT_EQ(now->formula() != nullptr, cell.formula() != nullptr) << address.a1();
    }
  });
  EXPECT_EQ(*prices.columns, *original.sheet(0).columns);
  EXPECT_EQ(prices.rowFormats, original.sheet(0).rowFormats);
  EXPECT_EQ(prices.frozen, original.sheet(0).frozen);
  EXPECT_EQ(*back.workbook.definedNames, *original.definedNames);
  EXPECT_EQ(*back.workbook.styles, *original.styles);
}

// A file that cannot be updated in place is saved as a new package made from
// the workbook alone: that package must read back as the workbook.
TEST_P(RoundTrip, NewPackageVerifies) {
  const XLSXDocument document = XLSXReader::readDocument(fixture(GetParam()));
  const XLSXWriteResult written = XLSXWriter::newPackage(document.workbook, std::chrono::system_clock::now());
  try {
    SaveVerifier::verify(written.data, written, document.workbook, nullptr);
  } catch (const XLSXWriteError& error) {
    ADD_FAILURE() << error.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, RoundTrip,
                         ::testing::Values("roundtrip-openpyxl.xlsx", "roundtrip-libreoffice.xlsx",
                                           "roundtrip-gnumeric.xlsx"),
                         [](const auto& info) { return info.param.substr(10, info.param.size() - 15); });

}  // namespace
}  // namespace tavlo::RoundTripFixtureTests
