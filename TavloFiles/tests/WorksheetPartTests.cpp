/*
 * Checks how WorksheetPart turns worksheet XML into a Sheet. It covers where cells land, values by
 * cell type, formulas and shared-formula expansion, row and column formats, panes, merges, tab
 * colour and size limits. The read and readData helpers wrap a fragment in a worksheet root and
 * feed it through XMLScanner to a fresh reader, then move the finished sheet out. The at and
 * textAt helpers look up a cell's value or its formula text by A1 address. Tests share only the
 * constant string table and rich-index set, so each part is read independently of the others.
 */
#include <gtest/gtest.h>

#include "TavloFiles/WorksheetPart.h"
#include "TavloFiles/XMLScanner.h"
#include "core/editing/FormulaText.h"
#include "core/formats/DateSerial.h"
#include "core/model/DecimalMath.h"

namespace tavlo::WorksheetPartTests {
namespace {

// Shared-string indices 0, 1 and 2 that t="s" cells refer to; reordering them changes what those
// cells read, and index 3 lies past the end.
const std::vector<SharedText> strings = WorksheetPart::sharedTexts({"plain", "rich", ""});
// Only index 1 counts as rich, so a t="s" cell pointing at 1 is recorded in richTextSources and
// one pointing at 0 is not.
const std::set<std::int64_t> rich = {1};

// Every test reads with the 1900 date system except the 1904 case in DateCells.
Sheet read(std::string_view body, DateSystem system = DateSystem::from1900) {
  // A new reader per call, so nothing from one part carries into the next.
  WorksheetPart reader(Sheet(3, "S"), strings, rich, system);
  const std::string part = "<worksheet xmlns=\"urn:m\">" + std::string(body) + "</worksheet>";
  // The reader's work is done when scan returns, including shared formulas, which are expanded at
  // the end of the data.
  XMLScanner::scan(part, "xl/worksheets/sheet1.xml", reader);
  // The reader is discarded right after, so taking its sheet by move is enough.
  return std::move(reader.sheet);
}

Sheet readData(std::string_view rows) {
  return read("<sheetData>" + std::string(rows) + "</sheetData>");
}

// The parse result is dereferenced, so every literal passed here must be a valid decimal.
CellValue number(std::string_view text) {
  return CellValue::number(*DecimalMath::parse(text));
}

// Returns a copy through get, so an address with no stored cell shows as nullopt; the A1 text must
// be a valid reference.
std::optional<Cell> at(const Sheet& sheet, std::string_view a1) {
  return sheet.cells.get(*CellAddress::fromA1(a1));
}

std::string textAt(const Sheet& sheet, std::string_view a1) {
  const CellAddress address = *CellAddress::fromA1(a1);
  const Cell* cell = sheet.cells.find(address);
  return cell && cell->formula() ? FormulaText::at(*cell->formula(), address) : "<none>";
}

TEST(WorksheetPartReading, RunningPositionsForRowsAndCellsWithoutReferences) {
  const Sheet sheet = readData(
      "<row><c><v>1</v></c><c><v>2</v></c></row>"
      "<row><c><v>3</v></c></row>"
      "<row r=\"2\"><c r=\"C5\"><v>4</v></c><c><v>5</v></c><c r=\"ZZZZ1\"><v>6</v></c></row>");
  EXPECT_EQ(at(sheet, "A1")->value, number("1"));
  EXPECT_EQ(at(sheet, "B1")->value, number("2"));
  EXPECT_EQ(at(sheet, "A2")->value, number("3"));
  // C5 keeps its own row even though it sits inside row 2.
  EXPECT_EQ(at(sheet, "C5")->value, number("4"));
  // The next cell without a reference takes row 2 from its row element and the column after C from
  // the last cell.
  EXPECT_EQ(at(sheet, "D2")->value, number("5"));
  // An unreadable reference falls back to the running position, the column after D.
  EXPECT_EQ(at(sheet, "E2")->value, number("6"));
  // Six cells: A1, B1, A2, C5, D2 and E2.
  EXPECT_EQ(sheet.cells.count(), 6);
  // A row number at the bottom of the 64-bit range does not wrap to the top:
  // it and the row after it both place their cells in row 0.
  const Sheet lowest =
      readData("<row r=\"-9223372036854775808\"><c><v>7</v></c></row><row><c><v>8</v></c></row>");
  // Both rows place their cell on A1, so the later value 8 replaces the 7 and only one cell is
  // left.
  EXPECT_EQ(at(lowest, "A1")->value, number("8"));
  EXPECT_EQ(lowest.cells.count(), 1);
}

// Cells in row-major order fill the grid leaf after leaf; one out of order
// (replacing a cell, or before the last) and cells after it still land where
// they say, as do cells outside sheetData.
TEST(WorksheetPartReading, CellsInAnyOrderLandWhereTheySay) {
  std::string rows;
  SparseGrid<CellValue> expected;
  // 1000 rows of three ordered cells, each holding its row number, build the in-order run the grid
  // fills leaf after leaf.
  for (int r = 1; r <= 1000; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (const char* column : {"A", "B", "C"}) {
      rows += "<c r=\"" + std::string(column) + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>";
      // The expected grid keeps the latest value per address, mirroring what the reader should
      // keep.
      expected.set(*CellAddress::fromA1(column + std::to_string(r)), number(std::to_string(r)));
    }
    rows += "</row>";
  }
  // B10 comes back after row 1000; the test expects the text to replace the earlier number 10.
  rows += "<row r=\"10\"><c r=\"B10\" t=\"str\"><v>again</v></c></row>";
  // D5 arrives after row 1000, before the last row; the cell in row 2000 has no reference and
  // takes column A.
  rows += "<row r=\"5\"><c r=\"D5\"><v>-1</v></c></row><row r=\"2000\"><c><v>2</v></c></row>";
  expected.set(*CellAddress::fromA1("B10"), CellValue::text("again"));
  expected.set(*CellAddress::fromA1("D5"), number("-1"));
  expected.set(*CellAddress::fromA1("A2000"), number("2"));
  const Sheet sheet = readData(rows);
  SparseGrid<CellValue> values;
  // Only values are copied, so formulas and styles play no part in the comparison.
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) { values.set(address, cell.value); });
  EXPECT_EQ(values, expected);
  // The count catches duplicate entries for one address, which the value grid built above would
  // merge away.
  EXPECT_EQ(sheet.cells.count(), expected.count());

