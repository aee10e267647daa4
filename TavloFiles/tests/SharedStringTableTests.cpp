/*
 * Tests reading a shared-strings part into its item texts and rich item indices, handing out
 * indices for cell texts, and writing the table's added texts into a new part or into an existing
 * one, whole or in streamed pieces. The streamed path feeds each piece through a HeldPart::Squeeze
 * and then into a SharedStringsAppend, clearing the squeeze's held bytes after each hand-on. The
 * expected output of that path is always the whole append applied to the same squeezed bytes. When
 * the append declines the pieces, the helper reports no output, and the part is left to the whole
 * split. The last test covers how doubles are written as XML number text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "PartBytes.h"
#include "TavloFiles/HeldPart.h"
#include "TavloFiles/SharedStringTable.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLNumber.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo::SharedStringTableTests {
namespace {

// Scans the text under the part name xl/sharedStrings.xml, with a SharedStringsPart collecting the
// items as the scanner's handler.
SharedStringsPart read(std::string_view part) {
  SharedStringsPart reader;
  XMLScanner::scan(part, "xl/sharedStrings.xml", reader);
  return reader;
}

TEST(SharedStringsPart, ReadsPlainRichAndPhoneticItems) {
  // Five items: a plain one, a bold run joined to a plain run, a text with a phonetic reading and
  // its properties, an empty item and an escaped carriage return.
  const SharedStringsPart part = read(
      "<x:sst xmlns:x=\"urn:m\" count=\"9\" uniqueCount=\"9\">"
      "<x:si><x:t>plain</x:t></x:si>"
      "<x:si><x:r><x:rPr><x:b/></x:rPr><x:t>bold </x:t></x:r><x:r><x:t>tail</x:t></x:r></x:si>"
      "<x:si><x:t>漢字</x:t><x:rPh sb=\"0\" eb=\"2\"><x:t>かんじ</x:t></x:rPh><x:phoneticPr "
      "fontId=\"1\"/></x:si>"
      "<x:si/>"
      "<x:si><x:t>a_x000D_b</x:t></x:si>"
      "</x:sst>");
  // The runs join to "bold tail", the phonetic reading is left out of the third text, the empty
  // item counts as "" and _x000D_ reads back as '\r'.
  EXPECT_EQ(part.strings, (SharedStringTexts{"plain", "bold tail", "漢字", "", "a\rb"}));
  // Only the item built from runs is marked rich; the phonetic item is not.
  EXPECT_EQ(part.richIndices, (std::set<std::int64_t>{1}));
}

TEST(SharedStringsPart, StrayPhoneticEndDoesNotSwallowLaterText) {
  // An rPh outside any item is ignored, and the item after it is still read as "b".
  const SharedStringsPart part = read("<sst><si><t>a</t></si><rPh/><si><t>b</t></si></sst>");
  EXPECT_EQ(part.strings, (SharedStringTexts{"a", "b"}));
}

// The save's check asks whether the items read back begin with the items
// read before: the same texts in the same items, not the same bytes in all.
// An item is an "si" in the root's namespace, whatever its prefix, as
// namespace-aware programs count them: one of another namespace, or a name
// they do not take (":si"), is none, and the text a save appends gets the
// index they give it.
TEST(SharedStringsPart, ItemsAreThoseOfTheRootsNamespace) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string part = "<sst xmlns=\"" + main +
                           "\"><si><t>a</t></si><x:si xmlns:x=\"urn:other\"><x:t>no</x:t></x:si>"
                           "<:si><t>no</t></:si><y:si xmlns:y=\"" +
                           main +
                           "\"><y:t>b</y:t></y:si><si xmlns=\"urn:other\"><t>no</t></si>"
                           "<si><t>c</t><t xmlns=\"urn:other\">no</t></si></sst>";
  // Of the six elements named like items, only "a", "b" (prefixed y but bound to the root's
  // namespace) and "c" count; c's second t, in another namespace, adds no text.
  const SharedStringsPart read = SharedStringTableTests::read(part);
  EXPECT_EQ(read.strings, (SharedStringTexts{"a", "b", "c"}));
  SharedStringTable table = sharedStringLookup(read.strings, read.richIndices);
  // The new text takes index 3, just past the three counted items, so the appended item must land
  // fourth when read back.
  EXPECT_EQ(table.sharedStringIndex("new"), 3);
  const std::vector<std::uint8_t> bytes(part.begin(), part.end());
  EXPECT_EQ(SharedStringTableTests::read(textOf(appendingSharedStrings(table, bytes, "s.xml"))).strings,
            (SharedStringTexts{"a", "b", "c", "new"}));
}

TEST(SharedStringTexts, StartsWithTheSameItemsNotJustTheSameBytes) {
  struct Case {
    SharedStringTexts texts, first;
    bool startsWith;
  };
  // The false cases hold the same bytes joined ("abc" against "abc", "ab" against "ab") but split
  // differently, an empty item against a nonempty one, or a prefix longer than the texts.
  const Case cases[] = {
      {{"a", "b", "c"}, {"a", "b"}, true},
      {{"a", "b"}, {"a", "b"}, true},
      {{"a"}, {}, true},
      {{}, {}, true},
      {{"", "x"}, {""}, true},
      {{"ab", "c"}, {"a", "bc"}, false},
      {{"ab"}, {"a", "b"}, false},
      {{"x"}, {""}, false},
      {{"", "x"}, {"x"}, false},
      {{"a", "b"}, {"a", "b", "c"}, false},
      {{"a", "bd"}, {"a", "b"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.texts.startsWith(c.first), c.startsWith)
        << ::testing::PrintToString(c.texts) << " / " << ::testing::PrintToString(c.first);
  }
}

TEST(SharedStringTable, KeepsExistingItemsAndAppendsOnlyNewTexts) {
  // Items: plain A, rich B, A again.
  SharedStringTable table = sharedStringLookup(SharedStringTexts{"A", "B", "A"}, {1});
  // With no original index, a plain text already present reuses its first item.
  EXPECT_EQ(table.sharedStringIndex("A"), 0);
  EXPECT_EQ(table.sharedStringIndex("A", 2), 2);  // unchanged cell keeps its item
  EXPECT_EQ(table.sharedStringIndex("B", 1), 1);  // unchanged rich text keeps its item
  EXPECT_EQ(table.sharedStringIndex("B"), 3);     // rich item is never reused
  EXPECT_EQ(table.sharedStringIndex("C", 1), 4);  // changed text leaves its old item
  EXPECT_EQ(table.sharedStringIndex("C"), 4);     // a text added twice is one item
  EXPECT_EQ(table.sharedStringIndex("B", 9), 3);  // an original outside the items is ignored
  EXPECT_EQ(table.sharedStringIndex("A", -1), 0);
  // Only texts given new items are recorded, once each and in index order: B at 3, C at 4.
  EXPECT_EQ(table.added, (SharedStringTexts{"B", "C"}));
}

TEST(SharedStringTable, AppendsBeforeExtLstAndSetsUniqueCount) {
  // One old item plus the two added texts below gives the uniqueCount of 3 expected in the output.
  SharedStringTable table = sharedStringLookup(SharedStringTexts{"old"}, {});
  table.sharedStringIndex("new & <x>");
  table.sharedStringIndex("cr\r");
  const std::string existing =
      "<?xml version=\"1.0\"?>\r\n<sst xmlns=\"urn:m\" count=\"5\" uniqueCount=\"1\">"
      "<si><t>old</t></si><extLst><ext uri=\"u\"/></extLst></sst>";
  // The count attribute is dropped and uniqueCount set to the new total; new items go before
  // extLst, with &, < and > escaped, '\r' written as _x000D_ and each t marked
  // xml:space="preserve".
  EXPECT_EQ(textOf(appendingSharedStrings(table, bytesOf(existing), "xl/sharedStrings.xml")),
            "<?xml version=\"1.0\"?>\r\n<sst xmlns=\"urn:m\" uniqueCount=\"3\">"
            "<si><t>old</t></si>"
            "<si><t xml:space=\"preserve\">new &amp; &lt;x&gt;</t></si>"
            "<si><t xml:space=\"preserve\">cr_x000D_</t></si>"
            "<extLst><ext uri=\"u\"/></extLst></sst>");

  const std::string prefixed = "<x:sst xmlns:x=\"urn:m\"><x:si><x:t>old</x:t></x:si></x:sst>";
  // The new si and t elements take the root's prefix, here x.
  EXPECT_EQ(textOf(appendingSharedStrings(table, bytesOf(prefixed), "p")),
            "<x:sst xmlns:x=\"urn:m\" uniqueCount=\"3\"><x:si><x:t>old</x:t></x:si>"
            "<x:si><x:t xml:space=\"preserve\">new &amp; &lt;x&gt;</x:t></x:si>"
            "<x:si><x:t xml:space=\"preserve\">cr_x000D_</x:t></x:si></x:sst>");
}

TEST(SharedStringTable, UnsplittablePartIsNamedInTheError) {
  // The error carries the part name passed to appendingSharedStrings, not a fixed one.
  const SharedStringTable table = sharedStringLookup({}, {});
  try {
    appendingSharedStrings(table, bytesOf("no xml here"), "xl/strings.xml");
    FAIL();
  } catch (const XLSXWriteError& error) {
    EXPECT_EQ(error, XLSXWriteError::unreadablePart("xl/strings.xml"));
  }
}

// The part squeezed and appended to in pieces of `size` bytes, as a save
// streams it, told the top-level `items` if given; none when the append asks
// for the whole part, and then `differing` what it tells of the items.
std::optional<std::string> streamed(const SharedStringTable& table, std::string_view part, std::size_t size,
                                    HeldPart::Limits limits, std::optional<std::size_t> items = std::nullopt,
                                    std::optional<std::size_t>* differing = nullptr) {
  std::string out;
  SharedStringsAppend append(
      table, "xl/sharedStrings.xml", [&](std::string_view bytes) { out += bytes; }, items);
  HeldPart::Squeeze squeeze(limits);
  bool whole = false;
  // A false return from feed means the append wants the whole part, so feeding stops; the held
  // bytes are cleared either way, so nothing is handed on twice.
  const auto handOn = [&] {
    if (!append.feed(squeeze.held())) whole = true;
    squeeze.held().clear();
  };
  for (std::size_t at = 0; at < part.size() && !whole; at += size) {
    // Each piece is at most `size` bytes; the last may be shorter.
    EXPECT_TRUE(squeeze.feed(part.substr(at, size)));
    handOn();
  }
  EXPECT_TRUE(squeeze.finish());
  // After the squeeze finishes, whatever it still holds is handed on once more, unless the append
  // has already given up.
  if (!whole) handOn();
  // A failing finish is also a refusal, and only then is the append's count of differing items
  // passed back.
  if (whole || !append.finish()) {
    if (differing) *differing = append.differingItems();
    return std::nullopt;
  }
  return out;
}

// Small enough that the cases show whitespace dropped and text cut.
HeldPart::Limits squeezing() {
  HeldPart::Limits limits;
  limits.keptRun = 8;
  limits.textRun = 40;
  limits.keptText = 24;
  return limits;
}

// The whole part squeezed in one feed, so the expected output sees exactly the bytes the streamed
// path sees.
std::string squeezedWhole(std::string_view part) {
  HeldPart::Squeeze squeeze(squeezing());
  EXPECT_TRUE(squeeze.feed(part));
  EXPECT_TRUE(squeeze.finish());
  return squeeze.held();
}

TEST(SharedStringTable, AppendingInPiecesWritesWhatAppendingWholeWrites) {
  struct Case {
    const char* name;
    std::size_t items;  // as the reader counted them, at any depth
    std::size_t topLevel;
    std::string part;
  };
  const std::string rich =
      "<si><r><rPr><b/><sz val=\"11\"/><color theme=\"1\"/><rFont val=\"Calibri\"/></rPr>"
      "<t xml:space=\"preserve\">漢字 and </t></r><r><t><![CDATA[<cdata> & text]]></t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>かん</t></rPh><phoneticPr fontId=\"1\"/></si>";
  const Case cases[] = {
      {"declaration, counts and a trailing extLst", 1, 1,
       "<?xml version=\"1.0\"?>\r\n<sst xmlns=\"urn:m\" count=\"5\" uniqueCount=\"1\">"
       "<si><t>old</t></si><extLst><ext uri=\"u\"/></extLst></sst>"},
      {"prefixed root", 1, 1, "<x:sst xmlns:x=\"urn:m\"><x:si><x:t>old</x:t></x:si></x:sst>"},
      {"rich items, markup between and after", 4, 4,
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- made by hand -->\n"
       "<sst xmlns=\"urn:m\" note=\"a > b\" count='7'>\n  " +
           rich + "\n  <!-- between -->  <?keep this?>" + rich + "\n<si><t>" + std::string(100, ' ') +
           "</t></si>" + std::string(5000, ' ') +
           "<si><t>a text longer than is kept &amp; more</t></si></sst>\n<!-- after -->"},
      {"extLst between items", 2, 2,
       "<sst><si><t>a</t></si><extLst><ext/></extLst><si><t>b</t></si><extLst/></sst>"},
      {"no items", 0, 0, "<sst xmlns=\"urn:m\" uniqueCount=\"0\"/>"},
      // Written as they stand, counted at the top level only.
      {"an item inside another", 4, 3,
       "<sst uniqueCount=\"4\"><si><t>one</t><si/></si><si/><si><t>two</t></si></sst>"},
      {"items inside other elements", 3, 1,
       "<x:sst xmlns:x=\"urn:m\"><x:group><x:si><x:t>a</x:t></x:si></x:group><x:si/>"
       "<x:extLst><x:si/></x:extLst></x:sst>"},
  };
  for (const Case& c : cases) {
    SharedStringTexts old;
    // The table gets as many old items as the reader counted, so new indices start where the
    // reader's would.
    for (std::size_t i = 0; i < c.items; ++i) old.push_back("old");
    SharedStringTable table = sharedStringLookup(std::move(old), {});
    table.sharedStringIndex("new & <x>");
    table.sharedStringIndex("cr\r");
    // The expected output is the whole append on the squeezed part, whatever the piece size.
    const std::string expected = textOf(appendingSharedStrings(table, bytesOf(squeezedWhole(c.part)), "p"));
    for (const std::size_t size :
         {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64), c.part.size()}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(size));
      std::optional<std::size_t> differing;
      const auto once = streamed(table, c.part, size, squeezing(), std::nullopt, &differing);
      // When the top-level count matches the reader's, one pass gives the whole append's output.
      // Otherwise, as in "an item inside another" (4 against 3), the first pass yields nothing and
      // reports 3, and a second pass told 3 gives the same output.
      if (c.topLevel == c.items) {
        EXPECT_EQ(once, expected);
      } else {
        EXPECT_EQ(once, std::nullopt);
        EXPECT_EQ(differing, c.topLevel);
        EXPECT_EQ(streamed(table, c.part, size, squeezing(), differing), expected);
      }
    }
  }
}

TEST(SharedStringTable, AppendingInPiecesLeavesToTheWholeSplitWhatOnlyItReads) {
  using namespace std::string_literals;
  SharedStringTable table = sharedStringLookup(SharedStringTexts{"a"}, {});
  table.sharedStringIndex("new");
  // Each case must make the streamed append decline for every piece size, so the whole split
  // handles it.
  const std::string cases[] = {
      "<sst><si><t>\xC3(</t></si></sst>",                        // not UTF-8: repaired whole
      "<sst><si><t>cut \xE6\x97</t></si></sst>",                 // a character cut short
      "<sst><si><t>a</t></si></sst>\xE6\x97",                    // and at the very end
      "<sst a=\"" + std::string(70000, 'x') + "\"><si/></sst>",  // a root tag too long to hold
      "<sst><si><t>a</t></si><si><t>b",  // an item left open, which the whole split drops
      // Top-level items fewer or more than the reader's, which counts them at any depth.
      "<sst><group><si><t>a</t></si></group></sst>",
      "<sst><extLst><si><t>a</t></si></extLst></sst>",
      "<sst><si><t>a</t></si><si/></sst>",
  };
  for (const std::string& part : cases) {
    for (const std::size_t size : {std::size_t(1), std::size_t(3), part.size()}) {
      SCOPED_TRACE(part.substr(0, 40) + " in pieces of " + std::to_string(size));
      // Default limits here, not the squeezing ones.
      EXPECT_EQ(streamed(table, part, size, {}), std::nullopt);
    }
  }
  // UTF-16, and any encoding a part declares, come from the squeeze as
  // UTF-8, and are appended to as they stream.
  const std::string utf16 = "\xFF\xFE<\0s\0s\0t\0>\0<\0s\0i\0/\0>\0<\0/\0s\0s\0t\0>\0"s;
  // A single empty item plus "new" gives uniqueCount 2, and the output comes out in UTF-8 whatever
  // the piece size.
  for (const std::size_t size : {std::size_t(1), std::size_t(3), utf16.size()}) {
    EXPECT_EQ(streamed(table, utf16, size, {}),
              "<sst uniqueCount=\"2\"><si/><si><t xml:space=\"preserve\">new</t></si></sst>")
        << "in pieces of " << size;
  }
  const std::string declared =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><sst><si><t>\xE9</t></si></sst>";
  // The byte E9 read as windows-1252 is written as C3 A9, and the declaration now names UTF-8.
  for (const std::size_t size : {std::size_t(1), std::size_t(3), declared.size()}) {
    EXPECT_EQ(
        streamed(table, declared, size, {}),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst uniqueCount=\"2\"><si><t>\xC3\xA9</t></si><si><t "
        "xml:space=\"preserve\">new</t></si></sst>")
        << "in pieces of " << size;
  }
}

TEST(SharedStringTable, AppendingInPiecesRefusesPartsThatDoNotSplit) {
  SharedStringTable table = sharedStringLookup(SharedStringTexts{"a", "b"}, {});
  table.sharedStringIndex("new");
  // Neither case can be split, so each must throw whatever the piece size.
  const std::string_view cases[] = {
      "no xml here",
      "<sst><si><t>a</t></si><si><t>b</t></si",  // an unterminated tag
  };
  for (const std::string_view part : cases) {
    SCOPED_TRACE(part);
    try {
      // Pieces of 5 bytes cut the tags at several points before the error is found.
      streamed(table, part, 5, {});
      FAIL();
    } catch (const XLSXWriteError& error) {
      // The name comes from the SharedStringsAppend that streamed builds, not from the part's
      // contents.
      EXPECT_EQ(error, XLSXWriteError::unreadablePart("xl/sharedStrings.xml"));
    }
  }
}

TEST(SharedStringTable, NewPartReadsBack) {
  SharedStringTable table = sharedStringLookup({}, {});
  table.sharedStringIndex("one");
  table.sharedStringIndex(" two\t\r");
  // A new part carries its own declaration and the main namespace, and counts only the added
  // texts.
  const std::string text = textOf(sharedStringsPart(table));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"2\">"
            "<si><t xml:space=\"preserve\">one</t></si>"
            "<si><t xml:space=\"preserve\"> two\t_x000D_</t></si></sst>");
  // Reading the written part back yields exactly the texts that were added, in order.
  EXPECT_EQ(read(text).strings, table.added);
}

TEST(XMLNumber, IntegralBelowLimitElseShortest) {
  // Integral values below 1e15 print with no fraction and -0.0 prints as "0"; from 1e15 up, and
  // for 1e-7, the shortest form uses an exponent with a sign and at least two digits.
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
  // Infinity is written as "inf", with no special case for it.
  EXPECT_EQ(xmlNumber(std::numeric_limits<double>::infinity()), "inf");
}

}  // namespace
}  // namespace tavlo::SharedStringTableTests
