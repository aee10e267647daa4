// A workbook saved by LibreOffice (fixtures/make_sumproduct.py) with
// SUMPRODUCT over conditions and a sum across sheets, opened as the
// application opens a file: read, then recalculated. The totals that
// program saved stay what the cells show, and an edit of a condition
// column moves them as a full recalculation does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "TavloFiles/XLSXReader.h"
#include "core/formats/CellInput.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"

namespace tavlo::OtherProgramTotalsTests {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/TavloFiles/tests/fixtures/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

CellAddress at(const char* a1) {
  return *CellAddress::fromA1(a1);
}

TEST(OtherProgramTotals, SumProductConditionsShowTheTotalsLibreOfficeSaved) {
  XLSXDocument document = XLSXReader::readDocument(fixture("sumproduct-libreoffice.xlsx"));
  Workbook& book = document.workbook;
  ASSERT_EQ(book.sheet(0).name, "Data");
  // Where this engine answers otherwise on purpose: ranges of different
  // shapes are an error, not the total of the rows they share, and a truth
  // value is not a number to SUMPRODUCT.
  const std::map<CellAddress, CellValue> otherwise = {
      {at("M28"), CellValue::error(CellError::value())},
      {at("M42"), CellValue::error(CellError::value())},
      {at("M33"), CellValue::number(Decimal(0))},
  };
  std::map<CellAddress, CellValue> saved;
  book.sheet(0).cells.forEach([&](CellAddress address, const Cell& cell) {
    if (cell.hasFormula()) saved[address] = cell.value;
  });
  ASSERT_GE(saved.size(), 30u);

  IncrementalRecalculator recalculator;
  recalculator.recalculate(book);
  for (const auto& [address, value] : saved) {
    const Cell& cell = *book.sheet(0).cells.find(address);
    auto different = otherwise.find(address);
    EXPECT_EQ(cell.value, different == otherwise.end() ? value : different->second)
        << address.a1() << " " << cell.formula()->source;
  }
  // The sum across sheets keeps its saved total and says it was not
  // recalculated, as a formula with an unknown function does.
  const Cell& acrossSheets = *book.sheet(0).cells.find(at("M50"));
  EXPECT_EQ(acrossSheets.value, CellValue::number(Decimal(321)));
  EXPECT_EQ(acrossSheets.formula()->status,
            FormulaStatus::notRecalculated("references across several sheets (Jan:Mar!A1) are not supported"));

  // Row 5 (East, 40, 400 in March) moves to the West.
  Workbook edited = book;
  edited.enter(CellInput::parse("West", edited.dateSystem), at("A5"), 0);
  recalculator.recalculate(edited);
  EXPECT_EQ(edited.sheet(0).cells.find(at("M3"))->value, CellValue::number(Decimal(300)));
  EXPECT_EQ(edited.sheet(0).cells.find(at("M21"))->value, CellValue::number(Decimal(0)));
  EXPECT_EQ(edited.sheet(0).cells.find(at("M25"))->value, CellValue::number(Decimal(1200)));
  Workbook full = edited;
  Recalculator::recalculate(full);
  EXPECT_TRUE(full == edited);
}

}  // namespace
}  // namespace tavlo::OtherProgramTotalsTests
