#include <gtest/gtest.h>

#include <random>

#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/tests/DamagedText.h"
#include "platform/Text.h"

namespace tavlo::XMLFragmentsTests {
namespace {

using Child = XMLFragments::Child;

XMLFragments split(std::string_view text) {
  auto fragments = XMLFragments::fromData(text);
  EXPECT_TRUE(fragments.has_value()) << text;
  return fragments.value_or(XMLFragments());
}

std::vector<std::string> names(const XMLFragments& fragments) {
  std::vector<std::string> result;
  for (const Child& child : fragments.children) result.push_back(child.name);
  return result;
}

TEST(XMLFragments, SplitsDeclarationRootAndChildren) {
  const auto fragments = split(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- note -->\n"
      "<x:worksheet xmlns:x=\"urn:s\" a='1>2'>\n  <x:sheetPr/>\n  <!-- between -->\n"
      "  <x:sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row></x:sheetData>\n"
      "  <extLst><ext uri=\"a>b\"><!-- <not/> --><![CDATA[</extLst>]]></ext></extLst>\n"
      "</x:worksheet>\ntrailing <junk/>");
  EXPECT_EQ(fragments.declaration.view(), "<?xml version=\"1.0\"?>\n<!-- note -->\n");
  EXPECT_EQ(fragments.rootStart, "<x:worksheet xmlns:x=\"urn:s\" a='1>2'>");
  EXPECT_EQ(fragments.rootName, "x:worksheet");
  EXPECT_EQ(fragments.rootPrefix(), "x:");
  EXPECT_EQ(names(fragments), (std::vector<std::string>{"sheetPr", "", "sheetData", "extLst"}));
  EXPECT_EQ(fragments.child("extLst")->raw.view(),
            "<extLst><ext uri=\"a>b\"><!-- <not/> --><![CDATA[</extLst>]]></ext></extLst>");
  EXPECT_EQ(fragments.text(),
            "<?xml version=\"1.0\"?>\n<!-- note -->\n<x:worksheet xmlns:x=\"urn:s\" a='1>2'><x:sheetPr/>"
            "<!-- between --><x:sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row></x:sheetData>"
            "<extLst><ext uri=\"a>b\"><!-- <not/> --><![CDATA[</extLst>]]></ext></extLst></x:worksheet>");
  const auto bytes = fragments.data();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), fragments.text());
  EXPECT_EQ(split("<a/>").rootPrefix(), "");
}

TEST(XMLFragments, SelfClosingRoot) {
  const auto fragments = split("<Properties xmlns=\"urn:p\" />");
  EXPECT_EQ(fragments.rootStart, "<Properties xmlns=\"urn:p\" >");
  EXPECT_TRUE(fragments.children.empty());
  EXPECT_EQ(fragments.text(), "<Properties xmlns=\"urn:p\" ></Properties>");
}

TEST(XMLFragments, UnfinishedInput) {
  // A child cut off before its end tag is left out; a missing root end is tolerated.
  EXPECT_EQ(names(split("<r><a/><b>text<c/>")), (std::vector<std::string>{"a"}));
  EXPECT_EQ(XMLFragments::fromData(std::string_view("<r><!-- open")), std::nullopt);
  EXPECT_EQ(XMLFragments::fromData(std::string_view("<r><a x=\"1></r>")), std::nullopt);
  EXPECT_EQ(XMLFragments::fromData(std::string_view("<?xml version=\"1.0\"")), std::nullopt);
  EXPECT_EQ(XMLFragments::fromData(std::string_view("just text")), std::nullopt);
  EXPECT_EQ(XMLFragments::fromData(std::string_view("")), std::nullopt);
}

