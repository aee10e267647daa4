#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TavloFiles/HeldPart.h"
#include "TavloFiles/OPCPackage.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/tests/PartBytes.h"
#include "TavloFiles/tests/TestPackages.h"

namespace tavlo::HeldPartTests {
namespace {

// Runs of more than 8 bytes of whitespace count as long, more than 100 as
// too long to keep as text, more than 200 held bytes as too many.
constexpr HeldPart::Limits small{200, 8, 100};
const std::string longRun = "  \t\n\r     \n  ";
// Longer than a run kept as text.
const std::string hugeRun(101, ' ');
// Far longer still, for whitespace that costs nothing to drop.
const std::string vastRun(5000, ' ');

struct Squeezed {
  std::optional<std::string> held;  // none when refused
  std::string cells;
};

// The part fed whole, one byte at a time and in pieces that cut some tags
// and not others must give the same.
Squeezed squeezed(const std::string& part, bool passCells, HeldPart::Limits limits = small) {
  std::optional<Squeezed> first;
  for (const std::size_t piece : {part.size() + 1, std::size_t(1), std::size_t(5)}) {
    Squeezed result;
    const HeldPart::Sink cells = [&](std::string_view text) { result.cells += text; };
    HeldPart::Squeeze squeeze(limits, passCells ? &cells : nullptr);
    bool fits = true;
    for (std::size_t at = 0; at < part.size() && fits; at += piece)
      fits = squeeze.feed(part.substr(at, piece));
    if (fits && squeeze.finish()) result.held = squeeze.held();
    if (first) {
      EXPECT_EQ(result.held, first->held) << "in pieces of " << piece;
      EXPECT_EQ(result.cells, first->cells) << "in pieces of " << piece;
    } else {
      first = std::move(result);
    }
  }
  return *first;
}

TEST(HeldPart, LongWhitespaceBetweenElementsIsDroppedAndTextIsKept) {
  struct Case {
    const char* what;
    std::string part;
    std::optional<std::string> held;
  };
  const std::string pretty = "<?xml version=\"1.0\"?>\n<a>\n  <b x=\"1\"/>\n  <c>  </c>\n</a>\n";
  const std::vector<Case> cases = {
      {"short runs keep their bytes", pretty, pretty},
      {"between elements", "<a><b/>" + longRun + "<c/>" + longRun + "</a>", "<a><b/><c/></a>"},
      {"after a start tag, before a child", "<a>" + longRun + "<b/></a>", "<a><b/></a>"},
      {"before and after the root", longRun + "<?xml version=\"1.0\"?>" + longRun + "<a/>" + longRun,
       "<?xml version=\"1.0\"?><a/>"},
      {"around a comment between elements", "<a><b/>" + longRun + "<!-- x -->" + longRun + "<c/></a>",
       "<a><b/><!-- x --><c/></a>"},
      {"inside a tag, a value, a comment and CDATA",
       "<a" + longRun + "v=\"" + longRun + "\"><!--" + longRun + "--><![CDATA[" + longRun + "<x>]]></a>",
       "<a" + longRun + "v=\"" + longRun + "\"><!--" + longRun + "--><![CDATA[" + longRun + "<x>]]></a>"},
      {"quoted markup in a tag", "<a v=\"<b>\" w='>'>" + longRun + "<c/></a>", "<a v=\"<b>\" w='>'><c/></a>"},
      {"far more between elements", "<a><b/>" + vastRun + "<c/>" + vastRun + "</a>", "<a><b/><c/></a>"},
      {"far more after a start tag, before a child", "<a>" + vastRun + "<b/></a>", "<a><b/></a>"},
      {"an element's whole text", "<a><t>" + longRun + "</t></a>", "<a><t>" + longRun + "</t></a>"},
      {"text that begins with it", "<a><t>" + longRun + "x</t></a>", "<a><t>" + longRun + "x</t></a>"},
      {"text that ends with it", "<a><t>x" + longRun + "</t></a>", "<a><t>x" + longRun + "</t></a>"},
      {"text that holds it", "<a><t>x" + longRun + "y</t></a>", "<a><t>x" + longRun + "y</t></a>"},
      {"text before a comment and after CDATA",
       "<a><t>" + longRun + "<!--c-->x<![CDATA[y]]>" + longRun + "z</t></a>",
       "<a><t>" + longRun + "<!--c-->x<![CDATA[y]]>" + longRun + "z</t></a>"},
      {"text after a child's text", "<a><b/>x" + longRun + "y</a>", "<a><b/>x" + longRun + "y</a>"},
      {"text that ends with it before a child", "<a><t>x" + longRun + "<b/></t></a>",
       "<a><t>x" + longRun + "<b/></t></a>"},
      {"text after a child that ends with it", "<a><b/>x" + longRun + "</a>", "<a><b/>x" + longRun + "</a>"},
      {"text too long to hold", "<a><t>x" + hugeRun + "y</t></a>", std::nullopt},
      {"an element's whole text too long to hold", "<a><t>" + hugeRun + "</t></a>", std::nullopt},
      // Inside an element under the root, whitespace is part of its text,
      // as a reader keeps it: after a start tag whole, after an end tag its
      // first bytes.
      {"inside an element, after a start tag before a child", "<a><t>" + longRun + "<b/>x</t></a>",
       "<a><t>" + longRun + "<b/>x</t></a>"},
      {"inside an element, too long to hold after a start tag before a child",
       "<a><t>" + hugeRun + "<b/>x</t></a>", std::nullopt},
      {"inside an element, after a child's end", "<a><t>x<b/>" + vastRun + "</t></a>",
       "<a><t>x<b/>" + vastRun.substr(0, 8) + "</t></a>"},
      {"inside an element, after a child's end before a comment",
       "<a><t><b/>" + longRun + "<!--c-->y</t></a>",
       "<a><t><b/>" + longRun.substr(0, 8) + "<!--c-->y</t></a>"},
      // Text however a comment and a child follow: a reader keeps it with the
      // text after the child, as a defined name's.
      {"text too long to hold before a comment, a child and more text",
       "<a><t>" + hugeRun + "<!--c--><b/>x</t></a>", std::nullopt},
      {"text too long to hold before an instruction, a child and more text",
       "<a><t>" + hugeRun + "<?p q?><b/>x</t></a>", std::nullopt},
      {"text too long to hold, ended by a comment", "<a><t>" + hugeRun + "<!--c-->x</t></a>", std::nullopt},
      {"a whole text too long to hold, ended by an instruction", "<a><t>" + hugeRun + "<?p q?></t></a>",
       std::nullopt},
      // The root's own text means nothing: a run after its start tag that a
      // comment or instruction ends is dropped.
      {"far more after a start tag, before a comment and a child", "<a>" + vastRun + "<!--c--><b/></a>",
       "<a><!--c--><b/></a>"},
      {"far more after a start tag, before an instruction, more and a child",
       "<a>" + vastRun + "<?p q?>" + longRun + "<b/></a>", "<a><?p q?><b/></a>"},
      {"far more after the root's start tag, before a comment, a child and text",
       "<a>" + vastRun + "<!--c--><b/>x</a>", "<a><!--c--><b/>x</a>"},
      // As a reader is handed it: the run's first bytes, then the text.
      {"text that begins after a child", "<a><b/>" + longRun + "x</a>",
       "<a><b/>" + longRun.substr(0, 8) + "x</a>"},
      {"text ended by an instruction", "<a><t>" + longRun + "<?p q?>x</t></a>",
       "<a><t>" + longRun + "<?p q?>x</t></a>"},
      // A comment or instruction ends only after its opening.
      {"a comment opened by \"<!-->\"", "<a><!--><b/>" + longRun + "--><c/>" + longRun + "</a>",
       "<a><!--><b/>" + longRun + "--><c/></a>"},
      {"an instruction opened by \"<?>\"", "<a><?><b/>" + longRun + "?><c/>" + longRun + "</a>",
       "<a><?><b/>" + longRun + "?><c/></a>"},
      {"the rest held is too large", "<a>" + std::string(201, 'x') + "</a>", std::nullopt},
      {"the rest held is too large by its last tags", "<a><t>" + std::string(193, 'x') + "</t></a>",
       std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(squeezed(test.part, false).held, test.held) << test.what;
  }
}

// A part in UTF-16 is held as its UTF-8 text, whose declaration says so, and
// squeezed as that text is; a piece may end inside a code unit or between
// the halves of a surrogate pair. Bytes that are no UTF-16 make it unreadable.
TEST(HeldPart, UTF16IsHeldAsUTF8) {
  const std::string text = "<a><b>\xC3\xA9\xF0\x9F\x98\x80</b>" + vastRun + "<c/>" + longRun + "</a>";
  const std::string held = "<a><b>\xC3\xA9\xF0\x9F\x98\x80</b><c/></a>";
  const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
  const std::string saysUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  for (const auto& [part, expected] : {std::pair(text, held), std::pair(declared + text, saysUTF8 + held)}) {
    for (const WideForm& form : wideForms(part)) {
      EXPECT_EQ(squeezed(form.bytes, false).held, expected) << form.name;
      for (std::size_t piece = 1; piece < 8; ++piece) {
        HeldPart::Squeeze squeeze(small);
        for (std::size_t at = 0; at < form.bytes.size(); at += piece)
          ASSERT_TRUE(squeeze.feed(std::string_view(form.bytes).substr(at, piece))) << form.name;
        ASSERT_TRUE(squeeze.finish()) << form.name;
        EXPECT_EQ(squeeze.held(), expected) << form.name << " in pieces of " << piece;
      }
    }
  }
  const OPCPackage package(testing::zipOf(
      {{"lone.xml", unitBytes(u"<a>\xD83D</a>", false)}, {"odd.xml", unitBytes(u"<a/>", true) + " "}}));
  for (const char* part : {"lone.xml", "odd.xml"}) {
    try {
      HeldPart::read(package, part);
      ADD_FAILURE() << part << " read";
    } catch (const XLSXWriteError& error) {
      EXPECT_EQ(error, XLSXWriteError::unreadablePart(part));
    }
  }
}

// Text past its limit (4 bytes here) is cut between characters, never inside
// a reference, and up to the next markup only; whitespace after the cut goes
// with it, however long.
TEST(HeldPart, TextPastItsLimitIsCut) {
  HeldPart::Limits limits = small;
  limits.keptText = 4;
  struct Case {
    const char* what;
    std::string part;
    std::string held;
  };
  const std::vector<Case> cases = {
      {"plain text", "<a><t>abcdefgh</t><t>xy</t></a>", "<a><t>abcd</t><t>xy</t></a>"},
      {"a character ending at the limit", "<t>ab\xC3\xA9\xC3\xA9</t>", "<t>ab\xC3\xA9</t>"},
      {"a character across it", "<t>abc\xC3\xA9z</t>", "<t>abc\xC3\xA9</t>"},
      {"a reference across it", "<t>ab&amp;cd</t>", "<t>ab&amp;</t>"},
      {"whitespace across it", "<t>a b" + longRun + "c" + longRun + "</t>", "<t>a b </t>"},
      {"whitespace after it", "<t>abcd" + longRun + "c" + longRun + "</t>", "<t>abcd</t>"},
      {"a text within it", "<t>a b</t>", "<t>a b</t>"},
      {"CDATA across it", "<t><![CDATA[abcdefgh]]></t>", "<t><![CDATA[abcd]]></t>"},
      {"CDATA ending across it", "<t><![CDATA[abc]]></t>", "<t><![CDATA[abc]]></t>"},
      {"CDATA within it", "<t><![CDATA[ab]]></t>", "<t><![CDATA[ab]]></t>"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(squeezed(test.part, false, limits).held, test.held) << test.what;
  }
  // Spaces are gathered up to the cut even past the longest run kept as
  // text, so that a text of spaces is cut as other text is, not refused.
  limits.keptText = 150;
  EXPECT_EQ(squeezed("<t>" + std::string(300, ' ') + "</t>", false, limits).held,
            "<t>" + std::string(150, ' ') + "</t>");
  // A reference may be padded with zeros to any length, yet stands for a
  // character: the text kept must still hold an eighth of the limit in
  // characters, as much as a reader keeps of it.
  limits.keptText = 16;
  const std::string padded = "&#" + std::string(20, '0') + "65;";
  EXPECT_EQ(squeezed("<t>" + padded + padded + padded + "</t>", false, limits).held,
            "<t>" + padded + padded + "</t>");
}

// A comment longer than a text is kept is cut, never after a '-', and ends
// as it did; a short one keeps every byte.
TEST(HeldPart, LongCommentIsCut) {
  const std::string tail(300, 'z');
  struct Case {
    const char* what;
    std::string part;
    std::string held;
  };
  const std::vector<Case> cases = {
      {"a long comment", "<a><!--" + std::string(99, 'x') + "yz" + tail + "--><b/></a>",
       "<a><!--" + std::string(99, 'x') + "y--><b/></a>"},
      {"a cut after a '-'", "<a><!--" + std::string(99, 'x') + "-yz" + tail + "--></a>",
       "<a><!--" + std::string(99, 'x') + "-y--></a>"},
      {"a cut within its end", "<a><!--" + std::string(99, 'x') + "y--></a>",
       "<a><!--" + std::string(99, 'x') + "y--></a>"},
      {"a short comment", "<a><!-- x - y --></a>", "<a><!-- x - y --></a>"},
  };
  HeldPart::Limits limits = small;
  limits.held = 1000;
  for (const Case& test : cases) EXPECT_EQ(squeezed(test.part, false, limits).held, test.held) << test.what;
}

TEST(HeldPart, CellsGoToTheirSinkAndTheSheetDataStaysEmpty) {
  struct Case {
    const char* what;
    std::string part;
    std::optional<std::string> held;  // none when refused
    std::string cells;
  };
  const std::string row = "<row r=\"1\"><c r=\"A1\"><f>1</f><v>   " + longRun + "</v></c></row>";
  const std::string formula = "<f t=\"dataTable\">A1&amp;\"" + longRun + "\"</f>";
  const std::string plainRow = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const std::vector<Case> cases = {
      {"cells with long whitespace",
       "<worksheet><sheetPr/><sheetData a=\"1\">" + row + longRun + "</sheetData>" + longRun +
           "<pageMargins/></worksheet>",
       "<worksheet><sheetPr/><sheetData a=\"1\"></sheetData><pageMargins/></worksheet>",
       "<sheetData a=\"1\">" + row + "</sheetData>"},
      {"quoted markup in the cells' tags",
       "<worksheet><sheetData><row r=\"1\" x='<c>'><c r=\"A1\" y=\"a>b\"><f "
       "a='/>'>1</f></c></row></sheetData>"
       "</worksheet>",
       "<worksheet><sheetData></sheetData></worksheet>",
       "<sheetData><row r=\"1\" x='<c>'><c r=\"A1\" y=\"a>b\"><f a='/>'>1</f></c></row></sheetData>"},
      {"a prefixed part", "<x:worksheet><x:sheetData>" + row + "</x:sheetData ></x:worksheet>",
       "<x:worksheet><x:sheetData></x:sheetData></x:worksheet>", "<x:sheetData>" + row + "</x:sheetData >"},
      {"a formula whose text holds long whitespace",
       "<worksheet><sheetData><row>" + longRun + "<c>" + formula + "</c></row></sheetData></worksheet>",
       "<worksheet><sheetData></sheetData></worksheet>",
       "<sheetData><row><c>" + formula + "</c></row></sheetData>"},
      {"a formula whose whitespace is too long to hold",
       "<worksheet><sheetData><row><c><f>A1&amp;\"" + hugeRun + "\"</f></c></row></sheetData></worksheet>",
       std::nullopt, ""},
      {"a value whose whitespace is too long to hold, written from the workbook anyway",
       "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>x" + hugeRun +
           "y</t></is></c></row></sheetData></worksheet>",
       "<worksheet><sheetData></sheetData></worksheet>",
       "<sheetData><row><c t=\"inlineStr\"><is><t>xy</t></is></c></row></sheetData>"},
      {"an empty sheetData", "<worksheet><sheetData/><sheetData2>" + plainRow + "</sheetData2></worksheet>",
       "<worksheet><sheetData/><sheetData2>" + plainRow + "</sheetData2></worksheet>", ""},
      {"a sheetData deeper down", "<worksheet><extLst><sheetData>x</sheetData></extLst></worksheet>",
       "<worksheet><extLst><sheetData>x</sheetData></extLst></worksheet>", ""},
  };
  for (const Case& test : cases) {
    const Squeezed result = squeezed(test.part, true);
    EXPECT_EQ(result.held, test.held) << test.what;
    if (test.held) {
      EXPECT_EQ(result.cells, test.cells) << test.what;
    }
  }
}

// A part split whole costs a child's bookkeeping beside its bytes for each
// element, comment or instruction directly under the root: many tiny children are refused however few
// their bytes; children of a real size, children deeper down and the cells
// passed on are not charged past the bound.
TEST(HeldPart, EachTopLevelChildIsChargedAgainstTheBound) {
  const HeldPart::Limits limits{.held = 200, .keptRun = 8, .textRun = 100, .perChild = 16};
  const auto times = [](int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const auto wide = [](const std::string& text, bool bigEndian = false) {
    std::string out;
    for (const char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string cell = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  struct Case {
    const char* what;
    std::string part;
    bool passCells;
    bool held;
  };
  const std::vector<Case> cases = {
      {"many empty children", "<a>" + times(20, "<x/>") + "</a>", false, false},
      {"many empty children written open", "<a>" + times(15, "<x></x>") + "</a>", false, false},
      {"a few children of a real size", "<a>" + times(5, "<b v=\"12345678\"/>") + "</a>", false, true},
      // Their bytes and what splitting them costs beside are each within the
      // bound, if not together: a real sheet of many conditional formats.
      {"children of a real size, their bytes and their charge each within the bound",
       "<a>" + times(8, "<b v=\"1234567890123\"/>") + "</a>", false, true},
      {"many empty elements one level down", "<a><b>" + times(20, "<x/>") + "</b></a>", false, true},
      {"cells passed on", "<worksheet><sheetData>" + times(4, cell) + "</sheetData><x/></worksheet>", true,
       true},
      {"many empty children after the cells",
       "<worksheet><sheetData>" + cell + "</sheetData>" + times(20, "<x/>") + "</worksheet>", true, false},
      // "<?>" and "<!-->" do not end where they begin.
      {"many empty children in an instruction opened by \"<?>\"", "<a><?>" + times(20, "<x/>") + "?></a>",
       false, true},
      {"many empty children in a comment opened by \"<!-->\"", "<a><!-->" + times(20, "<x/>") + "--></a>",
       false, true},
      {"many empty children in a comment", "<a><!--" + times(20, "<x/>") + "--></a>", false, true},
      // Kept between the children, each as a child of its own.
      {"many comments between children", "<a>" + times(15, "<!---->") + "</a>", false, false},
      {"many instructions between children", "<a><b/>" + times(15, "<?p?>") + "</a>", false, false},
      {"many comments one level down", "<a><b>" + times(20, "<!---->") + "</b></a>", false, true},
      {"many empty children in UTF-16", "\xFF\xFE" + wide("<a>" + times(20, "<x/>") + "</a>"), false, false},
      {"many empty children in UTF-16, big-endian", wide("<a>" + times(20, "<x/>") + "</a>", true), false,
       false},
      {"many empty children in UTF-16 after a comment and an instruction",
       wide("<a><!-- <b> --><?x <c>?>" + times(7, "<x/>") + "<?p?>" + times(7, "<x/>") + "</a>"), false,
       false},
      {"many empty children in UTF-16 in a comment and an instruction opened by \"<!-->\" and \"<?>\"",
       wide("<a><!-->" + times(7, "<x/>") + "--><?>" + times(7, "<x/>") + "?></a>"), false, true},
      // Enough that counting them would pass the bound for the children on
      // its own, with the part's bytes within the bound for its bytes.
      {"many empty elements one level down in UTF-16", wide("<a x='>'><b>" + times(14, "<x/>") + "</b></a>"),
       false, true},
      {"many empty elements in a comment in UTF-16", wide("<a><!-- " + times(14, "<x/>") + " --><c/></a>"),
       false, true},
      {"a few children in UTF-16, elements one level down and in a comment",
       wide("<a x='>'><b>" + times(5, "<x/>") + "</b><!-- " + times(4, "<x/>") + " --><c/></a>"), false,
       true},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(squeezed(test.part, test.passCells, limits).held.has_value(), test.held) << test.what;
    // Uncharged, every one of them fits.
    HeldPart::Limits uncharged = limits;
    uncharged.perChild = 0;
    EXPECT_TRUE(squeezed(test.part, test.passCells, uncharged).held) << test.what;
  }
  // A UTF-16 part too short for the split to have looked at its head before
  // it ends still has its child charged.
  HeldPart::Limits oneChildTooMany = limits;
  oneChildTooMany.perChild = limits.held + 1;
  EXPECT_FALSE(squeezed(wide("<a><x/>"), false, oneChildTooMany).held);
  EXPECT_FALSE(squeezed(wide("<a><x/>", true), false, oneChildTooMany).held);
}

TEST(HeldPart, ReadingFromThePackageNamesThePart) {
  // A cell's text may hold thousands of spaces, more than a run between
  // elements keeps: as text they are kept whole.
  const std::string text = "<t xml:space=\"preserve\">a" + std::string(5000, ' ') + "b</t>";
  const std::string formula = "<f>A1&amp;\"" + std::string(5000, ' ') + "\"</f>";
  const std::string sheetData = "<sheetData><row><c>" + formula + "</c></row></sheetData>";
  const OPCPackage package(testing::zipOf({{"a.xml", "<a>" + std::string(300, 'x') + "</a>"},
                                           {"sst.xml", "<sst><si>" + text + "</si></sst>"},
                                           {"sheet.xml", "<worksheet>" + sheetData + "</worksheet>"}}));
  EXPECT_EQ(HeldPart::read(package, "a.xml").size(), 307);
  EXPECT_EQ(textOf(HeldPart::read(package, "sst.xml")), "<sst><si>" + text + "</si></sst>");
  std::string cells;
  bool passedOn = false;
  const auto held = HeldPart::readWorksheet(
      package, "sheet.xml", [&](std::string_view piece) { cells += piece; }, passedOn);
  EXPECT_EQ(textOf(held), "<worksheet><sheetData></sheetData></worksheet>");
  EXPECT_EQ(cells, sheetData);
  const auto failure = [&](const char* part) -> std::optional<XLSXWriteError> {
    try {
      HeldPart::read(package, part, small);
    } catch (const XLSXWriteError& error) {
      return error;
    }
    return std::nullopt;
  };
  EXPECT_EQ(failure("a.xml"), XLSXWriteError::partTooLarge("a.xml"));
  EXPECT_EQ(failure("b.xml"), XLSXWriteError::unreadablePart("b.xml"));
}

// Once the held bytes passed the bound the part stays refused, whatever ends
// the tag they passed it in.
TEST(HeldPart, ARefusalSticks) {
  const HeldPart::Limits limits{.held = 16, .keptRun = 8, .textRun = 100};
  const std::string part = "<r x=\"" + std::string(42, 'x') + "\"/>";
  ASSERT_EQ(part.size(), 51u);
  EXPECT_FALSE(squeezed(part, false, limits).held);
  EXPECT_FALSE(squeezed("<a><b v=\"" + std::string(20, 'v') + "\">x</b></a>", false, limits).held);
}

}  // namespace
}  // namespace tavlo::HeldPartTests
