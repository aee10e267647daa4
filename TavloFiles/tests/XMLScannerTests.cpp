#include <expat.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLEventRelay.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/tests/EventLog.h"
#include "TavloFiles/tests/PartBytes.h"
#include "TavloFiles/tests/PrefixCheck.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::XMLScannerTests {
namespace {

std::vector<std::string> scanned(std::string_view xml) {
  EventLog recorder;
  XMLScanner::scan(xml, "part.xml", recorder);
  return recorder.events;
}

XLSXError scanError(std::string_view xml) {
  EventLog recorder;
  try {
    XMLScanner::scan(xml, "xl/worksheets/sheet1.xml", recorder);
  } catch (const XLSXError& error) {
    return error;
  }
  ADD_FAILURE() << "scanned";
  return XLSXError::legacyExcelFormat();
}

using Events = std::vector<std::string>;

// Scans the text fed in pieces of `piece` bytes.
void scanInPieces(std::string_view xml, std::size_t piece, XMLScanHandler& handler) {
  XMLScanner scanner("part.xml", handler);
  for (std::size_t at = 0; at < xml.size(); at += piece) {
    const std::string_view slice = xml.substr(at, piece);
    scanner.feed(std::span(reinterpret_cast<const std::uint8_t*>(slice.data()), slice.size()));
  }
  scanner.finish();
}

// A package holding the text as one deflated part named "sheet.xml".
ZipArchive deflatedSheet(const std::string& xml) {
  ZipWriter writer;
  writer.addFile("sheet.xml", xml, ZipWriter::Packing::deflate, DOSDateTime::earliest());
  return ZipArchive(writer.finished());
}

TEST(XMLScanner, OwnTextOnly) {
  EXPECT_EQ(scanned("<a>x<b>y</b>z</a>"), (Events{"+a", "+b", "-b|y", "-a|xz"}));
  EXPECT_EQ(scanned("<a><![CDATA[<&>]]>&amp;<!-- no --><?pi no?></a>"), (Events{"+a", "-a|<&>&"}));
  EXPECT_EQ(scanned("<a>\r\n &#x1F600; </a>"), (Events{"+a", "-a|\n \xF0\x9F\x98\x80 "}));
}

// Whitespace after an end tag or an empty element means nothing, and the
// parser is spared most of a long run of it; whitespace that is text (also
// after a reference), in CDATA, a tag or a value keeps every byte, whole or
// in pieces.
TEST(XMLScanner, LongWhitespaceThatIsTextKeepsEveryByte) {
  const std::string run = std::string(3000, ' ') + "\n\t\r" + std::string(3000, ' ');
  const std::string read = std::string(3000, ' ') + "\n\t\n" + std::string(3000, ' ');  // CR LF ends lines
  struct Case {
    std::string xml;
    Events events;
  };
  const std::vector<Case> cases = {
      {"<a><t>" + run + "</t></a>", {"+a", "+t", "-t|" + read, "-a|"}},
      {"<a><b/><t>x" + run + "y</t></a>", {"+a", "+b", "-b|", "+t", "-t|x" + read + "y", "-a|"}},
      {"<a><b/><t><![CDATA[</x>" + run + "]]>" + run + "</t></a>",
       {"+a", "+b", "-b|", "+t", "-t|</x>" + read + read, "-a|"}},
      {"<a><b v=\"/>" + run + "\" w='>'>" + run + "</b></a>",
       {"+a", "+b v=/>" + std::string(3000, ' ') + "   " + std::string(3000, ' ') + " w=>", "-b|" + read,
        "-a|"}},
      {"<a><b/>" + run + "<t>" + run + "</t>" + run + "</a>", {"+a", "+b", "-b|", "+t", "-t|" + read}},
      // After a reference the text goes on, after a child's end as elsewhere.
      {"<a><t>x&amp;" + run + "y</t></a>", {"+a", "+t", "-t|x&" + read + "y", "-a|"}},
      {"<a><t><b/>&amp;" + run + "y</t></a>", {"+a", "+t", "+b", "-b|", "-t|&" + read + "y", "-a|"}},
      {"<a><t>&#65;" + run + "</t></a>", {"+a", "+t", "-t|A" + read, "-a|"}},
  };
  for (const Case& test : cases) {
    for (const std::size_t piece :
         {test.xml.size(), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4097)}) {
      EventLog recorder;
      scanInPieces(test.xml, piece, recorder);
      // The root's own text is whitespace between its children: not compared.
      ASSERT_EQ(recorder.events.size(), test.events.size() + (test.events.back() == "-a|" ? 0 : 1));
      for (std::size_t i = 0; i < test.events.size(); ++i)
        EXPECT_EQ(recorder.events[i], test.events[i]) << test.xml.substr(0, 40) << " in pieces of " << piece;
    }
  }
}

TEST(XMLScanner, LocalNamesAndNamespaceDeclarationsDropped) {
  EXPECT_EQ(scanned("<x:root xmlns:x=\"urn:a\" xmlns=\"urn:b\" r:id=\"rId1\" v=\"&lt;1&gt;\"/>"),
            (Events{"+root id=rId1 v=<1>", "-root|"}));
  EXPECT_EQ(scanned("<root xmlns=\"urn:a\"/>"), scanned("<p:root xmlns:p=\"urn:a\"/>"));
  // Undeclared prefixes are tolerated.
  EXPECT_EQ(scanned("<u:a u:b=\"1\"/>"), (Events{"+a b=1", "-a|"}));

  EventLog recorder;
  XMLScanner::scan(std::string_view("<a r:id=\"1\" id=\"2\"/>"), "p", recorder);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_TRUE(recorder.events[0] == "+a id=1 id=2") << recorder.events[0];
}

// Only elements whose handler asks for their text collect it: the spaces
// between rows reach nobody, however many there are, on one thread or two.
TEST(XMLScanner, TextOnlyWhereTheHandlerAsks) {
  struct ValuesOnly : EventLog {
    bool keepsText(std::string_view name) const override { return name == "v"; }
  };
  const std::string xml = "<sheetData>" + std::string(100000, ' ') + "<row> <c> <v>1<![CDATA[2]]></v> </c>" +
                          std::string(300000, ' ') + "</row></sheetData>";
  const Events expected = {"+sheetData", "+row", "+c", "+v", "-v|12", "-c|", "-row|", "-sheetData|"};
  ValuesOnly direct;
  XMLScanner::scan(xml, "p", direct);
  EXPECT_EQ(direct.events, expected);

  const ZipArchive archive = deflatedSheet(xml);
  ValuesOnly relayed;
  XMLEventRelay::scan(archive, archive.entries()[0], "sheet.xml", relayed);
  EXPECT_EQ(relayed.events, expected);
}

