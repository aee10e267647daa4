#include <gtest/gtest.h>

#include "core/editing/FormulaRewriter.h"
#include "core/editing/SheetNameSearch.h"

namespace tavlo::SheetNameSearchTests {
namespace {

// Wherever a reference names the sheet (the rewriter changes the text), the
// search must let the formula through: otherwise the edit would silently skip it.
TEST(SheetNameSearch, NeverStricterThanTheSheetNameMatch) {
  struct Case {
    std::string sheet;
    std::string formula;
  };
  const std::vector<Case> cases = {
      {"Data", "data!A1"},
      {"Data", "'DATA'!A1"},
      {"Maße", "MASSE!A1"},  // full folding: ß is ss
      {"MASSE", "'maße'!A1"},
      {"\xE2\x84\xAA"
       "2",
       "k2x!A1+'k2'!B1"},                    // Kelvin sign folds to k
      {"Caf\xC3\xA9", "'CAFE\xCC\x81'!A1"},  // precomposed name, decomposed text
      {"Cafe\xCC\x81", "'caf\xC3\xA9'!A1"},  // and the other way round
      {"It's", "'IT''S'!A1"},                // the quoted form doubles apostrophes
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
       "'\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91'!A1"},  // Σοφία, ΣΟΦΊΑ
  };
  const LineShift shift = LineShift::insert(1, 0, SheetAxis::rows);
  for (const Case& c : cases) {
    ASSERT_NE(FormulaRewriter::shiftLines(c.formula, c.sheet, false, shift), c.formula) << c.formula;
    EXPECT_TRUE(SheetNameSearch(c.sheet).mayMention(c.formula)) << c.sheet << " in " << c.formula;
  }
}

TEST(SheetNameSearch, SkipsFormulasWithoutTheName) {
  EXPECT_FALSE(SheetNameSearch("Data").mayMention("Other!A1+A1"));
  EXPECT_FALSE(SheetNameSearch("Maße").mayMention("SUM(A1:B2)"));
  EXPECT_FALSE(SheetNameSearch("数据").mayMention("'数字'!A1"));
  EXPECT_TRUE(SheetNameSearch("Data").mayMention("\"data\"&A1"));  // a mere mention is enough
}

}  // namespace
}  // namespace tavlo::SheetNameSearchTests