  // This c sits straight under the root, with no sheetData or row around it.
  const Sheet outside = read("<c r=\"B2\"><v>1</v></c>");
  EXPECT_EQ(at(outside, "B2")->value, number("1"));
}

TEST(WorksheetPartReading, CellsPastTheLastColumnAreNotStored) {
  std::string row =
      "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>"
      "<row r=\"1048577\"><c><v>3</v></c></row>";
  // XFD is the last column and 1048576 the last row: the cell after XFD1 and the one in row
  // 1048577 fall outside the grid.
  const Sheet sheet = readData(row);
  EXPECT_EQ(sheet.cells.count(), 1);
  EXPECT_EQ(at(sheet, "XFD1")->value, number("1"));
}

TEST(WorksheetPartReading, ValuesByCellType) {
  struct Case {
    std::string_view cell;
    CellValue expected;
  };
  const Case cases[] = {
      {"<c r=\"A1\" t=\"b\"><v>TRUE</v></c>", CellValue::boolean(true)},
      {"<c r=\"A1\" t=\"b\"><v>yes</v></c>", CellValue::boolean(false)},
      {"<c r=\"A1\" t=\"b\"/>", CellValue::boolean(false)},
      {"<c r=\"A1\" t=\"e\"><v>#n/a</v></c>", CellValue::error(CellError::na())},
      {"<c r=\"A1\" t=\"e\"/>", CellValue::error(CellError::value())},
      {"<c r=\"A1\" t=\"e\"><v>#SPILL!</v></c>", CellValue::error(CellError::other("#SPILL!"))},
      {"<c r=\"A1\" t=\"s\"><v>0</v></c>", CellValue::text("plain")},
      // Past the last item: the empty text a save pads the items with.
      {"<c r=\"A1\" t=\"s\"><v>3</v></c>", CellValue::text("")},
      {"<c r=\"A1\" t=\"s\"><v>-1</v></c>", CellValue::empty()},
      {"<c r=\"A1\" t=\"s\"><v>0.0</v></c>", CellValue::text("plain")},  // as other programs read it
      {"<c r=\"A1\" t=\"s\"><v>zero</v></c>", CellValue::empty()},
      {"<c r=\"A1\" t=\"str\"><v>a_x000D_b</v></c>", CellValue::text("a\rb")},
      {"<c r=\"A1\" t=\"str\"/>", CellValue::text("")},
      {"<c r=\"A1\"><v>1e3</v></c>", number("1000")},
      {"<c r=\"A1\" t=\"n\"><v>-0.25</v></c>", number("-0.25")},
      {"<c r=\"A1\"><v>abc</v></c>", CellValue::text("abc")},
      {"<c r=\"A1\" s=\"1\"><v></v></c>", CellValue::empty()},
      {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>Hel</t></r><r><t>lo_x000D_</t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>ha</t></rPh></is></c>",
       CellValue::text("Hello\r")},
  };
  // Each case is read alone into A1 of a fresh sheet.
  for (const Case& c : cases) {
    const auto cell = at(readData("<row>" + std::string(c.cell) + "</row>"), "A1");
    // An expected empty value passes whether the cell is absent (unstyled empties are not stored)
    // or present and empty (the s="1" case).
    ASSERT_TRUE(cell || c.expected.isEmpty()) << c.cell;
    EXPECT_EQ(cell ? cell->value : CellValue::empty(), c.expected) << c.cell;
  }
}

