// Random formulas over random sheets, then a random insertion or deletion of
// rows or columns. Every reference must afterwards point at the cells it
// pointed at before, or be "#REF!" exactly when all of them were deleted; all
// other bytes of every formula stay as they were. The expected positions come
// from moving a list of line numbers, not from LineShift.

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "core/editing/FormulaRewriter.h"
#include "core/editing/StructureEdit.h"
#include "core/formula/FormulaToken.h"
#include "core/model/Workbook.h"
#include "platform/Text.h"

namespace tavlo::StructureEditRandomTests {
namespace {

// Sheet names with a spelling of each that a formula may use for it: other
// letter case, full folding (ß, SS), decomposed accents, doubled apostrophes.
struct NameSpellings {
  // The name the sheet is created with in makeTrial; reference() finds an entry by comparing this
  // exact string with the picked name.
  std::string name;
  std::vector<std::string> spellings;
};

// Built once, on the first call, as a function-local static. makeTrial copies and shuffles it to
// choose sheet names, and reference() looks entries up in it by name to get their spellings.
const std::vector<NameSpellings>& namePool() {
  static const std::vector<NameSpellings> pool = {
      {"Data", {"Data", "DATA", "data"}},
      {"Data2", {"Data2", "dAta2"}},
      {"Sales Q1", {"Sales Q1", "SALES q1"}},
      {"Maße", {"Maße", "MASSE", "masse"}},
      {"It's", {"It's", "IT'S"}},
      {"数据", {"数据"}},
      {"Caf\xC3\xA9", {"Caf\xC3\xA9", "CAFE\xCC\x81", "caf\xC3\x89"}},
      {"Sheet1", {"Sheet1", "SHEET1"}},
  };
  return pool;
}

// One Mersenne Twister, seeded per trial, drives every choice of workbook content and edit, so a
// given seed always rebuilds the same trial and a failing seed can be replayed.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  // Both bounds are inclusive. A fresh distribution is built on each call, but all calls draw from
  // the same engine.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  // chance(100) is always true and chance(0) is never true.
  bool chance(int percent) { return uniform(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    // The vector must not be empty, because the upper bound passed to uniform is size minus one.
    return items[static_cast<std::size_t>(uniform(0, static_cast<int>(items.size()) - 1))];
  }

  // A line near the start, near the end of the axis, or anywhere.
  int line(int limit) {
    switch (uniform(0, 3)) {
      case 0:
      case 1:
        return uniform(0, 40);
      case 2:
        return uniform(limit - 8, limit - 1);
      default:
        return uniform(0, limit - 1);
    }
  }

  // Row and column are zero-based and either may be absent, which gives the endpoints of
  // whole-column or whole-row ranges. The row is written one-based, so row 4 becomes "5", and each
  // part may get a '$'.
  std::string point(std::optional<int> row, std::optional<int> column) {
    std::string out;
    if (column) {
      if (chance(30)) out += '$';
      std::string letters = CellAddress::columnName(*column);
      // Lowercase column letters check that reading and rewriting accept either case.
      if (chance(20)) letters = Text::lowercased(letters);
      out += letters;
    }
    if (row) {
      if (chance(30)) out += '$';
      out += std::to_string(*row + 1);
    }
    return out;
  }

  std::string reference(const std::vector<std::string>& sheetNames) {
    std::string out;
    // About 60% of references name a sheet. The rest are unqualified and, in checkFormula, count
    // as targeting the edited sheet only when the formula lives on that sheet.
    if (chance(60)) {
      const std::string& name = pick(sheetNames);
      const NameSpellings* entry = nullptr;
      for (const auto& candidate : namePool()) {
        if (candidate.name == name) entry = &candidate;
      }
      // A randomly chosen spelling, not the stored name, so the rewriter must match the sheet
      // across case, folding and accent forms.
      const std::string& spelling = pick(entry->spellings);
      std::string written = FormulaRewriter::quotedSheetName(spelling);
      if (written.front() != '\'' && chance(20)) written = "'" + written + "'";  // needless quotes
      out += written + "!";
    }
    // Of the six outcomes, two give single cells, two cell ranges, one a whole-column range and
    // one a whole-row range. Each endpoint is drawn on its own, so a range's start may lie after
    // its end.
    switch (uniform(0, 5)) {
      case 0:
      case 1:
        return out + point(line(CellAddress::maxRows), line(CellAddress::maxColumns));
      case 2:
      case 3:
        return out + point(line(CellAddress::maxRows), line(CellAddress::maxColumns)) + ":" +
               point(line(CellAddress::maxRows), line(CellAddress::maxColumns));
      case 4:
        return out + point(std::nullopt, line(CellAddress::maxColumns)) + ":" +
               point(std::nullopt, line(CellAddress::maxColumns));
      default:
        return out + point(line(CellAddress::maxRows), std::nullopt) + ":" +
               point(line(CellAddress::maxRows), std::nullopt);
    }
  }

  std::string formula(const std::vector<std::string>& sheetNames) {
    // The string-literal join holds text shaped like a reference, which must come through
    // unchanged because it is not a reference token. ")+(" splits the formula into separately
    // parenthesised groups.
    static const std::vector<std::string> joins = {"+", " - ", "*", ",", " & \"Data!A1\" & ", "  ", ")+("};
    // The opening is always matched by the closing " )", so ")+(" joins still leave the
    // parentheses balanced.
    std::string out = chance(40) ? "SUM( " : "(";
    const int parts = uniform(1, 4);
    for (int i = 0; i < parts; ++i) {
      if (i > 0) out += pick(joins);
      out += reference(sheetNames);
    }
    return out + " )";
  }

 private:
  std::mt19937 random_;
};

// Where each line of the axis goes, found by moving a list of line numbers.
std::vector<int> newPositions(const LineShift& shift) {
  // Starts from the identity list 0, 1, ..., limit - 1 for the shifted axis.
  const int limit = tavlo::limit(shift.axis());
  std::vector<int> lines(static_cast<std::size_t>(limit));
  std::iota(lines.begin(), lines.end(), 0);
  if (shift.kind() == LineShift::Kind::insert) {
    lines.insert(lines.begin() + shift.start(), static_cast<std::size_t>(shift.count()), -1);
    lines.resize(static_cast<std::size_t>(limit));
  } else {
    // Removed lines disappear and the lines after them slide up by count.
    lines.erase(lines.begin() + shift.start(), lines.begin() + shift.start() + shift.count());
  }
  // Inverts the list: positions[old line] holds its new index, or -1 when the line was removed or
  // pushed off.
  std::vector<int> positions(static_cast<std::size_t>(limit), -1);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (lines[at] >= 0) positions[static_cast<std::size_t>(lines[at])] = static_cast<int>(at);
  }
  return positions;
}

// Holds references only, so the shift, positions and name must outlive it; the test keeps them as
// locals around each trial.
struct Expectation {
  const LineShift& shift;
  const std::vector<int>& positions;
  const std::string& editedName;
};

// Returns a reference into the point so the caller can rewrite the coordinate on the shifted axis
// in place. An empty optional means the point has no coordinate on that axis, such as a whole
// column under a row shift.
std::optional<int>& component(ReferencePoint& point, SheetAxis axis) {
  return axis == SheetAxis::rows ? point.row : point.column;
}

// The reference after the edit, or none when every cell it covered is gone.
std::optional<ReferenceToken> expectedReference(ReferenceToken reference, const Expectation& e) {
  // The token is taken by value, so rewriting p and q in place builds the expected token.
  std::optional<int>& p = component(reference.start, e.shift.axis());
  // A start point without a coordinate on the shifted axis, such as A:A under a row shift, never
  // moves.
  if (!p) return reference;
  // A single cell either follows its line or breaks completely.
  if (!reference.end) {
    const int moved = e.positions[static_cast<std::size_t>(*p)];
    if (moved < 0) return std::nullopt;
    p = moved;
    return reference;
  }
  std::optional<int>& q = component(*reference.end, e.shift.axis());
  // A range whose end has no coordinate on the axis is returned unchanged.
  if (!q) return reference;
  // The next two loops narrow [lo, hi] to the first and last surviving lines, so a range breaks
  // only when every line it covered is gone. Example: rows 2 to 5 with rows 2 and 3 deleted narrow
  // to 4 to 5.
  int lo = std::min(*p, *q), hi = std::max(*p, *q);
  while (lo <= hi && e.positions[static_cast<std::size_t>(lo)] < 0) ++lo;
  while (hi >= lo && e.positions[static_cast<std::size_t>(hi)] < 0) --hi;
  if (lo > hi) return std::nullopt;
  // first and last keep the unnarrowed bounds, because the insertion test below must use the range
  // as written.
  const int first = std::min(*p, *q), last = std::max(*p, *q);
  int lower = e.positions[static_cast<std::size_t>(lo)];
  int upper = e.positions[static_cast<std::size_t>(hi)];
  // A range that the insertion point falls inside also covers the new lines.
  if (e.shift.kind() == LineShift::Kind::insert && first < e.shift.start() && e.shift.start() <= last) {
    upper = std::max(upper, std::min(e.shift.start() + e.shift.count(), limit(e.shift.axis())) - 1);
  }
  // Keeps the written orientation, so a range written as B9:B2 stays reversed after the edit.
  const bool startIsLower = *p <= *q;
  (startIsLower ? p : q) = lower;
  (startIsLower ? q : p) = upper;
  return reference;
}

std::string_view tokenText(std::string_view text, const FormulaToken& token) {
  // The token's range is half-open, [begin, end), in bytes of the source.
  return text.substr(token.range.begin, token.range.end - token.range.begin);
}

// Checks one formula before and after the edit.
void checkFormula(const std::string& before, const std::string& after, bool local, const Expectation& e,
                  const std::string& where) {
  SCOPED_TRACE(where + ": " + before + "  ->  " + after);
  // The tokens are paired by index, so both texts must tokenize to the same number of tokens; a
  // reference rewritten to "#REF!" must still come out as exactly one token.
  auto old = FormulaToken::tokenize(before);
  ASSERT_TRUE(old.hasValue());
  auto now = FormulaToken::tokenize(after);
  ASSERT_TRUE(now.hasValue());
  ASSERT_EQ(old->size(), now->size());
  // Byte offsets just past the last token seen in each text; they delimit the gaps compared in the
  // next step.
  std::size_t oldCopied = 0, newCopied = 0;
  for (std::size_t i = 0; i < old->size(); ++i) {
    const FormulaToken& o = (*old)[i];
    const FormulaToken& n = (*now)[i];
    // The bytes between tokens stay as they were.
    EXPECT_EQ(before.substr(oldCopied, o.range.begin - oldCopied),
              after.substr(newCopied, n.range.begin - newCopied));
    oldCopied = o.range.end;
    newCopied = n.range.end;
    // Only two kinds of reference should change: those naming the edited sheet, compared
    // case-insensitively, and unqualified ones when the formula sits on the edited sheet. Every
    // other token must match byte for byte.
    const bool targets =
        o.kind == FormulaToken::Kind::reference &&
        (o.reference().sheet ? Text::equalsCaseInsensitive(*o.reference().sheet, e.editedName) : local);
    if (!targets) {
      EXPECT_EQ(tokenText(before, o), tokenText(after, n));
      continue;
    }
    const std::string_view oldText = tokenText(before, o);
    // Everything up to and including the last '!' is the sheet part, quotes and spelling included,
    // and must survive verbatim. It is empty for unqualified references.
    const std::string prefix(
        oldText.substr(0, oldText.rfind('!') == std::string_view::npos ? 0 : oldText.rfind('!') + 1));
    const auto expected = expectedReference(o.reference(), e);
    if (!expected) {
      // A fully deleted reference keeps its sheet part, so "Data!A2" becomes "Data!#REF!".
      EXPECT_EQ(tokenText(after, n), prefix + "#REF!");
      continue;
    }
    ASSERT_EQ(n.kind, FormulaToken::Kind::reference) << tokenText(after, n);
    EXPECT_EQ(n.reference().start, expected->start);
    EXPECT_EQ(n.reference().end, expected->end);
    EXPECT_TRUE(tokenText(after, n).starts_with(prefix));
  }
  // The bytes after the last token must match too.
  EXPECT_EQ(before.substr(oldCopied), after.substr(newCopied));
}

struct Trial {
  // The workbook before the edit; the test copies it and then applies shift to the sheet at index
  // edited.
  Workbook workbook;
  LineShift shift;
  std::size_t edited;
};

Trial makeTrial(Generator& g) {
  // Shuffled with a seed drawn from g, so each trial gets a reproducible choice and order of
  // distinct sheet names.
  std::vector<NameSpellings> pool = namePool();
  std::shuffle(pool.begin(), pool.end(), std::mt19937(static_cast<std::uint32_t>(g.uniform(0, 1 << 30))));
  const int sheetCount = g.uniform(1, 4);
  std::vector<std::string> names;
  std::vector<Sheet> sheets;
  for (int i = 0; i < sheetCount; ++i) {
    names.push_back(pool[static_cast<std::size_t>(i)].name);
    // Sheet ids run from 1 in creation order.
    sheets.emplace_back(i + 1, names.back());
  }
  for (Sheet& sheet : sheets) {
    const int cells = g.uniform(0, 25);
    for (int i = 0; i < cells; ++i) {
      // Cells fill rows 0 to 30 and columns 0 to 12, so edits that start within the first 35 lines
      // often reach them. A repeated address overwrites the earlier cell.
      const CellAddress address(g.uniform(0, 30), g.uniform(0, 12));
      if (g.chance(70)) {
        sheet.cells.set(address, Cell(CellValue::empty(), CellFormula(g.formula(names))));
      } else {
        // The number is derived from the address, so a value compare after the move also shows
        // which cell arrived.
        sheet.cells.set(address, Cell(CellValue::number(Decimal(address.row * 100 + address.column))));
      }
    }
  }
  std::vector<DefinedName> definedNames;
  for (int i = 0, count = g.uniform(0, 3); i < count; ++i) {
    // Defined-name formulas are later checked with local set to false: their unqualified
    // references belong to no sheet and must not move.
    definedNames.push_back({"Name" + std::to_string(i), g.formula(names), std::nullopt, {}});
  }
  Workbook workbook(std::move(sheets), StyleTable{}, DateSystem::from1900, std::move(definedNames),
                    Workbook::defaultThemeColors());
  const SheetAxis axis = g.chance(50) ? SheetAxis::rows : SheetAxis::columns;
  const int limit = tavlo::limit(axis);
  // 80% of edits start within the first 36 lines, where the cells and many references lie.
  const int start = g.chance(80) ? g.uniform(0, 35) : g.uniform(0, limit - 1);
  // Mostly one to six lines. Otherwise up to limit - 40, which can push content off the sheet or
  // delete most of the axis.
  const int count = g.chance(85) ? g.uniform(1, 6) : g.uniform(1, limit - 40);
  const LineShift shift = g.chance(50)
                              ? LineShift::insert(count, start, axis)
                              : LineShift::remove({start, std::min(start + count - 1, limit - 1)}, axis);
  return {std::move(workbook), shift, static_cast<std::size_t>(g.uniform(0, sheetCount - 1))};
}

TEST(StructureEditRandom, ReferencesKeepPointingAtTheirCells) {
  int applied = 0;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator g(seed);
    Trial trial = makeTrial(g);
    // This copy serves both for comparing afterwards and for proving that a refused edit left the
    // workbook untouched.
    const Workbook before = trial.workbook;
    try {
      trial.workbook.shiftLines(trial.shift, trial.edited);
    } catch (const StructureEditError& error) {
      // Only an insertion that reaches the cells may be refused here.
      EXPECT_EQ(error, StructureEditError::wouldPushContentOffSheet());
      EXPECT_EQ(trial.shift.kind(), LineShift::Kind::insert);
      EXPECT_EQ(trial.workbook, before);
      continue;
    }
    // Counts trials whose edit went through; the final check needs more than 100 of the 150, so
    // refusals cannot hide most of the coverage.
    ++applied;
    const std::vector<int> positions = newPositions(trial.shift);
    const std::string& editedName = before.sheet(trial.edited).name;
    const Expectation e{trial.shift, positions, editedName};
    for (std::size_t s = 0; s < before.sheetCount(); ++s) {
      const Sheet& old = before.sheet(s);
      const Sheet& now = trial.workbook.sheet(s);
      std::int64_t kept = 0;
      // On the edited sheet each old cell moves to its mapped line or vanishes. On other sheets it
      // keeps its address, but its formula is still checked, since references naming the edited
      // sheet must follow.
      old.cells.forEach([&](CellAddress address, const Cell& cell) {
        CellAddress target = address;
        if (s == trial.edited) {
          const int moved = positions[static_cast<std::size_t>(index(trial.shift.axis(), address))];
          if (moved < 0) return;
          target = moving(trial.shift.axis(), address, moved);
        }
        ++kept;
        const Cell* after = now.cells.find(target);
        ASSERT_NE(after, nullptr) << old.name << "!" << address.a1() << " lost";
        EXPECT_EQ(after->value, cell.value);
        ASSERT_EQ(after->hasFormula(), cell.hasFormula());
        if (cell.hasFormula()) {
          checkFormula(cell.formula()->source, after->formula()->source, s == trial.edited, e,
                       old.name + "!" + address.a1());
        }
      });
      // Matching the count of surviving cells proves that no extra cells appeared.
      EXPECT_EQ(now.cells.count(), kept) << old.name;
    }
    for (std::size_t i = 0; i < before.definedNames->size(); ++i) {
      checkFormula((*before.definedNames)[i].formula, (*trial.workbook.definedNames)[i].formula, false, e,
                   (*before.definedNames)[i].name);
    }
  }
  EXPECT_GT(applied, 100);
}

}  // namespace
}  // namespace tavlo::StructureEditRandomTests