// Comments and instructions between children are kept where they stand, as
// children without a name that no search by name finds and no count of
// elements counts; whitespace between children is not kept.
TEST(XMLFragments, KeepsCommentsAndInstructionsBetweenChildren) {
  const auto fragments = split("<r><a/><!-- note --> <?pi x?>\n<b>t</b><!--><c/>--></r>");
  EXPECT_EQ(names(fragments), (std::vector<std::string>{"a", "", "", "b", ""}));
  EXPECT_EQ(fragments.text(), "<r><a/><!-- note --><?pi x?><b>t</b><!--><c/>--></r>");
  EXPECT_EQ(fragments.child(""), nullptr);
  EXPECT_EQ(XMLFragments::appendingChildren(std::vector<std::string>{"<d/>"},
                                            "<r count=\"2\"><a/><!-- n --><b/></r>", "r"),
            "<r count=\"3\"><a/><!-- n --><b/><d/></r>");
}

// A stray end tag before the root must not make the root look closed.
TEST(XMLFragments, StrayEndTagBeforeRoot) {
  const auto fragments = split("</x><root><a/><b></b></root>");
  EXPECT_EQ(fragments.rootName, "root");
  EXPECT_EQ(names(fragments), (std::vector<std::string>{"a", "b"}));
}

TEST(XMLFragments, InvalidUTF8IsRepaired) {
  const auto fragments = split("<r><a>\xFF</a></r>");
  EXPECT_EQ(fragments.children.at(0).raw.view(), "<a>\xEF\xBF\xBD</a>");
}

// A part in UTF-16 comes back as UTF-8 that says so; its bytes are never
// taken for UTF-8.
TEST(XMLFragments, TranscodesOtherEncodings) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><a>\xC3\xA9\xE4\xB8\xAD</a></r>";
  const std::u16string wide = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><a>\u00E9\u4E2D</a></r>";
  std::string littleEndian = "\xFF\xFE", bigEndian = "\xFE\xFF", noMark;
  for (const char16_t c : wide) {
    littleEndian += {char(c & 0xFF), char(c >> 8)};
    bigEndian += {char(c >> 8), char(c & 0xFF)};
    noMark += {char(c & 0xFF), char(c >> 8)};
  }
  const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a>\xC3\xA9\xE4\xB8\xAD</a></r>";
  for (const std::string& bytes : {littleEndian, bigEndian, noMark}) {
    EXPECT_EQ(split(bytes).text(), expected);
  }
  // An odd byte count is no UTF-16: refused, not guessed at.
  EXPECT_EQ(XMLFragments::fromData(std::string_view(littleEndian).substr(0, littleEndian.size() - 1)),
            std::nullopt);

  EXPECT_EQ(split("<?xml version='1.0' encoding='ISO-8859-1'?><r><a>\xE9</a></r>").text(),
            "<?xml version='1.0' encoding='UTF-8'?><r><a>\xC3\xA9</a></r>");
  EXPECT_EQ(XMLFragments::fromData(std::string_view("<?xml version='1.0' encoding='no-such'?><r/>")),
            std::nullopt);
  // Labelled UTF-16 but read as 8-bit text: refused rather than guessed at.
  EXPECT_EQ(XMLFragments::fromData(std::string_view("<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>")),
            std::nullopt);
}

// A stream goes on with what it read of a name after 64 KB: names are compared
// up to that.
constexpr std::size_t namePrefix = 60000;