// A cell's address, type and style are its own attributes, in no
// namespace; another namespace's attribute of the same local name is not
// theirs (other programs read past it) and is kept as read, with its
// binding. So is a row's.
TEST(WorksheetPartReading, AttributesOfOtherNamespacesAreKeptNotTakenForTheElements) {
  struct Case {
    std::string_view row;
    std::string_view cell;  // where the value lands
    CellValue value;
    int style = 0;
    std::string_view kept;  // the cell's kept attributes
  };
  const Case cases[] = {
      {"<row r=\"1\"><c q:r=\"C9\" r=\"A1\"><v>5</v></c></row>", "A1", number("5"), 0, " q:r=\"C9\""},
      {"<row r=\"1\"><c r=\"A1\" q:r=\"C9\"><v>5</v></c></row>", "A1", number("5"), 0, " q:r=\"C9\""},
      {"<row r=\"1\"><c q:t=\"s\" r=\"A1\"><v>1</v></c></row>", "A1", number("1"), 0, " q:t=\"s\""},
      {"<row r=\"1\"><c q:s=\"2\" r=\"A1\"><v>1</v></c></row>", "A1", number("1"), 0, " q:s=\"2\""},
      {"<row r=\"1\"><c q:t=\"e\" t=\"s\" q:s=\"2\" s=\"1\" r=\"A1\"><v>0</v></c></row>", "A1",
       CellValue::text("plain"), 1, " q:t=\"e\" q:s=\"2\""},
      // Without its own address the cell takes its running position.
      {"<row r=\"2\"><c q:r=\"C9\"><v>5</v></c></row>", "A2", number("5"), 0, " q:r=\"C9\""},
      {"<row q:r=\"7\" r=\"2\"><c><v>5</v></c></row>", "A2", number("5"), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Built inline, not through read, because the root must also declare the q prefix.
    WorksheetPart reader(Sheet(3, "S"), strings, rich, DateSystem::from1900);
    const std::string part = "<worksheet xmlns=\"urn:m\" xmlns:q=\"urn:q\"><sheetData>" + std::string(c.row) +
                             "</sheetData></worksheet>";
    XMLScanner::scan(part, "xl/worksheets/sheet1.xml", reader);
    const Sheet& sheet = reader.sheet;
    EXPECT_EQ(sheet.cells.count(), 1);
    const auto cell = at(sheet, c.cell);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->value, c.value);
    EXPECT_EQ(cell->styleIndex, c.style);
    const KeptCell* kept = sheet.keptCells.find(*CellAddress::fromA1(c.cell));
    // Kept attributes appear in read order, each with a leading space; a cell with none kept has
    // no KeptCell entry.
    EXPECT_EQ(kept ? kept->markup->attributes : "", c.kept);
    // The q binding from the root travels with the kept markup.
    if (kept) EXPECT_EQ(kept->markup->declarations, " xmlns:q=\"urn:q\"");
  }
  // A row's own number, likewise.
  WorksheetPart reader(Sheet(3, "S"), strings, rich, DateSystem::from1900);
  XMLScanner::scan(
      "<worksheet xmlns=\"urn:m\" xmlns:q=\"urn:q\"><sheetData><row q:r=\"7\" r=\"2\" "
      "q:ht=\"30\"/></sheetData></worksheet>",
      "xl/worksheets/sheet1.xml", reader);
  // Row indices here are zero-based, so r="2" is entry 1.
  const RowFormat* row = reader.sheet.rowFormats.find(1);
  ASSERT_TRUE(row && row->kept);
  EXPECT_EQ(row->kept->attributes, " q:r=\"7\" q:ht=\"30\"");
  // q:ht is not taken as the row's height; it is only kept.
  EXPECT_EQ(row->height, std::nullopt);
  // Entry 6 would exist had q:r="7" been taken as the row number.
  EXPECT_EQ(reader.sheet.rowFormats.find(6), nullptr);
}