// A handler may keep only so many bytes of an element's text: the rest is
// dropped as it streams in, before a character that would not fit whole,
// and nothing after such a cut is kept, on one thread or two.
TEST(XMLScanner, TextKeptUpToTheHandlersLimit) {
  struct SixBytes : EventLog {
    bool keepsText(std::string_view name) const override { return name == "v"; }
    std::size_t textLimit(std::string_view) const override { return 6; }
  };
  const std::string xml = "<r><v>abcdefgh</v><v>abcde&#xE9;x</v><v>ab&#x1F600;cd</v><v>a" +
                          std::string(100000, 'b') + "</v><v>abc</v></r>";
  const Events expected = {
      "+r", "+v",        "-v|abcdef", "+v",     "-v|abcde", "+v", "-v|ab\xF0\x9F\x98\x80",
      "+v", "-v|abbbbb", "+v",        "-v|abc", "-r|"};
  SixBytes direct;
  XMLScanner::scan(xml, "p", direct);
  EXPECT_EQ(direct.events, expected);

  const ZipArchive archive = deflatedSheet(xml);
  SixBytes relayed;
  XMLEventRelay::scan(archive, archive.entries()[0], "sheet.xml", relayed);
  EXPECT_EQ(relayed.events, expected);
}

// The parser is spared the text past what the handler keeps of it (and a few
// kilobytes more): what the handler gets is the same, in pieces of any size,
// with characters of several bytes, references, prefixes and line ends.
TEST(XMLScanner, LongTextReadsAlikeInPieces) {
  struct KeepsV : EventLog {
    explicit KeepsV(std::size_t limit) : limit(limit) {}
    std::size_t limit;
    bool keepsText(std::string_view name) const override { return name == "v"; }
    std::size_t textLimit(std::string_view) const override { return limit; }
  };
  std::string accents, crlf, lf;
  for (int i = 0; i < 5000; ++i) accents += "\xC3\xA9";
  for (int i = 0; i < 9000; ++i) crlf += "\r\n";
  for (int i = 0; i < 9000; ++i) lf += "\n";
  const std::string longPrefix(300, 'p'), tenThousand(10000, 'a');
  struct Case {
    std::string xml;
    Events events;
    std::size_t limit = 6;  // of a "v" element's text
  };
  const std::vector<Case> cases = {
      {"<r><v>" + accents + "</v><w>" + accents + "</w><v>x</v></r>",
       {"+r", "+v", "-v|\xC3\xA9\xC3\xA9\xC3\xA9", "+w", "-w|", "+v", "-v|x", "-r|"}},
      {"<r><x:v>" + std::string(9000, 'a') + "&amp;" + accents + "</x:v></r>",
       {"+r", "+v", "-v|aaaaaa", "-r|"}},
      {"<r><v>ab" + std::string(9000, 'c') + "<![CDATA[d]]>" + std::string(9000, 'e') + "</v></r>",
       {"+r", "+v", "-v|abcccc", "-r|"}},
      {"<r><v><![CDATA[" + accents + "]]]></v><v>a<![CDATA[" + std::string(9000, 'b') + "]]>c</v></r>",
       {"+r", "+v", "-v|\xC3\xA9\xC3\xA9\xC3\xA9", "+v", "-v|abbbbb", "-r|"}},
      {"<r><v>" + std::string(9000, 'a') + "<![CDATA[b]]><![CDATA[c]]>d</v></r>",
       {"+r", "+v", "-v|aaaaaa", "-r|"}},
      {"<r><v>ab<!-- c -->" + std::string(9000, 'd') + "<?p?>" + std::string(9000, 'e') + "</v></r>",
       {"+r", "+v", "-v|abdddd", "-r|"}},
      {"<r><v>" + std::string(9000, 'a') + "<!-- b -->c<?p?>d</v></r>", {"+r", "+v", "-v|aaaaaa", "-r|"}},
      // A long comment or instruction, anywhere, means nothing to the handler.
      {"<r><!--" + std::string(4095, 'a') + "-b" + std::string(9000, 'c') + "--><v>ab<?p " +
           std::string(9000, 'd') + "?>cdefg</v></r><!-- " + std::string(9000, 'e') + "-->",
       {"+r", "+v", "-v|abcdef", "-r|"}},
      // References padded past the bytes handed over still stand for one character each.
      {"<r><v>&#" + std::string(5000, '0') + "65;&#" + std::string(5000, '0') +
           "66;<![CDATA[cdefgh]]></v></r>",
       {"+r", "+v", "-v|ABcdef", "-r|"}},
      // What looks like a start tag in a comment or instruction starts no text.
      {"<r><!-- a > <v>" + std::string(9000, 'x') + " --><?p a > <v>" + std::string(9000, 'x') +
           " ?><v>ab</v></r>",
       {"+r", "+v", "-v|ab", "-r|"}},
      // A prefix longer than any name the handler is asked about is no part of the local name.
      {"<r><" + longPrefix + ":v>" + tenThousand + "</" + longPrefix + ":v></r>",
       {"+r", "+v", "-v|" + tenThousand, "-r|"},
       10000},
      // The handler hears a CR LF as one LF.
      {"<r><v>" + crlf + "</v></r>", {"+r", "+v", "-v|" + lf, "-r|"}, 10000},
      {"<r><v><![CDATA[" + crlf + "]]></v></r>", {"+r", "+v", "-v|" + lf, "-r|"}, 10000},
      {"<r><v>x<!---->" + crlf + "</v></r>", {"+r", "+v", "-v|x" + lf, "-r|"}, 10000},
  };
  for (const Case& test : cases) {
    for (const std::size_t piece :
         {test.xml.size(), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4097)}) {
      KeepsV recorder(test.limit);
      scanInPieces(test.xml, piece, recorder);
      EXPECT_EQ(recorder.events, test.events) << test.xml.substr(0, 12) << " in pieces of " << piece;
    }
  }
}

