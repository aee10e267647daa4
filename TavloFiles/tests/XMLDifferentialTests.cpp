// The raw-XML readings beside the parser, held against expat itself on random
// and damaged documents fed in pieces of many sizes: the elements and the
// leaves' texts the scanner reports and the line of its faults, the top-level
// children of the split and the stream, and what the squeeze keeps, must all
// be what expat reads. Deterministic, and a few seconds even under sanitizers.

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TavloFiles/HeldPart.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/XMLTokens.h"
#include "TavloFiles/XMLTranscoder.h"
#include "TavloFiles/tests/EventLog.h"

namespace tavlo::XMLDifferentialTests {
namespace {

// Random documents of the constructs whose ends the readings search.
class Documents {
 public:
  explicit Documents(unsigned seed) : random_(seed) {}

  std::string next() {
    const bool damaged = chance(3);
    std::string xml;
    if (chance(2)) xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lineEnd();
    if (chance(3)) xml += misc();
    element(xml, 0, "r");
    if (chance(3)) xml += misc();
    if (damaged) damage(xml);
    return xml;
  }

 private:
  bool chance(unsigned in) { return random_() % in == 0; }
  std::size_t upTo(std::size_t most) { return random_() % (most + 1); }

  std::string lineEnd() {
    static const char* const ends[] = {"\n", "\r", "\r\n", "\n\r", "\r\r\n"};
    return ends[random_() % 5];
  }
  std::string spaces() {
    std::string run;
    const std::size_t length = chance(8) ? 4000 + upTo(6000) : upTo(6);
    for (std::size_t i = 0; i < length; ++i) run += chance(20) ? lineEnd() : std::string(1, " \t "[i % 3]);
    return run;
  }
  std::string text() {
    static const char* const pieces[] = {"a",
                                         "xyz",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "&amp;",
                                         "&#65;",
                                         "&#x00000041;",
                                         "&lt;",
                                         "]",
                                         "]]",
                                         ">",
                                         "-",
                                         "--",
                                         "?",
                                         " "};
    std::string out;
    const std::size_t count = chance(10) ? 2000 + upTo(3000) : upTo(8);
    for (std::size_t i = 0; i < count; ++i) out += chance(15) ? lineEnd() : pieces[random_() % 16];
    if (chance(6)) out += "&#" + std::string(upTo(3000), '0') + "66;";
    return out;
  }
  // A comment, instruction or CDATA section whose body may look like an end
  // overlapping its opening, or like markup.
  std::string marked(bool cdata) {
    static const char* const bodies[] = {"", ">", "-", "->", "<a/>", "?", "x", "]", "]>", "<!--", "\xC3\xA9"};
    std::string body;
    const std::size_t count = chance(10) ? 3000 + upTo(3000) : upTo(5);
    for (std::size_t i = 0; i < count; ++i) body += chance(10) ? lineEnd() : bodies[random_() % 11];
    // An end that would overlap the opening, then what reads as markup.
    if (chance(3)) body = ">" + std::string(chance(2) ? "<a/>" : "<b></b>") + body;
    if (cdata) {
      for (std::size_t at; (at = body.find("]]>")) != std::string::npos;) body.erase(at, 3);
      return "<![CDATA[" + body + "]]>";
    }
    if (chance(2)) {
      // A comment may hold no "--" and may not end in "-".
      for (std::size_t at; (at = body.find("--")) != std::string::npos;) body.erase(at, 1);
      if (body.ends_with('-')) body += 'x';
      return "<!--" + body + "-->";
    }
    for (std::size_t at; (at = body.find("?>")) != std::string::npos;) body.erase(at, 2);
    return "<?pi" + std::string(chance(2) ? " " : lineEnd()) + body + "?>";
  }
  std::string misc() { return chance(2) ? spaces() : marked(false); }
  std::string attributes() {
    std::string out;
    const std::size_t count = upTo(3);
    for (std::size_t i = 0; i < count; ++i) {
      const char quote = chance(2) ? '"' : '\'';
      std::string value = chance(3) ? "a>b" : chance(2) ? "1" : std::string(chance(2) ? "'" : "\"");
      if (value[0] == quote) value = "q";
      out +=
          (chance(4) ? lineEnd() : std::string(" ")) + "v" + std::to_string(i) + "=" + quote + value + quote;
    }
    return out;
  }
  void element(std::string& xml, int depth, const std::string& name) {
    xml += "<" + name + attributes();
    if (chance(5)) {
      xml += chance(2) ? "/>" : " />";
      return;
    }
    xml += ">";
    const std::size_t count = depth > 3 ? 0 : upTo(depth == 0 ? 6 : 3);
    if (count == 0) {
      for (std::size_t k = upTo(3); k > 0; --k) {
        const unsigned kind = unsigned(random_() % 4);
        xml += kind == 0 ? marked(true) : kind == 1 ? marked(false) : kind == 2 ? spaces() : text();
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (chance(2)) xml += chance(2) ? marked(false) : spaces();
      // Names with colons anywhere, which the parser takes whole: their
      // local name is what follows the last colon, none after a trailing one.
      static const char* const names[] = {"a", "b", "sheetData", "c", "x:a", "x:b:", "x:sheetData:", ":a"};
      element(xml, depth + 1, names[random_() % (chance(3) ? 8 : 4)]);
    }
    if (chance(2)) xml += spaces();
    xml += "</" + name + (chance(5) ? lineEnd() : std::string()) + ">";
  }
  void damage(std::string& xml) {
    const std::size_t at = upTo(xml.size() - 1);
    switch (random_() % 4) {
      case 0:
        xml.resize(at);
        break;
      case 1:
        xml.insert(at, 1, "<>&\"'-?]\x80"[random_() % 9]);
        break;
      case 2:
        xml.erase(at, 1 + upTo(3));
        break;
      default:
        xml.insert(at, "<!--");
        break;
    }
  }

  std::mt19937 random_;
};

// What expat itself reads: every start, the texts of the elements without
// children, the names of the root's children, and the line of a fault.
struct Reading {
  std::vector<std::string> events;
  std::vector<std::string> topLevel;
  std::optional<int> faultLine;
};

// Texts of elements with children are left out: the scanner spares its
// parser long whitespace after an element's end, which no part holds text
// beside.
class Leaves {
 public:
  void start(std::string_view name, std::vector<std::string>& events) {
    if (!open_.empty()) open_.back().parent = true;
    if (open_.size() == 1) topLevel.emplace_back(name);
    open_.push_back({std::string(name), "", false});
    events.push_back("+" + std::string(name));
  }
  void text(std::string_view text) {
    if (!open_.empty()) open_.back().text += text;
  }
  void end(std::vector<std::string>& events, std::string_view scannedText = {}, bool scanned = false) {
    const Open element = open_.back();
    open_.pop_back();
    const std::string_view text = scanned ? scannedText : std::string_view(element.text);
    events.push_back("-" + element.name + "|" + (element.parent ? std::string() : std::string(text)));
  }
  std::vector<std::string> topLevel;