TEST(WorksheetPartReading, DateCells) {
  // Expected serials come from DateSerial, so the test does not hard-code a day number.
  const Decimal day(DateSerial::serial(CivilDate{2024, 3, 1}, DateSystem::from1900));
  const Decimal day1904(DateSerial::serial(CivilDate{2024, 3, 1}, DateSystem::from1904));
  struct Case {
    std::string_view value;
    std::optional<Decimal> expected;
  };
  const Case cases[] = {
      {"2024-03-01T12:00:00Z", day + *DecimalMath::parse("0.5")},
      {"2024-03-01T06:00:00.999+02:00", day + *DecimalMath::parse("0.25")},
      {"2024-03-01", day},
      {"2024-03-01T12:00", day},
      {"T2024-03-01T12:00:00", day + *DecimalMath::parse("0.5")},
      {"2024-03", std::nullopt},
      {"", std::nullopt},
      {"99999999999999-01-01", std::nullopt},
  };
  for (const Case& c : cases) {
    // s="1" keeps a styled cell even when the date cannot be read, so at() finds a cell whose
    // value is then empty.
    const Sheet sheet = readData("<row><c t=\"d\" s=\"1\"><v>" + std::string(c.value) + "</v></c></row>");
    EXPECT_EQ(at(sheet, "A1")->value, c.expected ? CellValue::number(*c.expected) : CellValue::empty())
        << c.value;
  }
  const Sheet sheet =
      read("<sheetData><row><c t=\"d\"><v>2024-03-01</v></c></row></sheetData>", DateSystem::from1904);
  // The same date read under the 1904 system gives the 1904 serial.
  EXPECT_EQ(at(sheet, "A1")->value, CellValue::number(day1904));
}

TEST(WorksheetPartReading, RichSharedStringsAreRecordedByAddress) {
  const Sheet sheet = readData("<row><c r=\"B2\" t=\"s\"><v>1</v></c><c r=\"C2\" t=\"s\"><v>0</v></c></row>");
  EXPECT_EQ(at(sheet, "B2")->value, CellValue::text("rich"));
  EXPECT_EQ(sheet.richTextSources.get(*CellAddress::fromA1("B2")), 1);
  // C2 points at index 0, which is not rich, so B2 is the only entry.
  EXPECT_EQ(sheet.richTextSources.count(), 1);
}