// What a stream reports of a part fed in pieces of `piece` bytes: what comes
// before the root and the root's start tag, then the name and raw text of
// each child it ended; none when the part does not split.
std::optional<std::vector<std::pair<std::string, std::string>>> streamed(std::string_view text,
                                                                         std::size_t piece) {
  struct Collected : XMLFragments::Stream::Sink {
    std::vector<std::pair<std::string, std::string>> children;
    bool open = false;
    void rootStarts(std::string_view declaration, std::string_view startTag) override {
      EXPECT_TRUE(children.empty());
      std::string root(startTag);
      // The split opens a self-closing root.
      if (root.ends_with("/>")) root.erase(root.size() - 2, 1);
      children.emplace_back("declaration", Text::repairUTF8(declaration));
      children.emplace_back("root", Text::repairUTF8(root));
    }
    void childStarts(std::string_view name) override {
      EXPECT_FALSE(open);
      EXPECT_FALSE(children.empty());
      children.emplace_back(Text::repairUTF8(name.substr(0, namePrefix)), "");
      open = true;
    }
    void childText(std::string_view raw) override {
      EXPECT_TRUE(open);
      children.back().second += raw;
    }
    void childEnds() override {
      EXPECT_TRUE(open);
      open = false;
    }
  } collected;
  XMLFragments::Stream stream(collected);
  for (std::size_t at = 0; at < text.size(); at += piece) stream.feed(text.substr(at, piece));
  if (!stream.finish()) return std::nullopt;
  if (collected.open) collected.children.pop_back();
  for (auto& child : collected.children) child.second = Text::repairUTF8(child.second);
  return collected.children;
}

// The children the split lists, as a stream reports them.
std::optional<std::vector<std::pair<std::string, std::string>>> splitChildren(std::string_view text) {
  const auto fragments = XMLFragments::fromData(text);
  if (!fragments) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> children = {
      {"declaration", std::string(fragments->declaration.view())}, {"root", fragments->rootStart}};
  for (const Child& child : fragments->children) {
    const std::string_view name = child.isElement() ? XMLFragments::elementName(child.raw.view()) : "";
    children.emplace_back(name.substr(0, namePrefix), child.raw.view());
  }
  return children;
}

// Fed in pieces of any size, down to single bytes that cut every construct,
// a stream finds the root and the children the split finds, in damaged parts
// too.
TEST(XMLFragments, StreamFindsTheChildrenTheSplitFinds) {
  const std::vector<std::string> parts = {
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- note -->\n"
      "<x:worksheet xmlns:x=\"urn:s\" a='1>2'>\n  <x:sheetPr/>\n  <!-- between --><?pi x?>\n"
      "  <x:sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row></x:sheetData>\n"
      "  <extLst><ext uri=\"a>b\"><!-- <not/> --><![CDATA[</extLst>]]><?q ?></ext></extLst>\n"
      "<dataValidations count=\"1\"><dataValidation sqref='A1'><formula1>'My Data'!$A$1</formula1>"
      "</dataValidation></dataValidations><drawing r:id=\"rId1\" /><a\xFF/><!-->--><!DOCTYPE x><![C>"
      "</x:worksheet>\ntrailing <junk/>",
      "</x><root><a/><b></b></root>",
      "<r><a/><b>text<c/>",
      "<r><!-- open",
      "<r><a x=\"1></r>",
      "<?xml version=\"1.0\"",
      "<Properties xmlns=\"urn:p\" />",
      "<r><" + std::string(70000, 'n') + " v=\"1\"/><" + std::string(70000, 'm') + ">x</" +
          std::string(70000, 'm') + "></r>",
      "just text",
      "",
  };
  std::mt19937 random(7);
  std::vector<std::string> cases = parts;
  for (int round = 0; round < 3000; ++round) cases.push_back(damagedText(parts[0], random));
  for (const std::string& text : cases) {
    const auto expected = splitChildren(text);
    for (const std::size_t piece :
         {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(64), text.size() + 1}) {
      ASSERT_TRUE(streamed(text, piece) == expected) << piece << " " << text.substr(0, 400);
    }
  }
}

// Parts that must be transcoded are left to the whole-part split.
TEST(XMLFragments, StreamLeavesOtherEncodingsToTheSplit) {
  struct Nothing : XMLFragments::Stream::Sink {
    void childStarts(std::string_view) override { ADD_FAILURE(); }
    void childText(std::string_view) override { ADD_FAILURE(); }
    void childEnds() override { ADD_FAILURE(); }
  } nothing;
  for (const std::string_view text :
       {std::string_view("\xFF\xFE<\0r\0>\0<\0a\0/\0>\0", 16),
        std::string_view("<?xml version='1.0' encoding='ISO-8859-1'?><r><a/></r>")}) {
    XMLFragments::Stream stream(nothing);
    for (const char c : text) stream.feed(std::string_view(&c, 1));
    EXPECT_FALSE(stream.finish());
    EXPECT_TRUE(stream.needsWholePart());
  }
}