// Text and whitespace the parser is spared still count their lines, so that
// damage after them is reported on its own line.
TEST(XMLScanner, DamageAfterLongTextNamesItsLine) {
  struct SixBytes : EventLog {
    bool keepsText(std::string_view name) const override { return name == "v"; }
    std::size_t textLimit(std::string_view) const override { return 6; }
  };
  std::string lines, cdata, breaks(5000, '\n');
  for (int i = 0; i < 5000; ++i) lines += "abc\n";
  for (int i = 0; i < 5000; ++i) cdata += "]]\n";
  for (const std::string& before : {"<v>" + lines + "</v>", "<v><![CDATA[" + cdata + "]]></v>",
                                    "<v/>" + breaks, "<!--" + lines + "-->"}) {
    const std::string xml = "<r>" + before + "\n<w>\n</r>";
    for (const std::size_t piece : {xml.size(), std::size_t(2), std::size_t(3), std::size_t(4097)}) {
      SixBytes recorder;
      std::optional<int> line;
      try {
        scanInPieces(xml, piece, recorder);
      } catch (const XLSXError& error) {
        line = error.line();
      }
      EXPECT_EQ(line, 5003) << before.substr(0, 12) << " in pieces of " << piece;
    }
  }
}

// The parser counts a CR, an LF, or the two together as one line break; so
// must the lines of whitespace it is spared, even where the bytes handed over
// end between a CR and its LF.
TEST(XMLScanner, DamageAfterSparedLineEndsNamesItsLine) {
  std::string crlf;
  for (int i = 0; i < 3000; ++i) crlf += "\r\n";
  for (const std::string& run : {" " + crlf, crlf, std::string(5000, '\r')}) {
    const std::string xml = "<r><v/>" + run + "<w>\n</r>";
    int breaks = 0;
    for (std::size_t at = 0; at < xml.size(); ++at)
      if (xml[at] == '\n' || (xml[at] == '\r' && xml[at + 1] != '\n')) ++breaks;
    EXPECT_EQ(scanError(xml).line(), breaks + 1) << run.size() << " bytes";
  }
}

// The parser reads a tag, a reference or a declaration whole, and afresh
// each time more of it comes. One longer than any a spreadsheet program
// writes is refused where it starts, in whatever pieces it comes; one up to
// that length reads as it is.
TEST(XMLScanner, MarkupPastTheLongestIsRefused) {
  struct Case {
    int line;  // where the long stretch starts
    std::string before;
    char fill;
    std::string after;
    Events events;  // of the stretch that fits, "~" standing for it
  };
  const std::vector<Case> cases = {
      {2, "<r>\n<a b=\"", 'x', "\"/></r>", {"+r", "+a b=~", "-a|", "-r|\n"}},
      {2, "<r>\n<a", ' ', "b=\"1\"/></r>", {"+r", "+a b=1", "-a|", "-r|\n"}},
      {2, "<r>\n</r", ' ', ">", {"+r", "-r|\n"}},
      {2, "<r>\n<v>&#", '0', "65;</v></r>", {"+r", "+v", "-v|A", "-r|\n"}},
      {1, "<?xml version=\"1.0\"", ' ', "?>\n<r/>", {"+r", "-r|"}},
  };
  const std::size_t longest = XMLScanner::longestMarkup;
  for (const Case& test : cases) {
    for (const bool past : {false, true}) {
      const std::string fill(past ? longest + 1 : longest - 64, test.fill);
      const std::string xml = test.before + fill + test.after;
      for (const std::size_t piece : {xml.size(), std::size_t(4097)}) {
        const std::string label = test.before + (past ? " past the longest" : " fitting") + " in pieces of " +
                                  std::to_string(piece);
        EventLog recorder;
        std::optional<XLSXError> refused;
        try {
          scanInPieces(xml, piece, recorder);
        } catch (const XLSXError& error) {
          refused = error;
        }
        if (!past) {
          EXPECT_FALSE(refused) << label << ": " << (refused ? refused->description() : "");
          Events expected = test.events;
          for (std::string& event : expected)
            if (const std::size_t at = event.find('~'); at != std::string::npos) event.replace(at, 1, fill);
          EXPECT_TRUE(recorder.events == expected) << label;
          continue;
        }
        ASSERT_TRUE(refused) << label;
        EXPECT_EQ(refused->kind(), XLSXError::Kind::malformedXML) << label;
        EXPECT_EQ(refused->line(), test.line) << label;
        EXPECT_NE(refused->reason().find("longer than"), std::string::npos)
            << label << ": " << refused->reason();
      }
    }
  }
}