 private:
  struct Open {
    std::string name, text;
    bool parent;
  };
  std::vector<Open> open_;
};

Reading expatReading(std::string_view xml) {
  struct State {
    Reading reading;
    Leaves leaves;
  } state;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto& self = *static_cast<State*>(data);
        // The local name: what follows the last colon, as the reader takes it.
        const std::string_view qualified(name);
        self.leaves.start(qualified.substr(qualified.rfind(':') + 1), self.reading.events);
      },
      [](void* data, const XML_Char*) {
        auto& self = *static_cast<State*>(data);
        self.leaves.end(self.reading.events);
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    static_cast<State*>(data)->leaves.text(std::string_view(text, std::size_t(length)));
  });
  if (XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE) != XML_STATUS_OK)
    state.reading.faultLine = int(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  state.reading.topLevel = state.leaves.topLevel;
  return state.reading;
}

// The same through the scanner, fed in pieces of `piece` bytes.
Reading scannerReading(std::string_view xml, std::size_t piece) {
  struct Recorder : XMLScanHandler {
    Reading reading;
    Leaves leaves;
    void start(std::string_view name, const XMLAttributes&) override { leaves.start(name, reading.events); }
    void end(std::string_view, std::string_view text) override { leaves.end(reading.events, text, true); }
    bool keepsText(std::string_view) const override { return true; }
  } recorder;
  try {
    XMLScanner scanner("part.xml", recorder);
    for (std::size_t at = 0; at < xml.size(); at += piece) {
      const std::string_view slice = xml.substr(at, piece);
      scanner.feed(std::span(reinterpret_cast<const std::uint8_t*>(slice.data()), slice.size()));
    }
    scanner.finish();
  } catch (const XLSXError& error) {
    recorder.reading.faultLine = error.line();
  }
  recorder.reading.topLevel = recorder.leaves.topLevel;
  return recorder.reading;
}

std::optional<std::vector<std::string>> streamedChildren(std::string_view xml, std::size_t piece) {
  struct Names : XMLFragments::Stream::Sink {
    std::vector<std::string> names;
    void childStarts(std::string_view name) override {
      if (!name.empty()) names.emplace_back(XMLFragments::localName(name));
    }
    void childText(std::string_view) override {}
    void childEnds() override {}
  } names;
  XMLFragments::Stream stream(names);
  for (std::size_t at = 0; at < xml.size(); at += piece) stream.feed(xml.substr(at, piece));
  if (!stream.finish()) return std::nullopt;
  return names.names;
}

// The local names of the top-level elements the split finds; none when it
// refuses the part.
std::optional<std::vector<std::string>> splitChildren(const std::string& xml) {
  const auto split = XMLFragments::fromData(xml);
  if (!split) return std::nullopt;
  std::vector<std::string> children;
  for (const XMLFragments::Child& child : split->children)
    if (child.isElement()) children.push_back(child.name);
  return children;
}

std::optional<std::string> squeezed(std::string_view xml, std::size_t piece) {
  HeldPart::Squeeze squeeze(HeldPart::Limits{});
  for (std::size_t at = 0; at < xml.size(); at += piece)
    if (!squeeze.feed(xml.substr(at, piece))) return std::nullopt;
  if (!squeeze.finish()) return std::nullopt;
  return squeeze.held();
}

// The tokens of a text read in pieces of `piece` bytes, each joined whole.
struct Tokens {
  std::vector<std::pair<XMLTokens::Kind, std::string>> tokens;
  std::string carried;  // what the reader holds at the end
  bool inMarkup = false;
};

Tokens tokenReading(std::string_view xml, std::size_t piece) {
  Tokens out;
  XMLTokens::Reader reader;
  XMLTokens::Token token;
  for (std::size_t from = 0; from < xml.size(); from += piece) {
    const std::string_view slice = xml.substr(from, piece);
    std::size_t at = 0;
    while (reader.next(slice, at, token)) {
      if (token.begins) out.tokens.emplace_back(token.kind, "");
      out.tokens.back().first = token.kind;
      out.tokens.back().second += token.bytes;
    }
    EXPECT_EQ(at, slice.size());
  }
  out.carried = reader.carried();
  out.inMarkup = reader.inMarkup();
  return out;
}

// The elements that the tokens open, by local name, as expat reports their starts.
std::vector<std::string> startsOf(const Tokens& read) {
  std::vector<std::string> starts;
  for (const auto& [kind, bytes] : read.tokens)
    if (kind == XMLTokens::Kind::startTag || kind == XMLTokens::Kind::emptyTag)
      starts.push_back("+" + std::string(XMLFragments::localName(bytes)));
  return starts;
}

TEST(XMLDifferential, TokensReadAsExpatDoes) {
  Documents documents(2025);
  const std::size_t pieces[] = {1, 2, 3, 4, 5, 7, 9, 61, 4097};
  for (int round = 0; round < 300; ++round) {
    const std::string xml = documents.next();
    SCOPED_TRACE("document " + std::to_string(round) + ": " + xml.substr(0, 300));
    const Tokens whole = tokenReading(xml, xml.size() + 1);
    std::string joined;
    for (const auto& [kind, bytes] : whole.tokens) joined += bytes;
    // Every byte belongs to one token, and a piece's end changes none.
    ASSERT_EQ(joined + whole.carried, xml);
    for (const std::size_t piece : pieces) {
      const Tokens cut = tokenReading(xml, piece);
      ASSERT_EQ(cut.tokens, whole.tokens) << "in pieces of " << piece;
      ASSERT_EQ(cut.carried, whole.carried) << "in pieces of " << piece;
      ASSERT_EQ(cut.inMarkup, whole.inMarkup) << "in pieces of " << piece;
    }
    const Reading expected = expatReading(xml);
    if (expected.faultLine) continue;
    EXPECT_FALSE(whole.inMarkup);
    std::vector<std::string> starts;
    for (const std::string& event : expected.events)
      if (event.starts_with('+')) starts.push_back(event);
    ASSERT_EQ(startsOf(whole), starts);
  }
}

// UTF-8 text in UTF-16, low byte first or high byte first.
std::string wide(std::string_view text, bool bigEndian) {
  std::string out;
  const auto unit = [&](char32_t u) {
    const char low = char(u & 0xFF), high = char(u >> 8);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = XMLTokens::characterLength(text[at]);
    char32_t c = static_cast<unsigned char>(text[at]) & (length == 1 ? 0x7F : 0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    at += length;
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// A part's encoding is decided once, as the parser decides it: a zero in
// its first two bytes means UTF-16 with or without a byte-order mark, and
// only the names the reader knows are read ("utf8" is none). The split
// reads what the reader reads, and refuses what it refuses; the stream
// reads it alike or leaves it to the split.
TEST(XMLDifferential, EveryReadingTakesTheEncodingTheParserTakes) {
  const std::string document = "\n<r><a/><b>x</b></r>";
  const std::vector<std::string> cases = {
      wide(document, false),
      wide(document, true),
      "\xFF\xFE" + wide(document, false),
      wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + document, false),
      "<?xml version=\"1.0\" encoding=\"utf8\"?><r><a/></r>",
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><a>\x80</a></r>",
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><a/></r>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>\xE9</a></r>",
      "<?xml version=\"1.0\" encoding=\"us-ascii\"?><r><a/></r>",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a/></r>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    const Reading expected = scannerReading(xml, xml.size() + 1);
    const auto split = XMLFragments::fromData(xml);
    if (expected.faultLine) {
      EXPECT_FALSE(split);
      continue;
    }
    ASSERT_TRUE(split);
    std::vector<std::string> children;
    for (const XMLFragments::Child& child : split->children)
      if (child.isElement()) children.push_back(child.name);
    EXPECT_EQ(children, expected.topLevel);
    for (const std::size_t piece : {std::size_t(1), std::size_t(3), xml.size() + 1}) {
      const auto streamed = streamedChildren(xml, piece);
      if (streamed) {
        EXPECT_EQ(*streamed, expected.topLevel) << "streamed in pieces of " << piece;
      }
    }
  }
}

TEST(XMLDifferential, EveryReadingReadsAsExpatDoes) {
  Documents documents(2024);
  const std::size_t pieces[] = {1, 2, 3, 5, 8, 61, 4097};
  int wellFormed = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string xml = documents.next();
    SCOPED_TRACE("document " + std::to_string(round) + ": " + xml.substr(0, 300));
    const Reading expected = expatReading(xml);
    // Whole, the filter passes over runs of tags at once; in pieces of every
    // size between, it goes from that to tokens at every place in a tag.
    for (const std::size_t piece : {xml.size() + 1, pieces[round % 7], std::size_t(10 + round % 90)}) {
      const Reading scanned = scannerReading(xml, piece);
      ASSERT_EQ(scanned.faultLine, expected.faultLine) << "scanned in pieces of " << piece;
      ASSERT_EQ(scanned.events, expected.events) << "scanned in pieces of " << piece;
    }
    if (expected.faultLine) continue;
    ++wellFormed;
    ASSERT_EQ(splitChildren(xml), expected.topLevel) << "split";
    for (const std::size_t piece : {xml.size() + 1, std::size_t(1), pieces[round % 7]}) {
      ASSERT_EQ(streamedChildren(xml, piece), expected.topLevel) << "streamed in pieces of " << piece;
      const auto held = squeezed(xml, piece);
      ASSERT_TRUE(held) << "squeezed in pieces of " << piece;
      const Reading kept = expatReading(*held);
      ASSERT_FALSE(kept.faultLine) << "squeezed in pieces of " << piece << ": " << held->substr(0, 300);
      ASSERT_EQ(kept.events, expected.events) << "squeezed in pieces of " << piece;
    }
  }
  // Enough of them are whole for the split, stream and squeeze to be tried.
  EXPECT_GT(wellFormed, 100);
}

// The random documents in every opening the reader reads or refuses: UTF-16
// either way round, with a byte-order mark or without (so that a part may
// begin with a line end), declaring it or not; 8-bit text declaring UTF-8
// in any case, or "utf8", or a single-byte encoding, or UTF-16. The split,
// the stream, the squeeze and the transcoding through which kept parts are
// searched and renamed take the encoding the reader takes: they read what
// it reads and refuse what it refuses.
TEST(XMLDifferential, EveryOpeningReadsAsTheReaderReadsIt) {
  Documents documents(62);
  const std::size_t pieces[] = {1, 2, 3, 5, 8, 61, 4097};
  static const char* const names[] = {"UTF-8",    "utf-8",        "utf8",  "ISO-8859-1",
                                      "us-ascii", "windows-1252", "UTF-16"};
  int read = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string body = documents.next();
    const Reading original = expatReading(body);
    if (original.faultLine) continue;
    if (body.starts_with("<?xml")) body.erase(0, body.find("?>") + 2);  // each opening declares its own
    const unsigned form = unsigned(round % 8);
    const std::string name = names[(round / 8) % 7];
    std::string xml;
    if (form < 4) {
      const bool bigEndian = form % 2 == 1;
      xml = (form >= 2 ? std::string(bigEndian ? "\xFE\xFF" : "\xFF\xFE") : std::string()) +
            wide((round / 8) % 2 ? "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body : body, bigEndian);
    } else {
      xml = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>" + body;
    }
    SCOPED_TRACE("document " + std::to_string(round) + ", form " + std::to_string(form) + " " + name + ": " +
                 body.substr(0, 200));
    const Reading expected = scannerReading(xml, xml.size() + 1);
    const bool ascii = std::all_of(body.begin(), body.end(), [](char c) { return c > 0; });
    if (form < 4 || (form >= 4 &&
                     (name == "UTF-8" || name == "utf-8" || (ascii && name != "utf8" && name != "UTF-16")))) {
      ASSERT_FALSE(expected.faultLine);
      ASSERT_EQ(expected.events, original.events);
    }
    const Reading scanned = scannerReading(xml, pieces[round % 7]);
    ASSERT_EQ(scanned.faultLine, expected.faultLine) << "scanned in pieces of " << pieces[round % 7];
    ASSERT_EQ(scanned.events, expected.events) << "scanned in pieces of " << pieces[round % 7];
    const auto children = splitChildren(xml);
    if (expected.faultLine) {
      ++refused;
      ASSERT_FALSE(children) << "split";
      continue;
    }
    ++read;
    ASSERT_EQ(children, expected.topLevel) << "split";
    for (const std::size_t piece : {xml.size() + 1, std::size_t(1), pieces[round % 7]}) {
      if (const auto streamed = streamedChildren(xml, piece))
        ASSERT_EQ(*streamed, expected.topLevel) << "streamed in pieces of " << piece;
      const auto held = squeezed(xml, piece);
      ASSERT_TRUE(held) << "squeezed in pieces of " << piece;
      const Reading kept = scannerReading(*held, held->size() + 1);
      ASSERT_FALSE(kept.faultLine) << "squeezed in pieces of " << piece << ": " << held->substr(0, 300);
      ASSERT_EQ(kept.events, expected.events) << "squeezed in pieces of " << piece;
    }
    // What the search and the renaming of a kept part read, and what a
    // renamed part is written as: UTF-8 whose declaration says so.
    XMLTranscoder transcoder;
    const std::string text(transcoder.feed(xml, true));
    ASSERT_FALSE(transcoder.failed());
    const Reading renamed = scannerReading(text, text.size() + 1);
    ASSERT_FALSE(renamed.faultLine) << "transcoded: " << text.substr(0, 300);
    ASSERT_EQ(renamed.events, expected.events) << "transcoded";
  }
  // Enough of each for every reading to be tried.
  EXPECT_GT(read, 60);
  EXPECT_GT(refused, 10);
}

// Where elements close back to the top level, read in pieces of `piece`
// bytes by a reader of depth alone: with `skipping`, inside an element the
// reader skips elements rather than give tokens.
struct Closings {
  std::vector<std::size_t> at;
  int depth = 0;
  std::string carried;
  bool inMarkup = false;
  bool operator==(const Closings&) const = default;
};

Closings closings(std::string_view xml, std::size_t piece, bool skipping) {
  Closings out;
  XMLTokens::Reader reader;
  XMLTokens::Token token;
  for (std::size_t from = 0; from < xml.size(); from += piece) {
    const std::string_view slice = xml.substr(from, piece);
    std::size_t at = 0;
    for (;;) {
      if (skipping && out.depth >= 2 && reader.skipElements(slice, at, out.depth, 1)) {
        out.at.push_back(from + at);
        continue;
      }
      if (!reader.next(slice, at, token)) break;
      if (!token.ends) continue;
      if (token.kind == XMLTokens::Kind::startTag) {
        ++out.depth;
      } else if (token.kind == XMLTokens::Kind::endTag && --out.depth == 1) {
        out.at.push_back(from + at);
      }
    }
  }
  out.carried = reader.carried();
  out.inMarkup = reader.inMarkup();
  return out;
}

// The children the stream tells, name and bytes, fed in pieces of `piece`.
std::vector<std::pair<std::string, std::string>> streamedBytes(std::string_view xml, std::size_t piece) {
  struct Bytes : XMLFragments::Stream::Sink {
    std::vector<std::pair<std::string, std::string>> children;
    void childStarts(std::string_view name) override { children.emplace_back(name, ""); }
    void childText(std::string_view raw) override { children.back().second += raw; }
    void childEnds() override {}
  } bytes;
  XMLFragments::Stream stream(bytes);
  for (std::size_t at = 0; at < xml.size(); at += piece) stream.feed(xml.substr(at, piece));
  EXPECT_TRUE(stream.finish());
  return bytes.children;
}

TEST(XMLDifferential, SkippingElementsReadsAsTheTokensDo) {
  Documents documents(2026);
  const std::size_t pieces[] = {1, 2, 3, 4, 5, 7, 9, 61, 4097};
  for (int round = 0; round < 300; ++round) {
    const std::string xml = documents.next();
    SCOPED_TRACE("document " + std::to_string(round) + ": " + xml.substr(0, 300));
    for (const std::size_t piece : pieces)
      ASSERT_EQ(closings(xml, piece, true), closings(xml, piece, false)) << "in pieces of " << piece;
    if (expatReading(xml).faultLine) continue;
    const auto split = XMLFragments::fromData(xml);
    ASSERT_TRUE(split);
    std::vector<std::pair<std::string, std::string>> children;
    for (const XMLFragments::Child& child : split->children)
      children.emplace_back(child.isElement() ? XMLFragments::elementName(child.raw.view()) : "",
                            child.raw.view());
    for (const std::size_t piece : pieces)
      ASSERT_EQ(streamedBytes(xml, piece), children) << "streamed in pieces of " << piece;
  }
}

// What the squeeze keeps of a document fed in pieces of `piece` bytes, and
// what it hands the cells: none held when it refuses.
struct Squeezed {
  std::optional<std::string> held;
  std::string cells;
  bool operator==(const Squeezed&) const = default;
};

Squeezed squeezedWithCells(std::string_view xml, std::size_t piece, HeldPart::Limits limits, bool passCells) {
  Squeezed out;
  const HeldPart::Sink cells = [&](std::string_view bytes) { out.cells += bytes; };
  HeldPart::Squeeze squeeze(limits, passCells ? &cells : nullptr);
  bool fits = true;
  for (std::size_t at = 0; at < xml.size() && fits; at += piece) fits = squeeze.feed(xml.substr(at, piece));
  if (fits && squeeze.finish()) out.held = squeeze.held();
  return out;
}

// Tags, texts and runs mixed at random, well-formed or not: text after an
// element's end and runs about each bound, which a document of the random
// ones above seldom holds.
std::string mixedMarkup(std::mt19937& random) {
  static const std::string pieces[] = {"<a>",
                                       "</a>",
                                       "<b/>",
                                       "<c r=\"A1\" s='>'>",
                                       "</c>",
                                       "<sheetData>",
                                       "</sheetData>",
                                       "<f>",
                                       "<x:f>",
                                       "</f>",
                                       "x",
                                       "word",
                                       "\xC3\xA9",
                                       "&amp;",
                                       " ",
                                       "\r\n",
                                       std::string(3, ' '),
                                       std::string(9, ' '),
                                       std::string(120, ' '),
                                       std::string(70, 'y'),
                                       "<!--c-->",
                                       "<?p q?>",
                                       "<![CDATA[d]]>",
                                       "<!DOCTYPE r>",
                                       "<"};
  std::string xml = "<r><a>";
  for (std::size_t count = random() % 120; count > 0; --count) xml += pieces[random() % std::size(pieces)];
  return xml + "</a></r>";
}

// The squeeze takes runs of tags and plain texts a piece holds whole without
// a token each; in pieces of one byte it never can. Whatever the limits, and
// whether the document is whole or damaged, every size of piece (each ending
// at other places in a run of tags) keeps the same bytes, hands the cells
// the same, and refuses the same documents.
TEST(XMLDifferential, SqueezeKeepsTheSameBytesInPiecesOfEverySize) {
  Documents documents(2027);
  std::mt19937 random(2028);
  const HeldPart::Limits limits[] = {
      {},
      {.held = std::size_t(1) << 30, .keptRun = 8, .textRun = 100, .keptText = 60, .perChild = 16},
      {.held = 3000, .keptRun = 5, .textRun = 7000, .perChild = 40},
  };
  const std::size_t pieces[] = {2, 3, 5, 8, 13, 61, 200, 4097};
  for (int round = 0; round < 600; ++round) {
    const std::string xml = round % 2 == 0 ? documents.next() : mixedMarkup(random);
    SCOPED_TRACE("document " + std::to_string(round) + ": " + xml.substr(0, 300));
    const HeldPart::Limits& limit = limits[round % 3];
    const bool passCells = round % 4 < 2;
    const Squeezed byByte = squeezedWithCells(xml, 1, limit, passCells);
    ASSERT_EQ(squeezedWithCells(xml, xml.size() + 1, limit, passCells), byByte) << "whole";
    for (const std::size_t piece : pieces)
      ASSERT_EQ(squeezedWithCells(xml, piece, limit, passCells), byByte) << "in pieces of " << piece;
  }
}

// A budget is charged for the markup handed to the parser: the filter counts
// the tags it passes over on its own way through them, and what it counts
// must be what a pass over the bytes counts, also where a damaged tag holds
// a '<' or what reads as a declaration. Of documents too short for anything
// to be spared, every piece is handed over whole, and costs as much.
TEST(XMLDifferential, MarkupChargedIsWhatThePiecesCost) {
  struct Values : XMLScanHandler {
    void start(std::string_view, const XMLAttributes&) override {}
    void end(std::string_view, std::string_view) override {}
    bool keepsText(std::string_view name) const override { return name == "f"; }
    std::size_t textLimit(std::string_view) const override { return 6; }
  };
  static const std::string damaged[] = {"<c r=\"<!DOCTYPE\">",   "<a b='<'>",     "<a <!E>", "<f x=\"<\"/>",
                                        "<b c='<!-' d=\"<!A\">", "<a\n<!B c='>'>"};
  std::mt19937 random(2029);
  const std::int64_t plenty = std::int64_t(1) << 40;
  for (int round = 0; round < 400; ++round) {
    std::string xml = mixedMarkup(random);
    if (round % 2 == 1) xml.insert(random() % xml.size(), damaged[random() % std::size(damaged)]);
    SCOPED_TRACE("document " + std::to_string(round) + ": " + xml.substr(0, 300));
    for (const std::size_t piece :
         {xml.size(), std::size_t(2), std::size_t(3 + round % 11), std::size_t(61)}) {
      MarkupBudget budget(plenty, "too much markup");
      Values handler;
      std::int64_t cost = 0;
      try {
        XMLScanner scanner("part.xml", handler, &budget);
        for (std::size_t at = 0; at < xml.size(); at += piece) {
          const std::string_view slice = std::string_view(xml).substr(at, piece);
          cost += std::int64_t(MarkupBudget::cost(slice));
          scanner.feed(std::span(reinterpret_cast<const std::uint8_t*>(slice.data()), slice.size()));
        }
        scanner.finish();
      } catch (const XLSXError&) {
        // Refused by the parser, once the piece it refused was charged.
      }
      ASSERT_EQ(plenty - budget.left(), cost) << "in pieces of " << piece;
    }
  }
}

// The rules themselves, on their own: where each construct ends, and lines
// counted as the parser counts them, in pieces of every size.
TEST(XMLDifferential, TokenRulesAgreeWithTheParser) {
  struct Case {
    std::string text;
    XMLTokens::Kind kind;
    std::size_t end;  // npos: not ended
  };
  using XMLTokens::Kind;
  const std::vector<Case> cases = {
      {"<!-->-->", Kind::comment, 8},
      {"<!---->", Kind::comment, 7},
      {"<!-->", Kind::comment, XMLTokens::npos},
      {"<?>", Kind::instruction, XMLTokens::npos},
      {"<?p?>", Kind::instruction, 5},
      {"<![CDATA[]]>", Kind::cdata, 12},
      {"<![CDATA[>]]>", Kind::cdata, 13},
      {"<a b='>'>", Kind::startTag, 9},
      {"<abcdefgh ijklmn=\"o>p\" q='>' r=\"\"/>", Kind::startTag, 35},
      {"<abcdefgh ijklmn=\"o>p", Kind::startTag, XMLTokens::npos},
      {"</a\n>", Kind::endTag, 5},
      {"<!DOCTYPE a>", Kind::declaration, 12},
  };
  for (const Case& test : cases) {
    ASSERT_EQ(XMLTokens::kindAt(test.text), test.kind) << test.text;
    EXPECT_EQ(XMLTokens::constructEnd(test.text, 0, test.kind), test.end) << test.text;
    if (!XMLTokens::endsAtMarker(test.kind)) continue;
    const std::size_t opening = XMLTokens::openingLength(test.kind);
    for (std::size_t piece = 1; piece <= test.text.size(); ++piece) {
      XMLTokens::MarkerEnd marker(test.kind);
      std::size_t found = XMLTokens::npos;
      for (std::size_t at = opening; at < test.text.size() && found == XMLTokens::npos; at += piece) {
        const std::string_view slice = std::string_view(test.text).substr(at, piece);
        if (const std::size_t end = marker.find(slice, 0); end != XMLTokens::npos) found = at + end;
      }
      EXPECT_EQ(found, test.end) << test.text << " in pieces of " << piece;
    }
  }
  // What the reader makes of each, whole and in pieces.
  const std::vector<std::pair<std::string, std::vector<Kind>>> read = {
      {"<a/>", {Kind::emptyTag}},
      {"<a b='/>'>", {Kind::startTag}},
      {"<a b=\"x\"/>", {Kind::emptyTag}},
      {"</a>", {Kind::endTag}},
      {"<!-->-->x", {Kind::comment, Kind::text}},
      {"<?>?>", {Kind::instruction}},
      {"<!>", {Kind::declaration}},
      {"<![CDATA[<a>]]>", {Kind::cdata}},
      {"  \r\n<a>", {Kind::space, Kind::startTag}},
      {" x y &amp; z&#65;<",
       {Kind::space, Kind::text, Kind::reference, Kind::space, Kind::text, Kind::reference}},
      {"&a<b>", {Kind::reference, Kind::startTag}},
  };
  for (const auto& [text, kinds] : read) {
    for (std::size_t piece = 1; piece <= text.size() + 1; ++piece) {
      std::vector<Kind> seen;
      for (const auto& token : tokenReading(text, piece).tokens) seen.push_back(token.first);
      EXPECT_EQ(seen, kinds) << text << " in pieces of " << piece;
    }
  }
  for (const std::string ends : {"a\nb\rc\r\nd\n\re\r\r\nf", "\r\n\r\n", "\r", "\n\n"}) {
    const std::string xml = "<r>" + ends + "</r>\x01";
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE);
    const int line = int(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    for (std::size_t piece = 1; piece <= xml.size(); ++piece) {
      XMLTokens::LineCounter lines;
      for (std::size_t at = 0; at < xml.size(); at += piece)
        lines.count(std::string_view(xml).substr(at, piece));
      EXPECT_EQ(int(lines.lines()) + 1, line) << "in pieces of " << piece;
    }
  }
}

// The check of the bodies a reader passes over unseen finds a fault where
// the parser refuses the comment or instruction, and only there, in pieces of
// every size; and a tag's name ends where the parser's does.
TEST(XMLDifferential, BodyCheckAgreesWithTheParser) {
  const std::string plain = "abcdefgh-ijklmnop";
  const std::vector<std::string> bodies = {
      "",
      "abc",
      "a-b",
      "a--b",
      "a-",
      "-",
      "--",
      "a--",
      plain + "--" + plain,
      plain + "\x01" + plain,
      "\t\n\r",
      "\x0B",
      "\x7F",
      " \xC3\xA9-",
      "\xC3",
      "\xC3\xA9\x80",
      "\xC1\xBF",
      "\xC2\x80",
      "\xE0\xA0\x80",
      "\xE0\x9F\xBF",
      "\xED\x9F\xBF",
      "\xED\xA0\x80",
      "\xEE\x80\x80",
      "\xEF\xBF\xBD",
      "\xEF\xBF\xBE",
      "\xEF\xBF\xBF",
      "\xEF\xBE\xBF",
      "\xF0\x90\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xE2\x82",
      "\xE2\x82" + plain,
      plain + "\xF0\x9F\x98\x80" + plain,
      "-\xC3\xA9-\xE2\x82\xAC-",
  };
  for (const std::string& body : bodies) {
    for (const XMLTokens::Kind kind : {XMLTokens::Kind::comment, XMLTokens::Kind::instruction}) {
      const bool comment = kind == XMLTokens::Kind::comment;
      const std::string xml =
          std::string("<r>") + (comment ? "<!--" : "<?pi ") + body + (comment ? "-->" : "?>") + "</r>";
      XML_Parser parser = XML_ParserCreate(nullptr);
      const bool refused = XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE) != XML_STATUS_OK;
      XML_ParserFree(parser);
      const std::string passed = body + std::string(XMLTokens::terminator(kind));
      for (std::size_t piece = 1; piece <= passed.size(); ++piece) {
        XMLTokens::BodyCheck check(kind);
        bool found = false;
        for (std::size_t at = 0; at < passed.size() && !found; at += piece) {
          const std::string_view slice = std::string_view(passed).substr(at, piece);
          const std::size_t fault = check.fault(slice);
          if (fault == XMLTokens::npos) continue;
          found = true;
          // The fault begins where the carried bytes and the rest take it
          // on: at most three bytes before the byte the parser refuses.
          ASSERT_LE(fault, slice.size());
          EXPECT_TRUE(fault == 0 || check.carried().empty());
        }
        EXPECT_EQ(found, refused) << ::testing::PrintToString(body)
                                  << (comment ? " in a comment" : " in an instruction") << " in pieces of "
                                  << piece;
      }
    }
  }
  const std::vector<std::pair<std::string, std::size_t>> names = {
      {"<a>", 2},     {"<x:v b='1'>", 4}, {"<v/>", 2},
      {"<v\r\n>", 2}, {"<v\tb='1'/>", 2}, {"<abc", XMLTokens::npos}};
  for (const auto& [tag, end] : names) EXPECT_EQ(XMLTokens::nameEnd(tag, 1), end) << tag;
}

}  // namespace
}  // namespace tavlo::XMLDifferentialTests