TEST(XMLFragments, SetChildFollowsOrder) {
  const std::vector<std::string_view> order = {"sheetPr", "dimension", "sheetViews", "sheetData",
                                               "mergeCells"};
  auto fragments = split("<w><sheetPr/><sheetData/><extLst/><foreign/></w>");
  fragments.setChild("sheetViews", XMLFragments::Raw("<sheetViews/>"), order);
  fragments.setChild("mergeCells", XMLFragments::Raw("<mergeCells/>"), order);
  fragments.setChild("unlisted", XMLFragments::Raw("<unlisted/>"), order);
  EXPECT_EQ(names(fragments), (std::vector<std::string>{"sheetPr", "sheetViews", "sheetData", "mergeCells",
                                                        "extLst", "foreign", "unlisted"}));
  fragments.setChild("sheetData", XMLFragments::Raw("<sheetData><row/></sheetData>"), order);
  EXPECT_EQ(fragments.child("sheetData")->raw.view(), "<sheetData><row/></sheetData>");
  fragments.setChild("extLst", std::nullopt, order);
  fragments.setChild("absent", std::nullopt, order);
  EXPECT_EQ(names(fragments), (std::vector<std::string>{"sheetPr", "sheetViews", "sheetData", "mergeCells",
                                                        "foreign", "unlisted"}));

  auto empty = split("<w><foreign/></w>");
  empty.setChild("sheetPr", XMLFragments::Raw("<sheetPr/>"), order);
  EXPECT_EQ(names(empty), (std::vector<std::string>{"sheetPr", "foreign"}));
}

TEST(XMLFragments, TagNames) {
  EXPECT_EQ(XMLFragments::elementName("</x:row r=\"1\">"), "x:row");
  EXPECT_EQ(XMLFragments::elementName("<c/>"), "c");
  EXPECT_EQ(XMLFragments::localName("<a:b:c\tz='1'>"), "c");
  // As the reader takes it: a name that ends in a colon has no local name.
  EXPECT_EQ(XMLFragments::localName("<a:>"), "");
  EXPECT_EQ(XMLFragments::localName("<:a>"), "a");
  EXPECT_EQ(XMLFragments::startTagEnd("<a b=\">\">text</a>"), 9u);
  EXPECT_EQ(XMLFragments::startTagEnd("<a b=\">"), 7u);
}

TEST(XMLFragments, Attributes) {
  EXPECT_EQ(XMLFragments::attribute("id", "<sheet r:id=\"rId1\"/>"), std::nullopt);
  EXPECT_EQ(XMLFragments::attribute("id", "<sheet r:id=\"rId1\" id = 'x&amp;y'/>"), "x&y");
  EXPECT_EQ(XMLFragments::attribute("name", "<a\nname=\"&lt;&#x41;&#66;\">x name=\"no\"</a>"), "<AB");
  EXPECT_EQ(XMLFragments::attribute("name", "<a><b name=\"inner\"/></a>"), std::nullopt);
  EXPECT_EQ(XMLFragments::attribute("r", "<c r=\"1\" rr=\"2\"/>"), "1");
}

