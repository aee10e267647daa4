#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PartBytes.h"
#include "TavloFiles/SharedStringTable.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLNumber.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo {
namespace {

SharedStringsPart read(std::string_view part) {
  SharedStringsPart reader;
  XMLScanner::scan(part, "xl/sharedStrings.xml", reader);
  return reader;
}

TEST(SharedStringsPart, ReadsPlainRichAndPhoneticItems) {
  const SharedStringsPart part = read(
      "<x:sst xmlns:x=\"urn:m\" count=\"9\" uniqueCount=\"9\">"
      "<x:si><x:t>plain</x:t></x:si>"
      "<x:si><x:r><x:rPr><x:b/></x:rPr><x:t>bold </x:t></x:r><x:r><x:t>tail</x:t></x:r></x:si>"
      "<x:si><x:t>漢字</x:t><x:rPh sb=\"0\" eb=\"2\"><x:t>かんじ</x:t></x:rPh><x:phoneticPr "
      "fontId=\"1\"/></x:si>"
      "<x:si/>"
      "<x:si><x:t>a_x000D_b</x:t></x:si>"
      "</x:sst>");
  EXPECT_EQ(part.strings, (std::vector<std::string>{"plain", "bold tail", "漢字", "", "a\rb"}));
  EXPECT_EQ(part.richIndices, (std::set<std::int64_t>{1}));
}

TEST(SharedStringsPart, StrayPhoneticEndDoesNotSwallowLaterText) {
  const SharedStringsPart part = read("<sst><si><t>a</t></si><rPh/><si><t>b</t></si></sst>");
  EXPECT_EQ(part.strings, (std::vector<std::string>{"a", "b"}));
}

TEST(SharedStringTable, KeepsExistingItemsAndAppendsOnlyNewTexts) {
  // Items: plain A, rich B, A again.
  SharedStringTable table = sharedStringLookup({"A", "B", "A"}, {1});
  EXPECT_EQ(table.sharedStringIndex("A"), 0);
  EXPECT_EQ(table.sharedStringIndex("A", 2), 2);  // unchanged cell keeps its item
  EXPECT_EQ(table.sharedStringIndex("B", 1), 1);  // unchanged rich text keeps its item
  EXPECT_EQ(table.sharedStringIndex("B"), 3);     // rich item is never reused
  EXPECT_EQ(table.sharedStringIndex("C", 1), 4);  // changed text leaves its old item
  EXPECT_EQ(table.sharedStringIndex("C"), 4);     // a text added twice is one item
  EXPECT_EQ(table.sharedStringIndex("B", 9), 3);  // an original outside the items is ignored
  EXPECT_EQ(table.sharedStringIndex("A", -1), 0);
  EXPECT_EQ(table.added, (std::vector<std::string>{"B", "C"}));
}

TEST(SharedStringTable, AppendsBeforeExtLstAndSetsUniqueCount) {
  SharedStringTable table = sharedStringLookup({"old"}, {});
  table.sharedStringIndex("new & <x>");
  table.sharedStringIndex("cr\r");
  const std::string existing =
      "<?xml version=\"1.0\"?>\r\n<sst xmlns=\"urn:m\" count=\"5\" uniqueCount=\"1\">"
      "<si><t>old</t></si><extLst><ext uri=\"u\"/></extLst></sst>";
  EXPECT_EQ(textOf(appendingSharedStrings(table, bytesOf(existing), "xl/sharedStrings.xml")),
            "<?xml version=\"1.0\"?>\r\n<sst xmlns=\"urn:m\" uniqueCount=\"3\">"
            "<si><t>old</t></si>"
            "<si><t xml:space=\"preserve\">new &amp; &lt;x&gt;</t></si>"
            "<si><t xml:space=\"preserve\">cr_x000D_</t></si>"
            "<extLst><ext uri=\"u\"/></extLst></sst>");

  const std::string prefixed = "<x:sst xmlns:x=\"urn:m\"><x:si><x:t>old</x:t></x:si></x:sst>";
  EXPECT_EQ(textOf(appendingSharedStrings(table, bytesOf(prefixed), "p")),
            "<x:sst xmlns:x=\"urn:m\" uniqueCount=\"3\"><x:si><x:t>old</x:t></x:si>"
            "<x:si><x:t xml:space=\"preserve\">new &amp; &lt;x&gt;</x:t></x:si>"
            "<x:si><x:t xml:space=\"preserve\">cr_x000D_</x:t></x:si></x:sst>");
}

TEST(SharedStringTable, UnsplittablePartIsNamedInTheError) {
  const SharedStringTable table = sharedStringLookup({}, {});
  try {
    appendingSharedStrings(table, bytesOf("no xml here"), "xl/strings.xml");
    FAIL();
  } catch (const XLSXWriteError& error) {
    EXPECT_EQ(error, XLSXWriteError::unreadablePart("xl/strings.xml"));
  }
}

TEST(SharedStringTable, NewPartReadsBack) {
  SharedStringTable table = sharedStringLookup({}, {});
  table.sharedStringIndex("one");
  table.sharedStringIndex(" two\t\r");
  const std::string text = textOf(sharedStringsPart(table));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"2\">"
            "<si><t xml:space=\"preserve\">one</t></si>"
            "<si><t xml:space=\"preserve\"> two\t_x000D_</t></si></sst>");
  EXPECT_EQ(read(text).strings, table.added);
}

TEST(XMLNumber, IntegralBelowLimitElseShortest) {
  const std::pair<double, std::string_view> cases[] = {
      {15.0, "15"},
      {-3.0, "-3"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {8.43, "8.43"},
      {0.1, "0.1"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1e+15"},
      {-1e15, "-1e+15"},
      {1e-7, "1e-07"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(xmlNumber(value), text) << text;
  EXPECT_EQ(xmlNumber(std::numeric_limits<double>::infinity()), "inf");
}

}  // namespace
}  // namespace tavlo