// The bytes after a long tag are held back until the parser can be handed
// enough of them: damage it finds in them late is still reported on its own
// line, not past the lines of a comment it was spared after.
TEST(XMLScanner, DamageFoundLateNamesItsLine) {
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "abc\n";
  const std::string xml = "<r>\n<a b=\"" + std::string(100'000, 'x') + "\"/>\n</c><!--" + lines + "-->";
  for (const std::size_t piece : {xml.size(), std::size_t(3), std::size_t(4097)}) {
    EventLog recorder;
    std::optional<int> line;
    try {
      scanInPieces(xml, piece, recorder);
    } catch (const XLSXError& error) {
      line = error.line();
    }
    EXPECT_EQ(line, 3) << "in pieces of " << piece;
  }
}

// A reader that asks (the check of a part this program wrote) refuses a
// name whose prefix no element around it binds, as namespace-aware readers
// do; a binding holds within its element only.
TEST(XMLScanner, APrefixNothingBindsIsRefusedWhenAsked) {
  struct Case {
    std::string_view part;
    bool reads;
  };
  const Case cases[] = {
      {"<a xmlns=\"urn:m\" xmlns:x=\"urn:x\"><b x:c=\"1\" d=\"2\"/><x:e/></a>", true},
      {"<a><b xmlns:y=\"urn:y\" y:c=\"1\"><y:e y:f=\"\"/></b></a>", true},
      {"<a xml:space=\"preserve\"/>", true},
      {"<x:a xmlns:x=\"urn:x\"><x:b><x:c x:d=\"1\"/></x:b></x:a>", true},
      {"<x:a xmlns:x=\"urn:x\"><x:b/><x:/></x:a>", false},
      {"<a><b x:c=\"1\"/></a>", false},
      {"<a><x:b/></a>", false},
      {"<a><b xmlns:y=\"urn:y\"/><c y:d=\"1\"/></a>", false},
      {"<a><b xmlns:y=\"urn:y\"/><y:c/></a>", false},
      {"<a><b :c=\"1\"/></a>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(!prefixProblem(c.part).has_value(), c.reads);
    // Readers that do not ask take every one of them.
    EXPECT_NO_THROW(scanned(c.part));
  }
}

// A reader that takes only the root's namespace is handed the elements in
// it, whatever prefix names it where they stand, and nothing else: not an
// element under a binding of the root's prefix to another namespace, nor
// one whose name a namespace-aware reader does not take; a binding holds
// within its element only, and its end hands the next element back.
TEST(XMLScanner, OnlyTheRootsNamespaceWhenAsked) {
  struct RootNamespaceOnly : EventLog {
    bool readsRootNamespaceOnly() const override { return true; }
  };
  struct Case {
    std::string_view part;
    Events events;
  };
  const Case cases[] = {
      {"<sst xmlns=\"urn:m\" a=\"1\"><si><t>x</t></si><si/></sst>",
       {"+sst a=1", "+si", "+t", "-t|x", "-si|", "+si", "-si|", "-sst|"}},
      {"<sst><si/></sst>", {"+sst", "+si", "-si|", "-sst|"}},
      {"<x:sst xmlns:x=\"urn:m\"><x:si/><si/><y:si/><x:/><x:si/></x:sst>",
       {"+sst", "+si", "-si|", "+si", "-si|", "-sst|"}},
      {"<x:sst xmlns:x=\"urn:m\"><x:si xmlns:x=\"urn:o\"><x:t/></x:si><x:si/></x:sst>",
       {"+sst", "+si", "-si|", "-sst|"}},
      {"<sst xmlns=\"urn:m\"><si xmlns=\"urn:o\"/><si><t xmlns=\"urn:o\"/></si><t/></sst>",
       {"+sst", "+si", "-si|", "+t", "-t|", "-sst|"}},
      {"<sst xmlns=\"urn:m\"><o:g xmlns:o=\"urn:o\"><si/><o:si/></o:g><y:si xmlns:y=\"urn:m\"/></sst>",
       {"+sst", "+si", "-si|", "+si", "-si|", "-sst|"}},
      {"<sst xmlns=\"urn:m\"><:si/><a:b:si xmlns:a=\"urn:m\"/><si:/><xml:si/></sst>", {"+sst", "-sst|"}},
      {"<x:sst><x:si/><si/></x:sst>", {}},
      {"<x: xmlns:x=\"urn:m\"><x:si/></x:>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    RootNamespaceOnly reader;
    XMLScanner::scan(c.part, "part.xml", reader);
    EXPECT_EQ(reader.events, c.events);
  }
}

TEST(XMLScanner, AttributesLookup) {
  struct Probe : XMLScanHandler {
    std::optional<std::string> found, missing;
    void start(std::string_view, const XMLAttributes& attributes) override {
      if (auto value = attributes["id"]) found = std::string(*value);
      if (auto value = attributes["xmlns"]) missing = std::string(*value);
    }
    void end(std::string_view, std::string_view) override {}
  } probe;
  XMLScanner::scan(std::string_view("<a xmlns=\"urn:x\" r:id=\"rId7\"/>"), "p", probe);
  EXPECT_EQ(probe.found, "rId7");
  EXPECT_EQ(probe.missing, std::nullopt);
}

TEST(XMLScanner, MalformedNamesPartAndLine) {
  const XLSXError error = scanError("<a>\n<b>\n</a>");
  EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML);
  EXPECT_EQ(error.part(), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(error.line(), 3);
  EXPECT_FALSE(error.reason().empty());
  EXPECT_EQ(scanError("").kind(), XLSXError::Kind::malformedXML);
  EXPECT_EQ(scanError("<a>&undefined;</a>").kind(), XLSXError::Kind::malformedXML);
}

// Nothing outside the part is ever loaded, and no entity is ever expanded: a
// declaration of any kind makes the part malformed, so a part costs at most a
// bounded multiple of its own size.
TEST(XMLScanner, NoEntityDeclarations) {
  EXPECT_EQ(scanned("<a>&amp;</a>"), (Events{"+a", "-a|&"}));
  EXPECT_EQ(scanError("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>").kind(),
            XLSXError::Kind::malformedXML);
  EXPECT_EQ(scanError("<!DOCTYPE a [<!ENTITY % p \"x\">]><a/>").kind(), XLSXError::Kind::malformedXML);

  // Below expat's own amplification guard: half a kilobyte of declarations
  // that would expand to 6 MB of text.
  std::string small = "<!DOCTYPE a [<!ENTITY l0 \"" + std::string(60, 'l') + "\">";
  for (int i = 1; i < 6; ++i) {
    small += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) small += "&l" + std::to_string(i - 1) + ";";
    small += "\">";
  }
  const XLSXError refused = scanError(small + "]><a>&l5;</a>");
  EXPECT_EQ(refused.kind(), XLSXError::Kind::malformedXML);
  EXPECT_EQ(refused.part(), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(refused.reason(), XMLScanner::doctypeRefused) << refused.reason();

  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><a>&l9;</a>";
  EXPECT_EQ(scanError(laughs).kind(), XLSXError::Kind::malformedXML);
}

TEST(XMLScanner, UTF16Part) {
  const std::string_view text = "<a>\xC3\xA9</a>";
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string_view("<a>")) utf16 += {c, '\0'};
  utf16 += {'\xE9', '\0'};
  for (const char c : std::string_view("</a>")) utf16 += {c, '\0'};
  EXPECT_EQ(scanned(utf16), scanned(text));
}

// The parser is spared a text past the handler's limit from its first whole
// character after the cut, also where a ']' comes just before the cut and
// a character of several bytes just after it: the spared bytes are not
// charged to the budget of the reading.
TEST(XMLScanner, TextCutAfterABracketIsStillSpared) {
  struct SixBytes : EventLog {
    bool keepsText(std::string_view name) const override { return name == "v"; }
    std::size_t textLimit(std::string_view) const override { return 6; }
  };
  for (const std::string after : {"e", "\xC3\xA9", "\xE2\x82\xAC"}) {
    // The text's first 4,102 bytes are handed over: the ']' is the last of them.
    const std::string xml =
        "<r><v>" + std::string(4101, 'a') + "]" + after + std::string(100'000, 'b') + "</v></r>";
    const ZipArchive archive = deflatedSheet(xml);
    const std::int64_t plenty = std::int64_t(1) << 30;
    MarkupBudget budget(plenty, "too much markup");
    SixBytes recorder;
    XMLScanner::scan(archive, archive.entries()[0], "sheet.xml", recorder, &budget);
    EXPECT_EQ(recorder.events, (Events{"+r", "+v", "-v|aaaaaa", "-r|"}));
    EXPECT_LT(plenty - budget.left(), 10'000) << ::testing::PrintToString(after);
  }
}

// Keeps six bytes of a "v" element's text, and no other text.
struct SixBytes : EventLog {
  bool keepsText(std::string_view name) const override { return name == "v"; }
  std::size_t textLimit(std::string_view) const override { return 6; }
};

// How a scan of the part, fed in pieces, refuses it: "line: reason".
std::optional<std::string> refusal(std::string_view xml, std::size_t piece) {
  SixBytes recorder;
  try {
    scanInPieces(xml, piece, recorder);
  } catch (const XLSXError& error) {
    EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML);
    return std::to_string(error.line()) + ": " + error.reason();
  }
  return std::nullopt;
}

// How the parser alone refuses it, reading it whole.
std::optional<std::string> parserRefusal(std::string_view xml) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::optional<std::string> refused;
  if (XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE) != XML_STATUS_OK)
    refused =
        std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return refused;
}

// The line a scan of the part, fed in pieces, refuses it on.
std::optional<int> refusedLine(std::string_view xml, std::size_t piece) {
  SixBytes recorder;
  try {
    scanInPieces(xml, piece, recorder);
  } catch (const XLSXError& error) {
    EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML);
    return error.line();
  }
  return std::nullopt;
}