// Text inside another attribute's quoted value is never an attribute.
TEST(XMLFragments, AttributesInsideQuotedValuesAreText) {
  const std::string_view tag = "<sheet name=\"a state='x' b sheetId='9'\" sheetId=\"2\" n='c state=\"y\"'/>";
  EXPECT_EQ(XMLFragments::attribute("state", tag), std::nullopt);
  EXPECT_EQ(XMLFragments::attribute("sheetId", tag), "2");
  EXPECT_EQ(XMLFragments::settingAttribute("state", "hidden", tag),
            "<sheet name=\"a state='x' b sheetId='9'\" sheetId=\"2\" n='c state=\"y\"' state=\"hidden\"/>");
  EXPECT_EQ(XMLFragments::settingAttribute("sheetId", "3", tag),
            "<sheet name=\"a state='x' b sheetId='9'\" sheetId=\"3\" n='c state=\"y\"'/>");
  EXPECT_EQ(XMLFragments::namespacePrefix("<w a='xmlns:q=\"urn:r\"' xmlns:r=\"urn:r\">", "urn:r"), "r");
  EXPECT_EQ(XMLFragments::namespacePrefix("<w a='xmlns:q=\"urn:r\"'>", "urn:r"), std::nullopt);
  EXPECT_EQ(XMLFragments::namespacePrefix("<w xmlns:1q=\"urn:r\" xmlns:x=\"urn:s\">", "urn:r"), std::nullopt);
}

TEST(XMLFragments, SettingAttributes) {
  EXPECT_EQ(XMLFragments::settingAttribute("count", "3", "<fonts/>"), "<fonts count=\"3\"/>");
  EXPECT_EQ(XMLFragments::settingAttribute("count", "3", "<fonts x=\"1\"><font/></fonts>"),
            "<fonts x=\"1\" count=\"3\"><font/></fonts>");
  EXPECT_EQ(XMLFragments::settingAttribute("count", std::nullopt, "<fonts  count = '2' x=\"1\"/>"),
            "<fonts  x=\"1\"/>");  // only the one space before the name goes
  EXPECT_EQ(XMLFragments::settingAttribute("count", "a\"b<", "<fonts count=\"2\">"),
            "<fonts count=\"a&quot;b&lt;\">");
  EXPECT_EQ(XMLFragments::settingAttribute("absent", std::nullopt, "<a/>"), "<a/>");
}

TEST(XMLFragments, AppendingChildren) {
  const std::vector<std::string> fonts = {"<font><b/></font>", "<font/>"};
  EXPECT_EQ(XMLFragments::appendingChildren(fonts, std::nullopt, "fonts"),
            "<fonts count=\"2\"><font><b/></font><font/></fonts>");
  EXPECT_EQ(
      XMLFragments::appendingChildren(fonts, "<x:fonts count=\"1\" y=\"z\"><x:font/></x:fonts>", "fonts"),
      "<x:fonts count=\"3\" y=\"z\"><x:font/><font><b/></font><font/></x:fonts>");
  EXPECT_EQ(XMLFragments::appendingChildren(fonts, "<fonts/>", "fonts"),
            "<fonts count=\"2\"><font><b/></font><font/></fonts>");
  EXPECT_EQ(XMLFragments::appendingChildren(fonts, "not xml", "fonts"), std::nullopt);
}

TEST(XMLEscapes, Attribute) {
  EXPECT_EQ(XMLFragments::escapeAttribute("a\tb\nc\rd\"e&f<g>h'i\x01j\xEF\xBF\xBEk\xEF\xBF\xBF\xC3\xA9"),
            "a&#9;b&#10;c&#13;d&quot;e&amp;f&lt;g&gt;h'ijk\xC3\xA9");
}

TEST(XMLEscapes, TextAndHexEscapesRoundTrip) {
  EXPECT_EQ(XMLFragments::escapeText("a_x0041_b"), "a_x005F_x0041_b");
  EXPECT_EQ(XMLFragments::escapeText("\r\t\n\x01\"&<>\xEF\xBF\xBF"),
            "_x000D_\t\n_x0001_\"&amp;&lt;&gt;_xFFFF_");
  EXPECT_EQ(XMLFragments::escapeText("_x00_ _xABCD"), "_x00_ _xABCD");
  for (const std::string_view text :
       {"a_x0041_b", "_x005F_x0041__x", "line\rbreak", "\x01\x1F_xffff_", "plain"}) {
    // What the XML parser would hand back for the escaped text: the entity
    // references resolved.
    const std::string written = XMLFragments::decodeEntities(XMLFragments::escapeText(text));
    EXPECT_EQ(XMLFragments::decodeHexEscapes(written), text);
  }
}