TEST(WorksheetPartReading, FormulasAndCachedValues) {
  const Sheet sheet = readData(
      "<row r=\"1\"><c r=\"A1\"><f>=SUM(B1:B2)</f></c>"
      "<c r=\"B1\"><f>1+4</f><v>5</v></c>"
      "<c r=\"C1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
      "<c r=\"D1\" t=\"array\"><f t=\"array\" ref=\"D1:D3\">E1:E3*2</f><v>2</v></c>"
      "<c r=\"E1\" t=\"inlineStr\"><f>X</f><is><t>t</t></is></c></row>"
      "<row r=\"2\"><c r=\"D2\"><v>4</v></c></row>");
  // A1's leading "=" is dropped, and with no v element its value stays empty.
  const Cell a1 = *at(sheet, "A1");
  EXPECT_EQ(a1.value, CellValue::empty());
  EXPECT_EQ(*a1.formula(), CellFormula("SUM(B1:B2)"));
  const Cell b1 = *at(sheet, "B1");
  EXPECT_EQ(b1.value, number("5"));
  // The saved v becomes both the cell value and the formula's cached value.
  EXPECT_EQ(*b1.formula(), CellFormula("1+4", number("5")));
  EXPECT_EQ(*at(sheet, "C1")->formula(), CellFormula("\"a\"&\"b\"", CellValue::text("ab")));
  // The array formula keeps the range given by its ref attribute.
  EXPECT_EQ(at(sheet, "D1")->formula()->arrayRange, CellRange::fromA1("D1:D3"));
  // D2 lies inside D1's array range yet is read as a plain number with no formula.
  EXPECT_EQ(*at(sheet, "D2"), Cell(number("4")));
  // For an inline-string cell with a formula, the inline text becomes the cached result.
  EXPECT_EQ(at(sheet, "E1")->formula()->cachedValue, CellValue::text("t"));
}

TEST(WorksheetPartReading, SharedFormulasAreExpandedAtTheEndOfTheData) {
  const Sheet sheet = readData(
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\" ref=\"B2:B4\">A2*2</f><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
      "<c r=\"C3\"><f t=\"shared\" si=\"7\"/></c>"
      "<c r=\"D3\"><f t=\"shared\" si=\"1\"/></c></row>"
      "<row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"></f></c>"
      "<c r=\"D4\"><f t=\"shared\" si=\"1\">$A$1+A1</f></c></row>");
  EXPECT_EQ(textAt(sheet, "B2"), "A2*2");
  EXPECT_EQ(textAt(sheet, "B3"), "A3*2");
  EXPECT_EQ(at(sheet, "B3")->cachedValue(), number("4"));
  // A follower with a saved value keeps it as the cached result; its status is pending.
  EXPECT_EQ(at(sheet, "B3")->formula()->status, FormulaStatus::pending());
  EXPECT_EQ(textAt(sheet, "B4"), "A4*2");
  // B4's element is empty rather than self-closing but is still a follower; it has no v, so
  // nothing is cached.
  EXPECT_EQ(at(sheet, "B4")->cachedValue(), std::nullopt);
  EXPECT_EQ(textAt(sheet, "C3"), "");
  // The master comes after its follower, one row further down.
  EXPECT_EQ(textAt(sheet, "D3"), "$A$1+#REF!");
}

TEST(WorksheetPartReading, AFilledDownGroupSharesItsMastersFormula) {
  std::string rows =
      "<row r=\"1\"><c r=\"C1\"><f t=\"shared\" si=\"0\" ref=\"C1:D9\">A1*$B$1+Other!B1</f><v>1</v></c>"
      "<c r=\"D1\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row>";
  for (int row = 2; row <= 9; ++row) {
    const std::string n = std::to_string(row);
    // C cells carry a saved value equal to their row number; D cells from row 2 down carry none.
    rows += "<row r=\"" + n + "\"><c r=\"C" + n + "\"><f t=\"shared\" si=\"0\"/><v>" + n +
            "</v></c><c r=\"D" + n + "\"><f t=\"shared\" si=\"0\"/></c></row>";
  }
  const Sheet sheet = readData(rows);
  EXPECT_EQ(textAt(sheet, "C9"), "A9*$B$1+Other!B9");
  // D5 is one column right of and four rows below C1: A1 becomes B5, Other!B1 becomes Other!C5,
  // and $B$1 stays fixed.
  EXPECT_EQ(textAt(sheet, "D5"), "B5*$B$1+Other!C5");
  // One formula for the cells that kept their value as the saved result, one
  // for those without; the text is the master's, once.
  const CellFormula* withResult = sheet.cells.find(*CellAddress::fromA1("C1"))->formula();
  const CellFormula* without = sheet.cells.find(*CellAddress::fromA1("D2"))->formula();
  // D1 has a saved value and so shares C1's formula; D2 has none and shares the other.
  EXPECT_NE(withResult, without);
  // Every cell in the sheet is a follower or the master, so each must point at one of the two
  // shared formulas.
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    EXPECT_EQ(cell.formula(), cell.cachedValue() ? withResult : without) << address.a1();
  });
  // C7 saved 7, its row number, and keeps that value as its cached result.
  EXPECT_EQ(at(sheet, "C7")->cachedValue(), number("7"));
}