// A part in UTF-16 reads as its UTF-8 text does, in pieces of any size,
// however a piece's end cuts a code unit or a surrogate pair; the long text,
// CDATA, comments and whitespace the parser is spared count their lines.
TEST(XMLScanner, UTF16PartsReadAsTheirUTF8Text) {
  const std::string pairs = "\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD";  // U+00E9 U+1F600 U+4E2D
  std::string accents, lines;
  for (int i = 0; i < 3000; ++i) accents += pairs;
  for (int i = 0; i < 3000; ++i) lines += "a" + pairs + "\r\n";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n";
  const std::string brief =
      declaration + "<r a=\"" + pairs + "\">\n<v>" + pairs + "x</v><w>\r<v>&#x1F600;</v></w></r>";
  const std::vector<std::string> long_ = {
      "<r><v>a</v>" + std::string(3000, ' ') + "\n\r\n" + std::string(3000, '\t') + "<v>b</v></r>",
      declaration + "<r><v>" + accents + "</v><w>" + accents + "</w><v>x</v></r>",
      "<r><v><![CDATA[" + accents + "]]></v><!--" + accents + "--><?p " + accents + "?></r>",
      // A declaration longer than a piece still comes to say UTF-8.
      "<?xml version=\"1.0\"" + std::string(100000, ' ') + "encoding=\"UTF-16\"?><r><v>x</v></r>",
  };
  const auto sameAsUTF8 = [](const std::string& xml, const std::vector<std::size_t>& pieces) {
    SixBytes expected;
    XMLScanner::scan(XMLFragments::sayingUTF8(xml), "part.xml", expected);
    for (const WideForm& form : wideForms(xml)) {
      for (const std::size_t piece : pieces) {
        SixBytes recorder;
        scanInPieces(form.bytes, piece, recorder);
        EXPECT_EQ(recorder.events, expected.events)
            << xml.substr(0, 12) << " " << form.name << " in pieces of " << piece;
      }
    }
  };
  std::vector<std::size_t> everySize;
  for (std::size_t piece = 1; piece <= 2 * brief.size() + 2; ++piece) everySize.push_back(piece);
  sameAsUTF8(brief, everySize);
  for (const std::string& xml : long_) sameAsUTF8(xml, {2 * xml.size(), 1, 2, 3, 4097});

  for (const std::string& before : {"<v>" + lines + "</v>", "<v><![CDATA[" + lines + "]]></v>",
                                    "<v/>" + std::string(3000, '\n'), "<!--" + lines + "-->"}) {
    for (const WideForm& form : wideForms("<r>" + before + "\n<w>\n</r>")) {
      for (const std::size_t piece : {form.bytes.size(), std::size_t(1), std::size_t(3), std::size_t(4097)})
        EXPECT_EQ(refusedLine(form.bytes, piece), 3003)
            << before.substr(0, 12) << " " << form.name << " in pieces of " << piece;
    }
  }
}

// A code unit that is no character (a lone surrogate), or a part that ends
// inside one, is refused as malformed on its line, in pieces of any size,
// also where the parser is spared the text it stands in.
TEST(XMLScanner, UTF16ThatIsNoTextIsRefusedOnItsLine) {
  struct Case {
    std::u16string units;
    int line;
  };
  const std::u16string past(9000, u'a');
  const std::vector<Case> cases = {
      {u"<r>\n<v>a\xD83D"
       u"b</v></r>",
       2},
      {u"<r>\n\r\n<v>a\xDE00</v></r>", 3},
      {u"<r>\n<v a=\"\xDE00\"/></r>", 2},
      {u"<r>\n<!-- \xD83D --></r>", 2},
      {u"<r>\n<v>" + past + u"\xD83D</v></r>", 2},
      {u"<r>\n<!--" + past + u"\xD83D--></r>", 2},
      // Lines in what the parser was spared before the unit count.
      {u"<r>\n<v>" + past + u"\n\r\n\r\xD83D</v></r>", 5},
      {u"<r>\n<!--" + past + u"\n\n\n\xD83D--></r>", 5},
      {u"<r>\n</r>\xD83D", 2},
  };
  for (const Case& test : cases) {
    for (const bool bigEndian : {false, true}) {
      const std::string xml = unitBytes(test.units, bigEndian);
      for (const std::size_t piece : {xml.size(), std::size_t(1), std::size_t(3), std::size_t(4097)})
        EXPECT_EQ(refusedLine(xml, piece), test.line) << test.units.size() << " units in pieces of " << piece;
    }
  }
  // An odd byte at the end is no code unit.
  EXPECT_EQ(refusedLine(unitBytes(u"<r>\n</r>", false) + "\n", 1), 2);
}

// A part in UTF-16 whose declaration names an encoding of single bytes, or
// the other byte order, is refused as the parser refuses it: the name is
// wrong, and the bytes are read as nothing else. One that names UTF-16 in
// its byte order, or in none, reads.
TEST(XMLScanner, UTF16PartNamingAnotherEncodingIsRefusedAsByTheParser) {
  for (const std::string name : {"ISO-8859-1", "UTF-8", "us-ascii", "UTF-16BE", "UTF-16LE", "utf-16"}) {
    for (const std::string between : {" ", "\r\n "}) {
      for (const WideForm& form :
           wideForms("<?xml version=\"1.0\"" + between + "encoding=\"" + name + "\"?>\n<r>\n<v/></r>")) {
        const std::optional<std::string> expected = parserRefusal(form.bytes);
        for (const std::size_t piece : {form.bytes.size(), std::size_t(1), std::size_t(3)})
          EXPECT_EQ(refusal(form.bytes, piece), expected)
              << name << " in " << form.name << " in pieces of " << piece;
      }
    }
  }
}

