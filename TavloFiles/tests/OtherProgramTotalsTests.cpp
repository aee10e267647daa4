// Workbooks saved by LibreOffice, opened as the application opens a file:
// read, then recalculated. The totals that program saved stay what the
// cells show, and an edit moves them as a full recalculation does.
// fixtures/make_sumproduct.py: SUMPRODUCT over conditions and a sum across
// sheets; fixtures/make_booleans.py: truth values (saved as TRUE() and
// FALSE()), lookups with FALSE and a distinct count.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriter.h"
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
  // recalculated, as a formula with an unknown function does, naming the
  // reference as LibreOffice saved it.
  const Cell& acrossSheets = *book.sheet(0).cells.find(at("M50"));
  EXPECT_EQ(acrossSheets.value, CellValue::number(Decimal(321)));
  EXPECT_EQ(
      acrossSheets.formula()->status,
      FormulaStatus::notRecalculated("references across several sheets (Jan:Mar!A1:A1) are not supported"));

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

// The formula cells' values, numbers as formulas compare them: the distinct
// count keeps its residue at 38 digits where LibreOffice saved 5.
std::map<CellAddress, CellValue> formulaValues(const Sheet& sheet) {
  std::map<CellAddress, CellValue> values;
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    if (!cell.hasFormula()) return;
    const Decimal* number = cell.value.asNumber();
    values[address] = number ? CellValue::number(number->settled()) : cell.value;
  });
  return values;
}

void expectEveryFormulaCalculated(const Sheet& sheet) {
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    if (!cell.hasFormula()) return;
    EXPECT_TRUE(cell.formula()->status.isCalculated()) << address.a1();
  });
}

TEST(OtherProgramTotals, TruthValuesSavedAsCallsStayLive) {
  XLSXDocument document = XLSXReader::readDocument(fixture("booleans-libreoffice.xlsx"));
  Workbook& book = document.workbook;
  const std::map<CellAddress, CellValue> saved = formulaValues(book.sheet(0));
  ASSERT_EQ(saved.size(), 39u);
  EXPECT_EQ(book.sheet(0).cells.find(at("C2"))->formula()->source, "TRUE()");

  IncrementalRecalculator recalculator;
  recalculator.recalculate(book);
  EXPECT_EQ(formulaValues(book.sheet(0)), saved);
  expectEveryFormulaCalculated(book.sheet(0));

  // A fourth tag at A4 (the distinct count becomes 6), a flag turned on at
  // C3, and a date and a percentage typed into cells of LibreOffice's
  // default format, the custom code General.
  Workbook edited = book;
  auto type = [&](const char* text, const char* a1) {
    edited.enter(CellInput::parse(text, edited.dateSystem), at(a1), 0);
  };
  type("f", "A4");
  type("TRUE", "C3");
  type("2026-04-01", "G2");
  type("15%", "G3");
  recalculator.recalculate(edited);
  const Sheet& sheet = edited.sheet(0);
  auto value = [&](const char* a1) { return sheet.cells.find(at(a1))->value; };
  EXPECT_EQ(value("E3"), CellValue::number(Decimal(480)));
  EXPECT_EQ(value("E5"), CellValue::number(Decimal(8)));
  EXPECT_EQ(value("E6"), CellValue::number(Decimal(480)));
  EXPECT_EQ(value("E8"), CellValue::number(Decimal(6)));
  EXPECT_EQ(value("E9"), CellValue::boolean(false));
  EXPECT_EQ(value("E10"), CellValue::text("d"));
  EXPECT_EQ(value("E12"), CellValue::text("on"));
  // MOD keeps its exact remainder, the count's residue included
  // (0.99...97 to 38 digits): 1 as it shows and as comparisons read it.
  ASSERT_TRUE(value("E14").isNumber());
  EXPECT_EQ(value("E14").asNumber()->settled(), Decimal(1));
  EXPECT_EQ(value("G2"), CellValue::number(Decimal(46113)));
  EXPECT_EQ(edited.styles->numberFormatID(sheet.cells.find(at("G2"))->styleIndex), 14);
  EXPECT_EQ(edited.styles->numberFormatID(sheet.cells.find(at("G3"))->styleIndex), 9);
  expectEveryFormulaCalculated(sheet);
  Workbook full = edited;
  Recalculator::recalculate(full);
  EXPECT_TRUE(full == edited);
}

// Saved back into LibreOffice's package after an edit and checked as every
// save is: TRUE() and FALSE() stay formulas giving their truth values.
TEST(OtherProgramTotals, TruthValuesSavedAsCallsSaveAndReadBack) {
  XLSXDocument document = XLSXReader::readDocument(fixture("booleans-libreoffice.xlsx"));
  IncrementalRecalculator recalculator;
  recalculator.recalculate(document.workbook);
  Workbook edited = document.workbook;
  edited.enter(CellInput::parse("15", edited.dateSystem), at("B2"), 0);
  recalculator.recalculate(edited);
  const XLSXWriteResult written = XLSXWriter::write(edited, &document.source, &document.workbook,
                                                    std::chrono::system_clock::from_time_t(0));
  const XLSXDocument back = SaveVerifier::verify(written.data, written, edited, &document.source);
  for (const auto& [a1, truth] : {std::pair{"C2", true}, std::pair{"C3", false}}) {
    const Cell& cell = *back.workbook.sheet(0).cells.find(at(a1));
    ASSERT_TRUE(cell.hasFormula()) << a1;
    EXPECT_EQ(cell.formula()->source, truth ? "TRUE()" : "FALSE()");
    EXPECT_EQ(cell.value, CellValue::boolean(truth)) << a1;
  }
  EXPECT_EQ(back.workbook.sheet(0).cells.find(at("E3"))->value, CellValue::number(Decimal(465)));
}

}  // namespace
}  // namespace tavlo::OtherProgramTotalsTests