TEST(WorksheetPartReading, SharedFormulasTakeTheLastMasterOfTheirIndex) {
  const Sheet sheet = readData(
      "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\">B1+1</f></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\">C3*2</f></c></row>"
      "<row r=\"4\"><c r=\"A4\"><f t=\"shared\" si=\"0\"/><v>8</v></c></row>");
  EXPECT_EQ(textAt(sheet, "A1"), "B1+1");
  // A2 takes its text from the later master at A3, moved up one row, not from the A1 master above
  // it.
  EXPECT_EQ(textAt(sheet, "A2"), "C2*2");
  EXPECT_EQ(textAt(sheet, "A3"), "C3*2");
  EXPECT_EQ(textAt(sheet, "A4"), "C4*2");
  EXPECT_EQ(at(sheet, "A4")->cachedValue(), number("8"));
}

TEST(WorksheetPartReading, FollowersKeepTextsOfTheirOwnWhereTheMastersCannotBeShared) {
  // A text that tokenizes but does not parse: its reason may name a moved reference.
  const Sheet sheet = readData(
      "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\">SUM(B1</f></c>"
      "<c r=\"B1\"><f t=\"shared\" si=\"1\">A1+1</f></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"1\"/></c><c r=\"B3\"><f t=\"shared\" "
      "si=\"1\"/></c></row>");
  // The unparsable master text is still moved one row for the follower, and the follower gets its
  // own unshared copy.
  EXPECT_EQ(textAt(sheet, "A2"), "SUM(B2");
  EXPECT_FALSE(at(sheet, "A2")->formula()->isShared());
  // B1's text moved to A3 reads one column to the left of column A.
  EXPECT_EQ(textAt(sheet, "A3"), "#REF!+1");
  EXPECT_FALSE(at(sheet, "A3")->formula()->isShared());
  // B3 sits in the master's column, so the moved reference stays valid and the cell remains
  // shared.
  EXPECT_EQ(textAt(sheet, "B3"), "A3+1");
  EXPECT_TRUE(at(sheet, "B3")->formula()->isShared());
}

TEST(WorksheetPartReading, EmptyCellsAreStoredOnlyWithAStyle) {
  // A1 has no style and C1's style cannot be read, so only B1 is stored.
  const Sheet sheet = readData("<row><c r=\"A1\"/><c r=\"B1\" s=\"4\"/><c r=\"C1\" s=\"x\"/></row>");
  EXPECT_EQ(sheet.cells.count(), 1);
  // The stored cell has no formula and style index 4.
  EXPECT_EQ(*at(sheet, "B1"), Cell(CellValue::empty(), std::nullopt, 4));
}

TEST(WorksheetPartReading, RowAndColumnFormats) {
  const Sheet sheet = read(
      "<cols><col min=\"5\" max=\"5\" hidden=\"true\" style=\"2\"/>"
      "<col min=\"2\" max=\"4\" width=\"12.5\"/><col min=\"x\" max=\"3\"/>"
      "<col min=\"1\" max=\"1\" width=\"inf\"/></cols>"
      "<sheetData><row r=\"1\" ht=\"20\"/><row r=\"2\" s=\"3\"/><row r=\"3\" s=\"3\" customFormat=\"1\" "
      "hidden=\"1\"/><row r=\"4\" ht=\"nan\"/></sheetData>");
  // Columns keep the order they were read in, with zero-based bounds. min="x" drops its column,
  // while an infinite width only drops the width.
  const std::vector<ColumnFormat> columns = {{4, 4, std::nullopt, true, 2},
                                             {1, 3, 12.5, false, std::nullopt},
                                             {0, 0, std::nullopt, false, std::nullopt}};
  EXPECT_EQ(*sheet.columns, columns);
  EXPECT_EQ(sheet.rowFormats.get(0), (RowFormat{20.0, false, std::nullopt}));
  // Row 2's style without customFormat gives no format.
  EXPECT_EQ(sheet.rowFormats.get(1), std::nullopt);
  EXPECT_EQ(sheet.rowFormats.get(2), (RowFormat{std::nullopt, true, 3}));
  // A height of nan is dropped, and with nothing else set the row has no format.
  EXPECT_EQ(sheet.rowFormats.get(3), std::nullopt);
}