// Expects the part, fed in pieces of several sizes, refused on the line and
// for the reason the parser alone refuses it for.
void refusedAsByTheParser(const std::string& xml, const std::string& what) {
  const std::optional<std::string> expected = parserRefusal(xml);
  ASSERT_TRUE(expected) << what;
  for (const std::size_t piece :
       {xml.size(), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4097)})
    EXPECT_EQ(refusal(xml, piece), expected) << what << " in pieces of " << piece;
}

// The parser is spared most of a long comment or instruction, but not what
// it would refuse in it: such a part is refused where the parser refuses it,
// in whatever pieces it comes, past the first 4 KiB as before them.
TEST(XMLScanner, DamageInALongCommentOrInstructionIsRefused) {
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "ab\xC3\xA9-\r\n";
  const std::string damages[] = {
      "--x",
      "--->",
      "\x01",
      "\x7F\x1F",
      "\x80",
      "\xC3(",
      "\xC0\x80",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xEF\xBF\xBE",
      "\xEF\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xE2\x82",
  };
  for (const std::string& damage : damages) {
    for (const bool comment : {true, false}) {
      if (!comment && damage[0] == '-') continue;  // an instruction may hold "--"
      const std::string xml = std::string("<r>\n") + (comment ? "<!--" : "<?pi ") + lines + damage + "\n" +
                              lines + (comment ? "-->" : "?>") + "\n<v/></r>";
      refusedAsByTheParser(xml, std::string(comment ? "comment" : "instruction") + " damaged by " +
                                    ::testing::PrintToString(damage));
    }
  }
  // An instruction's target is a name however long it runs.
  for (const std::size_t length : {std::size_t(4096), std::size_t(5000)}) {
    for (const char* after : {"!", "?x", "\xC3\x97 x", "\x01"})
      refusedAsByTheParser(
          "<r>\n<?" + std::string(length, 'p') + after + "?>\n<v/></r>",
          "a target of " + std::to_string(length) + " bytes and " + ::testing::PrintToString(after));
  }
}

// The parser does not count a CR at the end of the bytes it is handed until
// it sees what follows, and after the root counts a CR LF cut there twice;
// it refuses a character cut short by the part's end for that. A part
// refused at its end, or after its root, is refused as the parser refuses
// it reading it whole, also where it was spared bytes at its end.
TEST(XMLScanner, PartEndingInSparedBytesIsRefusedAsWhole) {
  std::string crlf;
  for (int i = 0; i < 10; ++i) crlf += "\r\n";
  const std::string idle(4095, ' ');
  const std::string parts[] = {
      "<r><t/>" + idle + crlf,
      "<r><t/>" + idle + "\r" + std::string(10, ' ') + std::string(10, '\n'),
      "<r><t/>" + idle + std::string(10, '\n'),
      "<r><v>" + std::string(4101, 'a') + crlf,
      "<r><!--" + idle + crlf,
      "<r/>\r\n\x01",
      "<r/>    \r\n  \x01",
      "<r/>" + idle + crlf + "\x01",
      "<r/>\r\r\n\x01",
      "<r><v>" + idle + idle + "\xE2\x82",
      "<r><v>" + idle + crlf + "\xF0\x9F\x98",
      "<r><v><![CDATA[" + idle + idle + "\xC3",
      "<r><!--" + idle + idle + "\xE2\x82",
      "<r><?pi " + idle + idle + "\xE2\x82",
  };
  for (const std::string& part : parts)
    refusedAsByTheParser(part, ::testing::PrintToString(part.substr(0, 12)));
}

// Where the bytes handed over end inside a character, in a name, or at a
// ']' or a CR, the parser's verdict hangs on the bytes that follow: none of
// them is spared, wherever the spared stretch would begin.
TEST(XMLScanner, SparingBeginsWhereThePartsVerdictNoLongerHangsOnIt) {
  std::vector<std::string> parts;
  const std::string cut = "\xE2\x82X\xAC";  // a character cut short by another
  for (std::size_t n = 4080; n < 4140; ++n) {
    parts.push_back("<r><!--" + std::string(n, 'a') + cut + "--></r>");
    parts.push_back("<r><v>" + std::string(n, 'a') + cut + "</v></r>");
    parts.push_back("<r><v><![CDATA[" + std::string(n, 'a') + cut + "]]></v></r>");
  }
  std::string crlf;
  for (int i = 0; i < 10; ++i) crlf += "x\r\n";
  for (std::size_t n = 4090; n < 4110; ++n)
    parts.push_back("<r><v><![CDATA[" + std::string(n, 'a') + "]" + crlf + "y");
  parts.push_back("<r>\n<?" + std::string(4100, 'q') + "? \n\n\nxx" + std::string(100, 'y') + "?></r>");
  parts.push_back("<r><?" + std::string(4100, 'q') + "? xx");
  parts.push_back("<r><v>" + std::string(5000, ' ') + "\r");
  parts.push_back("<r><a/>" + std::string(5000, ' ') + "\r");
  for (const std::string& part : parts)
    refusedAsByTheParser(
        part, ::testing::PrintToString(part.substr(0, 12)) + " of " + std::to_string(part.size()) + " bytes");
}

// Text past what the handler keeps is spared the parser, but not what the
// parser would refuse in it: a byte that is no character, "]]>", a character
// cut short by markup or a reference, a reference to no character. Such a
// part is refused on the line the parser refuses it on, in whatever pieces
// it comes, in the text or a CDATA section of it.
TEST(XMLScanner, DamageInTextPastTheHandlersLimitIsRefused) {
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "ab]]\xC3\xA9\r\n";
  const std::string damages[] = {
      "\x01",
      "\x7F\x1F",
      "\x80",
      "\xC3(",
      "\xC0\x80",
      "\xED\xA0\x80",
      "\xEF\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xFF",
      "\xE2\x82<w/>",
      "\xE2\x82&amp;",
      "\xE2\x82<!--x-->",
      "]]>",
      "]]]]>",
      "&undefined;",
      "&#0;",
      "&#xD800;",
      "&am p;",
      "\xE2\x82<![CDATA[x]]>",
  };
  for (const std::string& damage : damages) {
    for (const bool cdata : {false, true}) {
      if (cdata && damage.find_first_of("]&<") != std::string::npos) continue;
      const std::string xml = "<r>\n<v>" + lines + (cdata ? "<![CDATA[" + lines : "") + damage + "\n" +
                              lines + (cdata ? "]]>" : "") + "</v>\n<v/></r>";
      refusedAsByTheParser(
          xml, std::string(cdata ? "CDATA" : "text") + " damaged by " + ::testing::PrintToString(damage));
    }
  }
}

