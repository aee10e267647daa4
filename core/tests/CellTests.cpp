/*
 * Tests the cell model: CellError codes and how they are read back, CellValue equality, hashing,
 * accessors and copies, FormulaStatus and CellFormula equality, and Cell's style index, blankness
 * and formula edits. Text in values and in other-kind errors compares in a normalized form, so a
 * precomposed é and e plus a combining accent are equal and hash alike, while letter case still
 * counts. Decimals compare by value, so 1.5 equals 1.50.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "core/model/Cell.h"

namespace tavlo::CellTests {
namespace {

// Precondition: the text must parse, since the optional is dereferenced unchecked.
Decimal dec(const char* text) {
  return *Decimal::fromString(text);
}

const std::string eAcute = "\xC3\xA9";       // U+00E9
const std::string eCombining = "e\xCC\x81";  // e + U+0301

// For every kind, code() and description() return the same text.
TEST(CellError, CodesAndDescriptions) {
  struct Case {
    CellError error;
    const char* code;
  } cases[] = {
      {CellError::null(), "#NULL!"},
      {CellError::div0(), "#DIV/0!"},
      {CellError::value(), "#VALUE!"},
      {CellError::ref(), "#REF!"},
      {CellError::name(), "#NAME?"},
      {CellError::num(), "#NUM!"},
      {CellError::na(), "#N/A"},
      {CellError::circular(), "#CIRC!"},
      {CellError::other("#weird"), "#weird"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.description(), c.code);
  }
}

// Known codes match regardless of case; "#CIRC!", unknown codes and codes with a leading space
// become other-kind errors that keep the text exactly as given.
TEST(CellError, FromCode) {
  struct Case {
    const char* text;
    CellError error;
  } cases[] = {
      {"#NULL!", CellError::null()},
      {"#div/0!", CellError::div0()},
      {"#Value!", CellError::value()},
      {"#ref!", CellError::ref()},
      {"#name?", CellError::name()},
      {"#num!", CellError::num()},
      {"#n/a", CellError::na()},
      {"#N/A", CellError::na()},
      {"#CIRC!", CellError::other("#CIRC!")},  // only recalculation makes circular
      {"#circ!", CellError::other("#circ!")},  // kept as given, not upper-cased
      {"#GETTING_DATA", CellError::other("#GETTING_DATA")},
      {" #N/A", CellError::other(" #N/A")},
      {"", CellError::other("")},
  };
  for (const auto& c : cases) {
    const CellError error = CellError::fromCode(c.text);
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(error.kind(), c.error.kind()) << c.text;
  }
  // An other-kind error describes itself with the text it was read from.
  EXPECT_EQ(CellError::fromCode("#circ!").description(), "#circ!");
}

// Kind takes part in equality, so circular() and other("#CIRC!") differ despite printing the same
// code.
TEST(CellError, Equality) {
  EXPECT_NE(CellError::circular(), CellError::other("#CIRC!"));
  // Other-kind codes compare case by case, yet treat normalization forms of one letter as equal.
  EXPECT_NE(CellError::other("#A"), CellError::other("#a"));
  EXPECT_EQ(CellError::other("#" + eAcute), CellError::other("#" + eCombining));
  EXPECT_EQ(std::hash<CellError>{}(CellError::other("#" + eAcute)),
            std::hash<CellError>{}(CellError::other("#" + eCombining)));
  EXPECT_NE(CellError::na(), CellError::num());
  // Building from a Kind gives the same error as the named factory.
  EXPECT_EQ(CellError(CellError::Kind::ref), CellError::ref());
}

// A CellError can be thrown and caught by const reference like any exception type.
TEST(CellError, CanBeThrown) {
  try {
    throw CellError::div0();
  } catch (const CellError& error) {
    EXPECT_EQ(error, CellError::div0());
  }
}

TEST(CellValue, EqualityAndHashing) {
  // Each group holds equal values; values of different groups differ.
  const std::vector<std::vector<CellValue>> groups = {
      {CellValue(), CellValue::empty()},
      {CellValue::number(dec("1.5")), CellValue::number(dec("1.50"))},
      {CellValue::number(1)},
      {CellValue::text("1")},
      {CellValue::text("")},
      {CellValue::text("caf" + eAcute), CellValue::text("caf" + eCombining)},
      {CellValue::text("Caf" + eAcute)},
      {CellValue::boolean(true)},
      {CellValue::boolean(false)},
      {CellValue::error(CellError::na()), CellValue::error(CellError::fromCode("#n/a"))},
      {CellValue::error(CellError::other("#N/A!"))},
      {CellValue::number(0)},
  };
  // Every pair inside a group must be equal with equal hashes, and every member must differ from
  // the first member of each other group.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const auto& a : groups[g]) {
      for (const auto& b : groups[g]) {
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.hash(), b.hash());
      }
      for (std::size_t h = 0; h < groups.size(); ++h) {
        if (h != g) {
          EXPECT_NE(a, groups[h].front());
        }
      }
    }
  }
  // The set ends with one entry per group, so equal values merge and unequal ones stay apart.
  std::unordered_set<CellValue> set;
  for (const auto& group : groups) set.insert(group.begin(), group.end());
  EXPECT_EQ(set.size(), groups.size());
}

TEST(CellValue, Accessors) {
  EXPECT_TRUE(CellValue().isEmpty());
  // An empty text is a text value, not an empty cell value.
  EXPECT_FALSE(CellValue::text("").isEmpty());
  EXPECT_EQ(CellValue::text("").kind(), CellValue::Kind::text);
  EXPECT_EQ(CellValue::number(dec("2.5")).number(), dec("2.5"));
  // number() returns a value only for the number kind; a boolean or numeric text gives none.
  EXPECT_EQ(CellValue::boolean(true).number(), std::nullopt);
  EXPECT_EQ(CellValue::text("12").number(), std::nullopt);
  EXPECT_EQ(*CellValue::text("abc").asText(), "abc");
  EXPECT_EQ(CellValue::number(1).asText(), nullptr);
  EXPECT_EQ(*CellValue::boolean(false).asBoolean(), false);
  EXPECT_EQ(*CellValue::error(CellError::ref()).asError(), CellError::ref());

  // Copies share the characters of a text.
  const CellValue original = CellValue::text(std::string(100, 'x'));
  const CellValue copy = original;
  // Equal pointers from asText show that both values read the same characters.
  EXPECT_EQ(copy.asText(), original.asText());
}

// One value of every kind, texts and errors with shared payloads.
std::vector<CellValue> valuesOfEveryKind() {
  return {CellValue(),
          CellValue::number(dec("-12345678901234567890.123456789012345678")),
          CellValue::number(dec("1e-437")),
          CellValue::text(std::string(100, 'x')),
          CellValue::text(""),
          CellValue::boolean(true),
          CellValue::error(CellError::div0()),
          CellValue::error(CellError::other("#CUSTOM!"))};
}

// Tries every pair of kinds for copy assignment, move assignment and move construction, since each
// can replace one kind of payload with another.
TEST(CellValue, CopiesMovesAndAssignmentsAcrossKinds) {
  const std::vector<CellValue> values = valuesOfEveryKind();
  for (const auto& a : values) {
    for (const auto& b : values) {
      CellValue target = b;
      target = a;
      EXPECT_EQ(target, a);
      CellValue source = a;
      CellValue moved = b;
      moved = std::move(source);
      EXPECT_EQ(moved, a);
      CellValue constructed(std::move(moved));
      EXPECT_EQ(constructed, a);
      EXPECT_EQ(constructed.hash(), a.hash());
    }
    CellValue self = a;
    // Assigning a value to itself must leave it unchanged for every kind.
    self = *&self;
    EXPECT_EQ(self, a);
  }
}

TEST(Cell, ValueChangesKeepStyleAndFormula) {
  // The style index shares the value's last 8 bytes: no change of value may touch it.
  for (const auto& before : valuesOfEveryKind()) {
    for (const auto& after : valuesOfEveryKind()) {
      // A style index with bits set across its width shows any overwrite by a value change.
      Cell cell(before, CellFormula("A1"), 0x7ABCDEF1);
      cell.value = after;
      EXPECT_EQ(cell.styleIndex, 0x7ABCDEF1);
      CellValue moved = before;
      cell.value = std::move(moved);
      EXPECT_EQ(cell.styleIndex, 0x7ABCDEF1);
      EXPECT_EQ(cell.value, before);
      CellValue other = after;
      // A swap goes through moves on both sides, which must spare the style index too.
      std::swap(cell.value, other);
      EXPECT_EQ(cell.styleIndex, 0x7ABCDEF1);
      EXPECT_EQ(cell.value, after);
      EXPECT_EQ(other, before);
      EXPECT_EQ(cell.formula()->source, "A1");
    }
  }
}

// A default-constructed status is pending; notRecalculated statuses compare by their reason text.
TEST(FormulaStatus, Equality) {
  EXPECT_EQ(FormulaStatus(), FormulaStatus::pending());
  EXPECT_NE(FormulaStatus::pending(), FormulaStatus::calculated());
  EXPECT_EQ(FormulaStatus::notRecalculated("array formula"), FormulaStatus::notRecalculated("array formula"));
  EXPECT_NE(FormulaStatus::notRecalculated("array formula"), FormulaStatus::notRecalculated("unsupported"));
  // Even an empty reason keeps notRecalculated apart from calculated.
  EXPECT_NE(FormulaStatus::notRecalculated(""), FormulaStatus::calculated());
}

// Changing any one field of base breaks equality, including a cached empty value against no cached
// value.
TEST(CellFormula, Equality) {
  const CellFormula base{"SUM(A1:A3)", std::nullopt, std::nullopt, FormulaStatus::pending()};
  struct Case {
    const char* what;
    CellFormula changed;
  } cases[] = {
      {"source", CellFormula("SUM(A1:A4)", std::nullopt, std::nullopt, FormulaStatus::pending())},
      {"cached empty vs none",
       CellFormula("SUM(A1:A3)", CellValue(), std::nullopt, FormulaStatus::pending())},
      {"array range",
       CellFormula("SUM(A1:A3)", std::nullopt, CellRange(CellAddress(0, 0)), FormulaStatus::pending())},
      {"status", CellFormula("SUM(A1:A3)", std::nullopt, std::nullopt, FormulaStatus::calculated())},
  };
  for (const auto& c : cases) EXPECT_NE(base, c.changed) << c.what;

  const CellFormula cached{"A1", CellValue::number(dec("1.50")), CellRange({0, 0}, {1, 1}),
                           FormulaStatus::notRecalculated("x")};
  // Equal to the one above despite 1.5 against 1.50 and range corners given in the other order.
  const CellFormula same{"A1", CellValue::number(dec("1.5")), CellRange({1, 1}, {0, 0}),
                         FormulaStatus::notRecalculated("x")};
  EXPECT_EQ(cached, same);
  EXPECT_EQ(cached.hash(), same.hash());
}

// The style index and the presence of a formula, even one with an empty source, take part in cell
// equality.
TEST(Cell, EqualityAndBlankness) {
  const Cell plain(CellValue::number(1));
  EXPECT_EQ(plain, Cell(CellValue::number(1), std::nullopt, 0));
  EXPECT_NE(plain, Cell(CellValue::number(1), std::nullopt, 1));  // style index alone
  EXPECT_NE(plain, Cell(CellValue::number(1), CellFormula()));    // no formula vs empty source
  EXPECT_NE(Cell(CellValue(), CellFormula("A1")), Cell(CellValue(), CellFormula("A2")));
  EXPECT_EQ(Cell(CellValue(), CellFormula("A1")), Cell(CellValue(), CellFormula("A1")));
  EXPECT_EQ(Cell(CellValue(), CellFormula("A1")).hash(), Cell(CellValue(), CellFormula("A1")).hash());

  // A default cell is blank; an empty text, an empty formula or a non-zero style index each makes
  // a cell not blank.
  EXPECT_TRUE(Cell().isBlank());
  EXPECT_FALSE(Cell(CellValue::text("")).isBlank());
  EXPECT_FALSE(Cell(CellValue(), CellFormula()).isBlank());
  EXPECT_FALSE(Cell(CellValue(), std::nullopt, 3).isBlank());
}

TEST(Cell, FormulaEdits) {
  Cell cell(CellValue(), CellFormula("1+1"));
  const Cell copy = cell;
  EXPECT_EQ(cell.formula(), copy.formula());  // shared, not copied

  // Changing the status gives the cell its own formula while the copy keeps the shared one.
  cell.setFormulaStatus(FormulaStatus::calculated());
  // Setting the value leaves the formula's status and source as they were.
  cell.value = CellValue::number(2);
  EXPECT_EQ(cell.formula()->status, FormulaStatus::calculated());
  EXPECT_EQ(cell.formula()->source, "1+1");
  EXPECT_EQ(copy.formula()->status, FormulaStatus::pending());  // the copy is independent
  EXPECT_NE(cell, copy);

  const CellFormula* before = cell.formula();
  cell.setFormulaStatus(FormulaStatus::calculated());  // no change keeps the sharing
  EXPECT_EQ(cell.formula(), before);

  cell.setFormula(std::nullopt);
  EXPECT_FALSE(cell.hasFormula());
  cell.setFormulaStatus(FormulaStatus::pending());  // no formula: nothing to change
  EXPECT_FALSE(cell.hasFormula());
}

}  // namespace
}  // namespace tavlo::CellTests