TEST(WorksheetPartReading, GroupsOfRowsAndColumns) {
  const Sheet sheet = read(
      "<cols><col min=\"2\" max=\"3\" outlineLevel=\"1\"/><col min=\"4\" max=\"4\" collapsed=\"1\"/>"
      "<col min=\"5\" max=\"5\" outlineLevel=\"8\"/></cols>"
      "<sheetData><row r=\"2\" outlineLevel=\"2\" hidden=\"1\"/><row r=\"3\" collapsed=\"1\"/>"
      "<row r=\"4\" outlineLevel=\"0\"/><row r=\"5\" outlineLevel=\"-1\"/><row r=\"6\" outlineLevel=\"x\"/>"
      "</sheetData>");
  // Column 5's outlineLevel of 8 becomes level 0, yet the column stays listed.
  const std::vector<ColumnFormat> columns = {{1, 2, std::nullopt, false, std::nullopt, 1, false},
                                             {3, 3, std::nullopt, false, std::nullopt, 0, true},
                                             {4, 4, std::nullopt, false, std::nullopt, 0, false}};
  EXPECT_EQ(*sheet.columns, columns);
  // outlineLevel 2 with hidden gives the second row a level and the hidden flag.
  EXPECT_EQ(sheet.rowFormats.get(1), (RowFormat{std::nullopt, true, std::nullopt, 2, false}));
  EXPECT_EQ(sheet.rowFormats.get(2), (RowFormat{std::nullopt, false, std::nullopt, 0, true}));
  // A level outside 1...7 is no group: those rows say nothing.
  EXPECT_EQ(sheet.rowFormats.rowCount(), 2);
}

TEST(WorksheetPartReading, PanesMergesTabColourAndDefaultSizes) {
  struct Case {
    std::string_view pane;
    std::optional<FrozenPanes> expected;
  };
  const Case cases[] = {
      {"<pane xSplit=\"2\" ySplit=\"3\" state=\"split\"/>", std::nullopt},
      {"<pane ySplit=\"1\" state=\"frozen\"/>", FrozenPanes{1, 0}},
      {"<pane xSplit=\"2.9\" ySplit=\"abc\" state=\"frozenSplit\"/>", FrozenPanes{0, 2}},
      {"<pane state=\"frozen\"/>", FrozenPanes{0, 0}},
      {"<pane xSplit=\"1e400\" ySplit=\"1e300\" state=\"frozen\"/>", FrozenPanes{2147483647, 0}},
  };
  for (const Case& c : cases) {
    const Sheet sheet = read("<sheetViews><sheetView>" + std::string(c.pane) + "</sheetView></sheetViews>");
    EXPECT_EQ(sheet.frozen, c.expected) << c.pane;
  }
  const Sheet sheet = read(
      "<sheetPr><tabColor rgb=\"FF00FF00\"/></sheetPr>"
      "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"NaN\"/>"
      "<mergeCells><mergeCell ref=\"B2:A1\"/><mergeCell ref=\"bad\"/><mergeCell ref=\"C3\"/></mergeCells>");
  EXPECT_EQ(sheet.tabColor, "FF00FF00");
  EXPECT_EQ(sheet.defaultRowHeight, 15.0);
  // NaN is not kept as a default width.
  EXPECT_EQ(sheet.defaultColumnWidth, std::nullopt);
  // B2:A1 is normalised to A1:B2, "bad" is dropped and a single-cell range stays.
  EXPECT_EQ(*sheet.merges, (std::vector<CellRange>{*CellRange::fromA1("A1:B2"), *CellRange::fromA1("C3")}));
  // The last tabColor wins, and a theme colour is not held, so no colour remains.
  EXPECT_EQ(read("<sheetPr><tabColor rgb=\"FF0000FF\"/><tabColor theme=\"3\"/></sheetPr>").tabColor,
            std::nullopt);
}