// The bytes of a long comment or text that the parser is spared are read in
// the part's declared encoding: the part is refused or read as it is with the
// same bytes where the parser sees them.
TEST(XMLScanner, SparedBytesReadInTheDeclaredEncoding) {
  const std::string encodings[] = {"UTF-8", "utf-8", "windows-1252", "ISO-8859-1", "US-ASCII"};
  const std::string bytes[] = {"\x93q\x94", "\xC2\x81", "\x81", "\xC3\xA9", "\xE9", "\xEF\xBF\xBF"};
  for (const std::string& encoding : encodings) {
    for (const std::string& some : bytes) {
      // A declaration padded past what is read of it may name any encoding.
      for (const std::size_t declarationPad : {std::size_t(0), std::size_t(1100)}) {
        for (const bool comment : {true, false}) {
          const auto part = [&](std::size_t pad) {
            const std::string padded = std::string(pad, 'a') + some;
            return "<?xml version=\"1.0\"" + std::string(declarationPad + 1, ' ') + "encoding='" + encoding +
                   "'?>\n<r>\n" + (comment ? "<!--" + padded + "-->" : "<v>" + padded + "</v>") + "\n</r>";
          };
          const std::optional<int> seen = refusedLine(part(0), 1000);
          for (const std::size_t piece :
               {std::size_t(1), std::size_t(3), std::size_t(4097), std::size_t(20000)})
            EXPECT_EQ(refusedLine(part(9000), piece), seen)
                << encoding << " " << ::testing::PrintToString(some)
                << (comment ? " in a comment" : " in a text") << " after a declaration padded by "
                << declarationPad << " in pieces of " << piece;
        }
      }
    }
  }
}

// A zero byte first or second makes a part UTF-16, as it does for the
// parser; a UTF-8 part that begins with one holds no character there and is
// refused as malformed on its first line, never read as something else.
TEST(XMLScanner, UTF8PartBeginningWithAZeroByteIsRefused) {
  const std::string parts[] = {
      std::string("\0<r/>", 5),
      std::string("\0<r/>\n", 6),
      std::string("\0<?xml version=\"1.0\"?>\n<r><v>1</v></r>\n", 39),
      std::string("<\0r/>", 5),
      std::string("\0\0<r/>", 6),
      std::string("\0", 1),
  };
  for (const std::string& part : parts) {
    for (const std::size_t piece : {part.size(), std::size_t(1)}) {
      EventLog recorder;
      try {
        scanInPieces(part, piece, recorder);
        ADD_FAILURE() << ::testing::PrintToString(part) << " read";
      } catch (const XLSXError& error) {
        EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML);
        EXPECT_EQ(error.line(), 1) << ::testing::PrintToString(part) << ": " << error.reason();
        EXPECT_FALSE(error.reason().empty());
      }
    }
  }
}

