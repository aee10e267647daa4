#include <gtest/gtest.h>

#include "TavloFiles/SheetReferenceSearch.h"

namespace tavlo::SheetReferenceSearchTests {
namespace {

// Whatever the pieces the text comes in and is searched in, down to single
// bytes, the search finds what the whole text names: references cut between
// pieces, written with entities, in other cases of the letters.
TEST(SheetReferenceSearch, PiecesFindWhatTheWholeTextNames) {
  SheetReferenceSearch search;
  search.add(1, "My Data");
  search.add(2, "R&D");
  search.add(3, "\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82");  // Σίσυφος
  search.add(4, "It's");
  search.add(5, "Unnamed");
  struct Case {
    std::string text;
    std::set<std::int64_t> sheets;
  };
  std::vector<Case> cases = {
      {"<c:f>&apos;MY DATA&apos;!$A$1</c:f>", {1}},
      {"<worksheetSource ref=\"A1:B2\" sheet=\"r&amp;d\"/>", {2}},
      {"<f>\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3!A1</f>", {3}},  // ΣΊΣΥΦΟΣ!A1
      {"<f>&#x27;IT&#39;&#39;S'&#33;B2</f>", {4}},
      {"<f>My Data A1, R&D, Unnamed ! &amp;Unnamed</f>", {}},
      {std::string(3000, ' ') + "<f>'my data'!A1</f>" + std::string(3000, 'x') + "r&amp;d!x\xFF", {1, 2}},
  };
  // Long runs without a byte that ends a match, fed in pieces of 4099 bytes:
  // a match before such a piece, and one that begins at its very end.
  const std::string head = "<f>R&amp;D!A1</f>";
  cases.push_back({head + std::string(2 * 4099 - head.size() - 4, ' ') + "'It''s'!B2", {2, 4}});
  cases.push_back({std::string(5000, ' ') + "my" + std::string(9000, ' ') + "X My Data" + std::string(4099, ' ') +
                       "unnamed!",
                   {5}});
  for (const Case& test : cases) {
    for (const std::size_t fed :
         {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(4099), test.text.size()}) {
      for (const std::size_t searched :
           {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(1) << 20}) {
        SheetReferenceSearch::Part part(search, searched);
        for (std::size_t at = 0; at < test.text.size(); at += fed)
          part.feed(std::string_view(test.text).substr(at, fed));
        EXPECT_EQ(part.finish(), test.sheets) << test.text.substr(0, 60) << " " << fed << " " << searched;
      }
    }
  }
}

}  // namespace
}  // namespace tavlo::SheetReferenceSearchTests