// Inline strings that repeat within one part share one text.
TEST(WorksheetPartReading, RepeatedInlineStringsShareOneText) {
  const Sheet sheet = readData(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>open</t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><r><t>op</t></r><r><t>en</t></r></is></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>shut</t></is></c></row>");
  const std::string* first = at(sheet, "A1")->value.asText();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "open");
  // Pointer equality shows that runs joined into "open" reuse the first cell's string.
  EXPECT_EQ(sheet.cells.find(0, 1)->value.asText(), first);
  EXPECT_EQ(*sheet.cells.find(0, 2)->value.asText(), "shut");
}

// Texts saved as formula results (t="str") that repeat within one part share
// one text too, with the inline strings, and stay the formulas' saved results.
TEST(WorksheetPartReading, RepeatedFormulaTextsShareOneText) {
  const Sheet sheet = readData(
      "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>B1</f><v>open</v></c>"
      "<c r=\"B1\" t=\"str\"><f>C1</f><v>open</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>open</t></is></c>"
      "<c r=\"D1\" t=\"str\"><f>E1</f><v>o_x0070_en</v></c></row>");
  const std::string* first = at(sheet, "A1")->value.asText();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "open");
  for (const char* a1 : {"B1", "C1", "D1"}) {
    const Cell* cell = sheet.cells.find(*CellAddress::fromA1(a1));
    // D1's escaped value must read as "open" to share the pointer.
    EXPECT_EQ(cell->value.asText(), first) << a1;
  }
  // Sharing the text does not stop it from being the formula's saved result.
  EXPECT_EQ(at(sheet, "B1")->cachedValue(), CellValue::text("open"));
}

// The sheet's panes are those of the first view of sheetViews: a second
// window's or a custom view's frozen pane is not the sheet's.
TEST(WorksheetPartReading, PanesOnlyFromTheFirstSheetView) {
  const std::string frozen = "<pane ySplit=\"4\" state=\"frozen\"/>";
  const std::string custom =
      "<customSheetViews><customSheetView guid=\"{1}\">" + frozen + "</customSheetView></customSheetViews>";
  // The first view has no pane, so the second view's frozen pane is ignored.
  EXPECT_EQ(read("<sheetViews><sheetView/><sheetView>" + frozen + "</sheetView></sheetViews>").frozen,
            std::nullopt);
  EXPECT_EQ(read("<sheetViews><sheetView/></sheetViews><sheetData/>" + custom).frozen, std::nullopt);
  // The first view's pane wins over the custom view that follows it.
  EXPECT_EQ(read("<sheetViews><sheetView><pane xSplit=\"1\" state=\"frozen\"/></sheetView></sheetViews>"
                 "<sheetData/>" +
                 custom)
                .frozen,
            (FrozenPanes{0, 1}));
}

// Finite but absurd sizes are kept within what a sheet can show (255
// characters, 409 points), so no column or row position becomes infinite.
TEST(WorksheetPartReading, SizesAreClampedToTheLargestASheetShows) {
  const Sheet sheet = read(
      "<sheetFormatPr defaultRowHeight=\"1e308\" defaultColWidth=\"1e308\"/>"
      "<cols><col min=\"1\" max=\"1\" width=\"1e300\"/><col min=\"2\" max=\"2\" width=\"-3\"/>"
      "<col min=\"3\" max=\"3\" width=\"255\"/></cols>"
      "<sheetData><row r=\"1\" ht=\"1e308\"/><row r=\"2\" ht=\"-1e308\"/><row r=\"3\" "
      "ht=\"408.5\"/></sheetData>");
  // 1e308 is held at 409 points and 255 characters.
  EXPECT_EQ(sheet.defaultRowHeight, 409.0);
  EXPECT_EQ(sheet.defaultColumnWidth, 255.0);
  ASSERT_EQ(sheet.columns->size(), 3u);
  EXPECT_EQ((*sheet.columns)[0].width, 255.0);
  // Negative sizes become 0.
  EXPECT_EQ((*sheet.columns)[1].width, 0.0);
  EXPECT_EQ((*sheet.columns)[2].width, 255.0);
  EXPECT_EQ(sheet.rowFormats.get(0)->height, 409.0);
  EXPECT_EQ(sheet.rowFormats.get(1)->height, 0.0);
  // A height just under the limit is kept as read.
  EXPECT_EQ(sheet.rowFormats.get(2)->height, 408.5);
}

}  // namespace
}  // namespace tavlo::WorksheetPartTests