TEST(XMLScanner, DeclaredEncodings) {
  EXPECT_EQ(scanned("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a v=\"\x80\">\x93q\x94</a>"),
            (Events{"+a v=\xE2\x82\xAC", "-a|\xE2\x80\x9Cq\xE2\x80\x9D"}));
  // The declaration is read whole, however much whitespace pads it.
  EXPECT_EQ(
      scanned("<?xml version=\"1.0\"" + std::string(5000, ' ') + "encoding=\"windows-1252\"?><a>\x93</a>"),
      (Events{"+a", "-a|\xE2\x80\x9C"}));
  // A multi-byte one too, whose trailing bytes may look like markup ("[").
  EXPECT_EQ(scanned("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a v=\"\x81\x5B\">\x83\x66</a>"),
            (Events{"+a v=\xE3\x83\xBC", "-a|\xE3\x83\x87"}));
  // An encoding nobody knows, and bytes the encoding does not hold, are
  // malformed, never guessed at.
  for (const std::string_view part : {"<?xml version=\"1.0\" encoding=\"no-such\"?><a/>",
                                      "<?xml version=\"1.0\" encoding=\"us-ascii\"?><a>\xE9</a>",
                                      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x83</a>"}) {
    EXPECT_EQ(scanError(part).kind(), XLSXError::Kind::malformedXML) << part;
  }
}

// Japanese legacy encodings read with the tables the other spreadsheet
// programs read them with: Shift_JIS as JIS X 0201 and 0208 (0x5C is the
// yen sign, 0x7E the overline), EUC-JP with ASCII beside JIS X 0208; the
// Windows table only where the part names it. ISO-2022-JP, which no
// converter here reads with that table, is refused as the parser refuses
// an encoding it does not know.
TEST(XMLScanner, JapaneseEncodingsReadAsOtherProgramsReadThem) {
  struct Case {
    std::string_view encoding;
    std::string_view bytes;
    std::string_view text;  // as UTF-8
  };
  const Case cases[] = {
      {"Shift_JIS", "\x5C\x81\x60\x81\x7C\x81\x8F\x7E",
       "\xC2\xA5\xE3\x80\x9C\xE2\x88\x92\xEF\xBF\xA5\xE2\x80\xBE"},
      {"shift_jis", "\x5C\x81\x60", "\xC2\xA5\xE3\x80\x9C"},
      {"x-sjis", "\x5C\x81\x60", "\xC2\xA5\xE3\x80\x9C"},
      {"EUC-JP", "\x5C\xA1\xC1\xA1\xDD\xA1\xEF\x7E", "\x5C\xE3\x80\x9C\xE2\x88\x92\xEF\xBF\xA5\x7E"},
      {"euc-jp", "\xA1\xC1", "\xE3\x80\x9C"},
      {"windows-31j", "\x5C\x81\x60\x81\x7C", "\x5C\xEF\xBD\x9E\xEF\xBC\x8D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding));
    const std::string part = "<?xml version=\"1.0\" encoding=\"" + std::string(c.encoding) + "\"?><a>" +
                             std::string(c.bytes) + "</a>";
    EXPECT_EQ(scanned(part), (Events{"+a", "-a|" + std::string(c.text)}));
  }
  for (const std::string_view encoding : {"ISO-2022-JP", "csISO2022JP", "iso-2022-jp"}) {
    const XLSXError error = scanError("<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
                                      "\"?><a>\x1B$B\x21\x41\x1B(B</a>");
    EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML) << encoding;
  }
}

TEST(XMLScanner, HandlerExceptionsPassThrough) {
  struct Thrower : XMLScanHandler {
    void start(std::string_view name, const XMLAttributes&) override {
      if (name == "stop") throw std::runtime_error("stopped");
    }
    void end(std::string_view, std::string_view) override {}
  } thrower;
  EXPECT_THROW(XMLScanner::scan(std::string_view("<a><stop/></a>"), "p", thrower), std::runtime_error);
}

TEST(XMLScanner, PiecewiseAndFromZip) {
  std::string xml = "<sheetData>";
  for (int row = 1; row <= 20000; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\"><c><v>" + std::to_string(row * 3) + "</v></c></row>";
  }
  xml += "</sheetData>";
  const Events whole = scanned(xml);

  EventLog pieces;
  XMLScanner scanner("p", pieces);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(xml.data());
  for (std::size_t at = 0; at < xml.size(); at += 7) {
    scanner.feed(std::span(bytes + at, std::min<std::size_t>(7, xml.size() - at)));
  }
  scanner.finish();
  EXPECT_EQ(pieces.events, whole);

  const ZipArchive archive = deflatedSheet(xml);
  EventLog fromZip;
  XMLScanner::scan(archive, archive.entries()[0], "sheet.xml", fromZip);
  EXPECT_EQ(fromZip.events, whole);

  ZipEntry broken = archive.entries()[0];
  broken.crc32 ^= 1;
  EventLog ignored;
  try {
    XMLScanner::scan(archive, broken, "sheet.xml", ignored);
    ADD_FAILURE();
  } catch (const XLSXError& error) {
    EXPECT_EQ(error, XLSXError::zip(ZipError::corrupt("CRC mismatch in sheet.xml")));
  }
}

// No workbook part needs a document type declaration, and through one a small
// part costs the parser far more than its size; nor does any nest elements
// more than a few dozen deep, carry more than a few hundred attributes on a
// tag or declare more than a few hundred namespace prefixes, and a small part
// can hold millions of each (the parser keeps every distinct name it meets).
// Each is refused where it begins, whole or in pieces, with a sentence that
// says why. A prefix declared again and again counts once.
TEST(XMLScanner, DocumentTypesAndDeepNestingAreRefused) {
  const auto nested = [](std::size_t depth) {
    std::string xml;
    for (std::size_t i = 0; i < depth; ++i) xml += "<a>\n";
    for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
    return xml;
  };
  const auto tag = [](std::size_t count, bool declarations) {
    std::string out = "<r>\n<a";
    for (std::size_t i = 0; i < count; ++i)
      out += (declarations ? " xmlns:p" : " a") + std::to_string(i) + "=\"u\"";
    return out + "/></r>";
  };
  const auto elements = [](std::size_t count, bool distinct) {
    std::string out = "<r>\n";
    for (std::size_t i = 0; i < count; ++i)
      out += "<e xmlns:p" + std::to_string(distinct ? i : 0) + "=\"u\"/>\n";
    return out + "</r>";
  };
  const std::size_t most = XMLScanner::mostAttributes, mostPrefixes = XMLScanner::mostPrefixes;
  const std::string attributeCount(XMLScanner::tooManyAttributes), prefixCount(XMLScanner::tooManyPrefixes);
  std::string attributes = "<!DOCTYPE r [<!ATTLIST r";
  for (int i = 0; i < 2000; ++i) attributes += " a" + std::to_string(i) + " CDATA \"x\"";
  attributes += ">]><r>" + std::string(100, ' ') + "</r>";
  struct Case {
    std::string what, xml;
    int line;
    std::string reason;
  };
  const std::string deep(XMLScanner::tooDeep), doctype(XMLScanner::doctypeRefused);
  const std::vector<Case> cases = {
      {"a bare document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE r><r/>", 2, doctype},
      {"attribute defaults", attributes, 1, doctype},
      {"a parameter entity reference", "<!DOCTYPE r [%p;]><r/>", 1, doctype},
      {"a long comment in the subset", "<!DOCTYPE r [<!--" + std::string(100000, 'x') + "-->]><r/>", 1,
       doctype},
      {"one level too deep", nested(XMLScanner::deepestElement + 1), int(XMLScanner::deepestElement + 1),
       deep},
      {"a hundred thousand levels", nested(100000), int(XMLScanner::deepestElement + 1), deep},
      {"one attribute too many", tag(most + 1, false), 2, attributeCount},
      {"namespace declarations on one tag", tag(most + 1, true), 2, attributeCount},
      {"one prefix too many", elements(mostPrefixes + 1, true), int(mostPrefixes) + 2, prefixCount},
  };
  for (const Case& test : cases) {
    for (const std::size_t piece : {test.xml.size(), std::size_t(7)}) {
      EventLog recorder;
      std::optional<XLSXError> refused;
      try {
        scanInPieces(test.xml, piece, recorder);
      } catch (const XLSXError& error) {
        refused = error;
      }
      ASSERT_TRUE(refused) << test.what;
      EXPECT_EQ(refused->reason(), test.reason) << test.what;
      EXPECT_EQ(refused->line(), test.line) << test.what;
    }
  }
  for (const std::string& xml : {nested(XMLScanner::deepestElement), tag(most, false), tag(most, true),
                                 elements(mostPrefixes, true), elements(3 * mostPrefixes, false)}) {
    EventLog recorder;
    EXPECT_NO_THROW(scanInPieces(xml, 7, recorder)) << xml.substr(0, 100);
  }
}

// A reader told the namespaces of prefixed attributes gets them as bound
// where each attribute stands: by its own element's declarations first,
// none for a prefix nothing binds.
TEST(XMLScanner, PrefixedAttributesComeWithTheirNamespaces) {
  EventLog witness(SIZE_MAX, true);
  XMLScanner::scan(std::string_view("<a xmlns:p=\"urn:1\"><b p:x=\"1\" xmlns:p=\"urn:2\" q:y=\"2\" z=\"3\"/>"
                                    "<c p:x=\"4\" xml:space=\"preserve\"/></a>"),
                   "part.xml", witness);
  EXPECT_EQ(witness.events,
            (std::vector<std::string>{
                "+a", "+b x(p:x)[urn:2]=1 y(q:y)=2 z(z)=3", "-b|",
                "+c x(p:x)[urn:1]=4 space(xml:space)[http://www.w3.org/XML/1998/namespace]=preserve", "-c|",
                "-a|"}));
}

}  // namespace
}  // namespace tavlo::XMLScannerTests