TEST(XMLEscapes, DecodeHexEscapes) {
  EXPECT_EQ(XMLFragments::decodeHexEscapes("_x0041__x00e9_"), "A\xC3\xA9");
  EXPECT_EQ(XMLFragments::decodeHexEscapes("_x005F_x0041_"), "_x0041_");
  EXPECT_EQ(XMLFragments::decodeHexEscapes("_xD800_ and _x004"), "_xD800_ and _x004");
  EXPECT_EQ(XMLFragments::decodeHexEscapes("__x0042_"), "_B");
  // Runs of one text are appended after what came before; a text without
  // escapes is handed back as it stands.
  std::string runs = "a_x0041_";
  XMLFragments::appendDecodedHexEscapes(runs, "b_x0042_");
  XMLFragments::appendDecodedHexEscapes(runs, "c");
  EXPECT_EQ(runs, "a_x0041_bBc");
  std::string decoded = "left over";
  const std::string_view plain = "no escape";
  EXPECT_EQ(XMLFragments::decodedHexEscapes(plain, decoded).data(), plain.data());
  EXPECT_EQ(XMLFragments::decodedHexEscapes("_x0043_", decoded), "C");
}

TEST(XMLEscapes, FormulaText) {
  EXPECT_EQ(XMLFragments::escapeFormulaText("A1&\"x\"\r\n\t\x02<>\xEF\xBF\xBE"),
            "A1&amp;\"x\"&#13;\n\t&lt;&gt;");
}

TEST(XMLEscapes, DecodeEntities) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
      {"&unknown; &#65;&#x42;&#X43;", "&unknown; ABC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xD800; &#x110000; &#99999999999; &#; &#x;", "&#xD800; &#x110000; &#99999999999; &#; &#x;"},
      {"a &amp b", "a &amp b"},
      {"x & y &lt;", "x & y &lt;"},  // "& y &lt;" is one unknown name up to the first ";"
      {"no semicolon & here", "no semicolon & here"},
  };
  for (const Case& c : cases) EXPECT_EQ(XMLFragments::decodeEntities(c.in), c.out) << c.in;
}

// A comment or instruction ends at its terminator after its opening, as the
// parser reads it: "<!-->" and "<?>" open one that goes on. The split and the
// stream in pieces of every size list the children a reader sees, and the
// comments and instructions between them without a name.
TEST(XMLFragments, CommentsAndInstructionsEndOnlyAfterTheirOpening) {
  struct Case {
    std::string text;
    std::vector<std::string> children;
  };
  const std::vector<Case> cases = {
      {"<r><!--><a/>--><b/></r>", {"", "b"}},
      {"<r><?><a/>?><b/></r>", {"", "b"}},
      {"<r><!----><a/><?p?><b/></r>", {"", "a", "", "b"}},
      {"<r><a><!--></a>--></a><b/></r>", {"a", "b"}},
      {"<r><![CDATA[]]><a/></r>", {"a"}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(names(split(test.text)), test.children) << test.text;
    for (std::size_t piece = 1; piece <= test.text.size(); ++piece) {
      const auto children = streamed(test.text, piece);
      ASSERT_TRUE(children) << test.text;
      std::vector<std::string> streamedNames;
      for (std::size_t k = 2; k < children->size(); ++k) streamedNames.push_back((*children)[k].first);
      EXPECT_EQ(streamedNames, test.children) << test.text << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tavlo::XMLFragmentsTests
