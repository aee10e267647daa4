#include "TavloFiles/XMLScanner.h"

#include <expat.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLTokens.h"
#include "TavloFiles/XMLTranscoder.h"
#include "zip/ZipArchive.h"

namespace tavlo {

namespace {

// One pass over the name, which is nearly always a few bytes: a part may
// hold millions of elements, each asking this at its start and its end.
std::string_view localName(const XML_Char* name) {
  const XML_Char* local = name;
  const XML_Char* end = name;
  for (; *end != 0; ++end)
    if (*end == ':') local = end + 1;
  return std::string_view(local, std::size_t(end - local));
}

bool isNamespaceDeclaration(std::string_view name) {
  return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
}

// The bytes of a word equal to `c`, each marked by its high bit: exact, with
// no borrow from one byte into the next.
std::uint64_t bytesEqual(std::uint64_t word, char c) {
  constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
  return ~(((x & lows) + lows) | x | lows);
}

// How many bytes a mark of bytesEqual holds.
std::size_t marked(std::uint64_t marks) {
  return std::size_t(((marks >> 7) * 0x0101010101010101ull) >> 56);
}

// Expat itself knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII. A part declared
// in another single-byte encoding (windows-1252 and the like) is read through
// ICU's table for it; an encoding ICU does not know, or a multi-byte one,
// stays unknown and the part fails as malformed.
int XMLCALL singleByteEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name, &status), ucnv_close);
  if (U_FAILURE(status) || ucnv_getMaxCharSize(converter.get()) != 1) return XML_STATUS_ERROR;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return XML_STATUS_ERROR;
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    UChar out[2];
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    const std::int32_t length = ucnv_toUChars(converter.get(), out, 2, &in, 1, &status);
    // A byte with no character, or one that stands for more than one, is malformed.
    info->map[byte] = (U_SUCCESS(status) && length == 1 && !U16_IS_SURROGATE(out[0])) ? int(out[0]) : -1;
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Whitespace after an end tag or an empty element, or before the root, means
// nothing to a part reader, and a crafted part of a megabyte can hold a
// gigabyte of it, which expat takes seconds to pass over. Past the first
// `kept` bytes of such a run the bytes are not handed to the parser: the
// parser sees the same elements and text (no part we read has text of mixed
// content). So is an element's text past `kept` bytes more than its handler
// keeps of it (XMLScanHandler::textLimit), up to the next markup, unless it
// holds a reference (whose bytes are more than the text's). A part in UTF-16
// comes here as UTF-8 (XMLTranscoder).
class IdleWhitespace {
 public:
  static constexpr std::size_t kept = 4096;

  // Calls `parse` with each stretch of the bytes to hand over, in order.
  template <typename Parse>
  void filter(const char* bytes, std::size_t count, const XMLScanHandler& handler, Parse&& parse) {
    std::size_t from = 0;  // the start of the stretch not handed over yet
    std::size_t i = 0;
    while (i < count) {
      if (state_ == State::text) {
        if (!idle_) {
          const void* found = std::memchr(bytes + i, '<', count - i);
          const std::size_t stop = found ? std::size_t(static_cast<const char*>(found) - bytes) : count;
          if (dropping_) {
            // What came before the text, such as a comment, is handed over.
            if (i > from) parse(bytes + from, i - from);
            countLines(bytes, i, stop - i);
            from = stop;
          } else if (handOver_ != 0 && !reference_) {
            if (std::memchr(bytes + i, '&', stop - i) != nullptr) {
              reference_ = true;
            } else if (text_ + (stop - i) > handOver_) {
              // Dropped from the first character past the bytes handed over.
              std::size_t cut = i + (text_ < handOver_ ? handOver_ - text_ : 0);
              while (cut < stop && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) ++cut;
              if (cut < stop) {
                if (cut > from) parse(bytes + from, cut - from);
                countLines(bytes, cut, stop - cut);
                from = stop;
                dropping_ = true;
              }
            }
            text_ += stop - i;
          }
          if (found == nullptr) break;
          i = stop;
          startMarkup();
          ++i;
          wholeTag(bytes, count, i, handler);
          continue;
        }
        const char c = bytes[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
          std::size_t end = i;
          for (;;) {
            // Eight spaces at a time where it can.
            constexpr std::uint64_t spaces = 0x2020202020202020ull;
            std::uint64_t word;
            while (end + 8 <= count && (std::memcpy(&word, bytes + end, 8), word == spaces)) end += 8;
            if (end < count &&
                (bytes[end] == ' ' || bytes[end] == '\t' || bytes[end] == '\n' || bytes[end] == '\r')) {
              ++end;
            } else {
              break;
            }
          }
          const std::size_t before = run_;
          run_ += end - i;
          if (run_ > kept) {
            const std::size_t skipFrom = i + (before < kept ? kept - before : 0);
            if (skipFrom > from) parse(bytes + from, skipFrom - from);
            countLines(bytes, skipFrom, end - skipFrom);
            from = end;
          }
          i = end;
          continue;
        }
        if (c != '<') {
          idle_ = false;  // text: handed over whole
          continue;
        }
        startMarkup();
        ++i;
        wholeTag(bytes, count, i, handler);
        continue;
      }
      if (state_ == State::marked && inCData() && handOver_ != 0) {
        // A CDATA section in an element's text: its bytes count as that
        // text, past the bytes handed over dropped up to its end, which is
        // handed over whole. It holds no reference, and only a '>' may end it.
        const void* found = std::memchr(bytes + i, '>', count - i);
        const std::size_t stop = found ? std::size_t(static_cast<const char*>(found) - bytes) + 1 : count;
        // The text before it may hold references, whose bytes are more than
        // the text's: then none of it is dropped.
        if (!dropping_ && !reference_ && text_ + (stop - i) > handOver_) {
          std::size_t cut = i + (text_ < handOver_ ? handOver_ - text_ : 0);
          while (cut < stop && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) ++cut;
          if (cut < stop) {
            if (cut > from) parse(bytes + from, cut - from);
            from = cut;
            dropping_ = true;
          }
        }
        text_ += stop - i;
        for (std::size_t at = std::max(i, stop >= 3 ? stop - 3 : 0); at < stop; ++at) {
          const char c = bytes[at];
          const bool closed = c == '>' && last_[0] == ']' && last_[1] == ']';
          last_[0] = last_[1];
          last_[1] = c;
          if (!closed) continue;
          state_ = State::text;
          run_ = 0;
          idle_ = false;  // CDATA is text
        }
        if (dropping_) {
          const bool closed = state_ == State::text;
          dropUpTo(bytes, from, i, stop, cdataDropped_, closed, "]]>", parse);
          if (closed) cdataDropped_ = 0;
        }
        i = stop;
        continue;
      }
      if (state_ == State::marked && !inCData()) {
        // A comment or instruction means nothing to a reader, and expat
        // gathers one whole before it passes it over, searching it afresh
        // each time more comes. Past its first `kept` bytes (and never
        // right after a '-', which may not end a comment) it is dropped up to
        // its end, which is handed over whole.
        const void* found = std::memchr(bytes + i, '>', count - i);
        const std::size_t stop = found ? std::size_t(static_cast<const char*>(found) - bytes) + 1 : count;
        // The XML declaration names the encoding: it is handed over whole.
        if (!markedDropping_ && !(first_ && marker_ == "?>") && marked_ + (stop - i) > kept) {
          std::size_t cut = i + (marked_ < kept ? kept - marked_ : 0);
          while (cut < stop && ((static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80 ||
                                (cut > i ? bytes[cut - 1] : last_[1]) == '-'))
            ++cut;
          if (cut < stop) {
            if (cut > from) parse(bytes + from, cut - from);
            from = cut;
            markedDropping_ = true;
          }
        }
        marked_ += stop - i;
        bool closed = false;
        for (std::size_t at = std::max(i, stop >= 3 ? stop - 3 : 0); at < stop; ++at) {
          const char c = bytes[at];
          closed = c == '>' && last_[1] == marker_[marker_.size() - 2] &&
                   (marker_.size() == 2 || last_[0] == marker_[0]);
          last_[0] = last_[1];
          last_[1] = c;
        }
        if (markedDropping_) dropUpTo(bytes, from, i, stop, markedDropped_, closed, marker_, parse);
        if (closed) {
          state_ = State::text;
          run_ = 0;
          marked_ = markedDropped_ = 0;
          markedDropping_ = false;
          // The text after it goes on with the text before it.
          handOver_ = text_before_.handOver;
          text_ = text_before_.text;
          reference_ = text_before_.reference;
          dropping_ = text_before_.dropping;
        }
        i = stop;
        continue;
      }
      if (state_ == State::markup && quote_ != 0 && nameDone_) {
        // Nothing in a quoted value counts until its quote: a long one is
        // passed over at once.
        const void* found = std::memchr(bytes + i, quote_, count - i);
        if (found == nullptr) {
          last_[1] = bytes[count - 1];
          break;
        }
        i = std::size_t(static_cast<const char*>(found) - bytes);
      } else if (state_ == State::markup && quote_ == 0 && nameDone_ && opening_[1] != '!' &&
                 opening_[1] != '?') {
        // Past a tag's name only a quote or the tag's end counts, and the
        // byte before that end.
        std::size_t end = i;
        while (end < count && bytes[end] != '>' && bytes[end] != '"' && bytes[end] != '\'') ++end;
        if (end > i) last_[1] = bytes[end - 1];
        i = end;
        if (i == count) break;
      }
      const char c = bytes[i++];
      if (state_ == State::marked) {
        // A CDATA section, comment or instruction runs to its own end, which
        // no text after a ">" within it may be taken for and dropped.
        if (c == '>' && last_[1] == marker_[marker_.size() - 2] &&
            (marker_.size() == 2 || last_[0] == marker_[0])) {
          state_ = State::text;
          run_ = 0;
          if (inCData()) idle_ = false;  // CDATA is text
          // The text after it goes on with the text before it.
          handOver_ = text_before_.handOver;
          text_ = text_before_.text;
          reference_ = text_before_.reference;
          dropping_ = text_before_.dropping;
        }
        last_[0] = last_[1];
        last_[1] = c;
        continue;
      }
      // In markup.
      if (!nameDone_) {
        if (endsName(c)) {
          nameDone_ = true;
        } else if (nameLength_ < sizeof name_) {
          name_[nameLength_++] = c;
        }
      }
      if (quote_ != 0) {
        if (c == quote_) quote_ = 0;
      } else if (openingLength_ < sizeof opening_ &&
                 (opening_[openingLength_++] = c,
                  !(marker_ = markerOf(std::string_view(opening_, openingLength_))).empty())) {
        state_ = State::marked;
        // Its end is searched after its opening only: "<?>" ends nothing.
        last_[0] = last_[1] = 0;
        if (inCData()) {
          // CDATA goes on with the text before it.
          handOver_ = text_before_.handOver;
          text_ = text_before_.text;
          reference_ = text_before_.reference;
          dropping_ = text_before_.dropping;
        }
        continue;
      } else if (c == '"' || c == '\'') {
        if (opening_[1] != '!' && opening_[1] != '?') quote_ = c;
      } else if (c == '>') {
        // After an end tag or an empty element whitespace is idle; after a
        // start tag it may be the element's text; a comment or instruction
        // leaves it as it was.
        if (opening_[1] != '!' && opening_[1] != '?') idle_ = opening_[1] == '/' || last_[1] == '/';
        // Only the text right after a start tag is known to be its element's.
        handOver_ = 0;
        if (opening_[1] != '!' && opening_[1] != '?' && !idle_) handOverText(handler);
        state_ = State::text;
        run_ = 0;
      }
      last_[1] = c;
    }
    if (count > 0) lastByte_ = bytes[count - 1];
    if (count > from) parse(bytes + from, count - from);
  }

  // The line breaks in the bytes not handed over so far: the parser counts
  // lines without them.
  std::size_t droppedLines() const { return droppedLines_; }

 private:
  enum class State { text, markup, marked };
  // Drops a construct's bytes up to `stop` (those from `i` on, and none
  // before `from`), after handing over what came before them, such as its
  // opening; once it is closed, hands over as much of its `end` as was
  // dropped, so that the parser sees it end.
  template <typename Parse>
  void dropUpTo(const char* bytes, std::size_t& from, std::size_t i, std::size_t stop, std::size_t& dropped,
                bool closed, std::string_view end, Parse& parse) {
    const std::size_t dropFrom = std::max(from, i);
    if (dropFrom > from) parse(bytes + from, dropFrom - from);
    dropped += stop - dropFrom;
    countLines(bytes, dropFrom, stop - dropFrom);
    from = stop;
    if (closed) {
      const std::size_t missing = std::min(end.size(), dropped);
      parse(end.data() + end.size() - missing, missing);
    }
  }

  // The parser counts a CR, an LF, or the two together as one line break.
  // The bytes dropped never end between a CR and its LF, but may begin there.
  void countLines(const char* bytes, std::size_t from, std::size_t count) {
    const char* end = bytes + from + count;
    for (const char* at = bytes + from;
         (at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)))) != nullptr; ++at)
      if ((at > bytes ? at[-1] : lastByte_) != '\r') ++droppedLines_;
    for (const char* at = bytes + from;
         (at = static_cast<const char*>(std::memchr(at, '\r', std::size_t(end - at)))) != nullptr; ++at)
      ++droppedLines_;
  }
  // The end of the CDATA section, comment or instruction that an opening
  // begins, or empty. Asked at every byte of a tag's start, so a plain tag
  // is told apart by its second byte alone.
  static std::string_view markerOf(std::string_view opening) {
    using namespace std::string_view_literals;
    if (opening.size() < 2 || (opening[1] != '!' && opening[1] != '?')) return {};
    if (opening == "<![CDATA["sv) return "]]>"sv;
    if (opening == "<!--"sv) return "-->"sv;
    if (opening == "<?"sv) return "?>"sv;
    return {};
  }
  // How much of the text after a start tag to hand over, as its element's
  // handler keeps it.
  void handOverText(const XMLScanHandler& handler) {
    std::string_view local(name_, nameLength_);
    if (const std::size_t colon = local.rfind(':'); colon != std::string_view::npos)
      local.remove_prefix(colon + 1);
    const std::size_t limit = handler.keepsText(local) ? handler.textLimit(local) : 0;
    if (limit < std::numeric_limits<std::size_t>::max() - kept) handOver_ = limit + kept;
  }
  // A plain tag (no comment, CDATA section, instruction or declaration) that
  // lies whole in the bytes, read at once and left as reading it a byte at a
  // time leaves it: a part may hold millions of tags of a few bytes each.
  // `i` stands just past its '<', and then just past its end.
  void wholeTag(const char* bytes, std::size_t count, std::size_t& i, const XMLScanHandler& handler) {
    if (i >= count || bytes[i] == '!' || bytes[i] == '?' || bytes[i] == '>') return;
    const std::size_t close = XMLTokens::tagClose(std::string_view(bytes, count), i);
    if (close == std::string_view::npos) return;
    // After an end tag or an empty element whitespace is idle; after a
    // start tag it may be the element's text, kept as its name tells.
    idle_ = bytes[i] == '/' || bytes[close - 1] == '/';
    handOver_ = 0;
    if (!idle_) {
      std::size_t nameEnd = i;
      while (nameEnd < close && !endsName(bytes[nameEnd])) ++nameEnd;
      nameLength_ = std::min(nameEnd - i, sizeof name_);
      std::memcpy(name_, bytes + i, nameLength_);
      handOverText(handler);
    }
    nameDone_ = true;
    state_ = State::text;
    run_ = 0;
    last_[1] = '>';
    i = close + 1;
  }
  static bool endsName(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
  }
  // Within a marked construct: whether it is a CDATA section.
  bool inCData() const { return marker_.front() == ']'; }

  void startMarkup() {
    first_ = !markupSeen_;
    markupSeen_ = true;
    text_before_ = {handOver_, text_, reference_, dropping_};
    state_ = State::markup;
    opening_[0] = '<';
    openingLength_ = 1;
    quote_ = 0;
    last_[1] = 0;
    nameLength_ = 0;
    nameDone_ = false;
    handOver_ = 0;
    text_ = 0;
    reference_ = false;
    dropping_ = false;
  }

  State state_ = State::text;
  bool idle_ = true;  // before the root
  std::size_t run_ = 0;
  // The first bytes of the markup, up to nine: held in place, as they are
  // gathered at every tag.
  char opening_[9] = {};
  std::size_t openingLength_ = 0;
  std::string_view marker_;  // the end of the CDATA section, comment or instruction
  char name_[256] = {};      // its qualified name, up to 256 bytes
  std::size_t nameLength_ = 0;
  bool nameDone_ = false;
  // The element text since the markup: the bytes to hand over of it (0: all),
  // how many came, whether it holds a reference, and whether the rest of it
  // is dropped.
  std::size_t handOver_ = 0;
  std::size_t text_ = 0;
  bool reference_ = false;
  bool dropping_ = false;
  // The same for the text before the latest markup, which a CDATA section
  // goes on with; and the bytes of that section dropped so far.
  struct {
    std::size_t handOver = 0;
    std::size_t text = 0;
    bool reference = false;
    bool dropping = false;
  } text_before_;
  std::size_t cdataDropped_ = 0;
  // Of a comment or instruction: its bytes so far, whether the rest is
  // dropped, and how many were.
  std::size_t marked_ = 0;
  bool markedDropping_ = false;
  std::size_t markedDropped_ = 0;
  std::size_t droppedLines_ = 0;
  char lastByte_ = 0;  // of the bytes filtered before
  // Whether any markup came yet, and whether the latest is the first, which
  // alone may be the XML declaration.
  bool markupSeen_ = false;
  bool first_ = false;
  char quote_ = 0;
  char last_[2] = {0, 0};
};

}  // namespace

// Eight bytes at a time: a part of millions of short tags is counted at the
// speed of its bytes, not with a search for each tag.
std::size_t MarkupBudget::cost(std::string_view markup) {
  const char* bytes = markup.data();
  const std::size_t size = markup.size();
  std::size_t marks = 0, declarations = 0;
  // Whether the '!' at `at` follows a '<' and comes before a capital letter.
  const auto declarationAt = [&](std::size_t at) {
    return at > 0 && bytes[at - 1] == '<' && at + 1 < size && bytes[at + 1] >= 'A' && bytes[at + 1] <= 'Z';
  };
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    marks += marked(bytesEqual(word, '<'));
    if (bytesEqual(word, '!') != 0)
      for (std::size_t i = at; i < at + 8; ++i) declarations += bytes[i] == '!' && declarationAt(i);
  }
  for (; at < size; ++at) {
    marks += bytes[at] == '<';
    declarations += bytes[at] == '!' && declarationAt(at);
  }
  return size + marks * perMarkup + declarations * (perDeclaration - perMarkup);
}

// The expat parser and the text stack of one scan. Texts are kept per depth
// and reused, so a part of a million elements does not allocate per element;
// only elements whose handler asks for their text collect it.
struct XMLScanner::Parser {
  XML_Parser expat = nullptr;
  XMLScanHandler* handler = nullptr;
  std::string part;
  std::vector<std::string> texts;
  std::vector<std::size_t> textRoom;  // per depth, as texts: the bytes still kept
  std::size_t depth = 0;
  std::vector<XMLAttribute> attributes;
  // A handler's exception may not unwind through expat's C frames: it is kept
  // here, the parser stopped, and the exception thrown again afterwards.
  std::exception_ptr failure;
  // A part in UTF-16 is read as UTF-8, through the same filter and bounds;
  // the lines of its text so far name the line of a code unit that is no
  // character, which the filter may have spared the parser.
  XMLTranscoder transcoder;
  XMLTokens::LineCounter wideLines;
  IdleWhitespace idle;
  // The bytes handed to the parser, and of those the ones of a tag,
  // reference or declaration it has not seen the end of: it holds them and
  // reads them again with the next bytes it is handed.
  XML_Index handed = 0;
  std::size_t unfinished = 0;
  // Bytes held back until there are as many as the parser would read again,
  // so that a long piece of markup is read about twice, not once per piece.
  std::string gathered;
  // From which byte handed (or gathered) on how many lines were spared the
  // parser before it: the line of a fault found late in a gathered stretch
  // counts no lines spared after it.
  struct SparedLines {
    XML_Index from;
    std::size_t lines;
  };
  std::vector<SparedLines> spared;
  MarkupBudget* budget = nullptr;
  // Where the part comes from, when it can be read again from its start; the
  // bytes of it filtered so far, and what the markup they held cost.
  const ZipArchive* archive = nullptr;
  const ZipEntry* entry = nullptr;
  std::int64_t filtered = 0;
  std::int64_t filteredText = 0;  // the same as UTF-8
  std::int64_t charged = 0;
  // Whether the rest was passed over ahead, and what that charged of the
  // bytes the parse has not reached when it stopped short.
  bool lookedAhead = false;
  std::int64_t chargedAhead = 0;
  // The stretches of the latest piece to hand over, each with the lines
  // spared before it: under a budget, all are charged before any is parsed.
  struct Stretch {
    std::string_view bytes;
    std::size_t sparedLines;
  };
  std::vector<Stretch> stretches;
  // The lines spared before the bytes handed over now: the filter may have
  // spared more after them, in a piece filtered whole before it is handed over.
  std::size_t sparedLines = 0;

  // Whether the rest of the part, costing as much a byte as the part so far,
  // would run the budget out.
  bool runsOutAhead() const {
    if (lookedAhead || archive == nullptr || filtered <= 0 || entry->uncompressedSize <= filtered)
      return false;
    const double ahead = double(charged) / double(filtered) * double(entry->uncompressedSize - filtered);
    return ahead > double(budget->left());
  }

  void noteSparedLines() {
    if (spared.empty() ? sparedLines != 0 : spared.back().lines != sparedLines)
      spared.push_back({handed + XML_Index(gathered.size()), sparedLines});
  }

  // The line the parser is on, counting those in the bytes it was spared.
  int line() const {
    const XML_Index at = XML_GetCurrentByteIndex(expat);
    std::size_t lines = at < 0 ? sparedLines : 0;
    for (const SparedLines& mark : spared)
      if (at >= mark.from) lines = mark.lines;
    return int(XML_GetCurrentLineNumber(expat) + lines);
  }

  static void onStart(void* context, const XML_Char* name, const XML_Char** pairs) {
    auto& self = *static_cast<Parser*>(context);
    try {
      self.attributes.clear();
      for (const XML_Char** pair = pairs; pair[0] != nullptr; pair += 2) {
        const std::string_view attributeName(pair[0]);
        if (isNamespaceDeclaration(attributeName)) continue;
        self.attributes.push_back({localName(pair[0]), std::string_view(pair[1])});
      }
      if (self.depth >= deepestElement) refuse(self, tooDeep);
      const std::string_view local = localName(name);
      if (self.depth == self.texts.size()) {
        self.texts.emplace_back();
        self.textRoom.push_back(0);
      } else {
        self.texts[self.depth].clear();
      }
      self.textRoom[self.depth] = self.handler->keepsText(local) ? self.handler->textLimit(local) : 0;
      ++self.depth;
      self.handler->start(local, XMLAttributes(self.attributes));
    } catch (...) {
      self.stop();
    }
  }

  static void onText(void* context, const XML_Char* text, int length) {
    auto& self = *static_cast<Parser*>(context);
    if (self.depth == 0 || self.textRoom[self.depth - 1] == 0) return;
    try {
      std::size_t& room = self.textRoom[self.depth - 1];
      std::size_t taken = std::size_t(length);
      if (taken > room) {
        // Cut before the character the room ends in; nothing after it is
        // kept, or the text would have a gap.
        taken = room;
        while (taken > 0 && (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) --taken;
        room = taken;
      }
      self.texts[self.depth - 1].append(text, taken);
      room -= taken;
    } catch (...) {
      self.stop();
    }
  }

  static void onEnd(void* context, const XML_Char* name) {
    auto& self = *static_cast<Parser*>(context);
    try {
      if (self.depth == 0) {
        self.handler->end(localName(name), {});
        return;
      }
      const std::string& text = self.texts[self.depth - 1];
      --self.depth;
      self.handler->end(localName(name), text);
    } catch (...) {
      self.stop();
    }
  }

  // The format declares no entities. Refusing every declaration keeps a part's
  // cost bounded by its own size: expanded internal entities would otherwise
  // let a few kilobytes of inflated text grow a hundredfold behind the
  // package's inflate budget.
  static void onEntityDeclaration(void* context, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*) {
    auto& self = *static_cast<Parser*>(context);
    try {
      throw XLSXError::malformedXML(self.part, self.line(), "entity declarations are not allowed");
    } catch (...) {
      self.stop();
    }
  }

  // A document type would only ever cost: none of the formats has one.
  static void onDoctype(void* context, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& self = *static_cast<Parser*>(context);
    try {
      refuse(self, doctypeRefused);
    } catch (...) {
      self.stop();
    }
  }

  [[noreturn]] static void refuse(const Parser& self, std::string_view reason) {
    throw XLSXError::malformedXML(self.part, self.line(), std::string(reason));
  }

  void stop() {
    if (!failure) failure = std::current_exception();
    XML_StopParser(expat, XML_FALSE);
  }
};

XMLScanner::XMLScanner(std::string_view part, XMLScanHandler& handler, MarkupBudget* budget)
    : parser_(std::make_unique<Parser>()) {
  // Not in namespace mode: undeclared prefixes are tolerated, and local names
  // are cut from the qualified names here. Without an external-entity handler
  // expat loads nothing from outside the part.
  parser_->expat = XML_ParserCreate(nullptr);
  if (parser_->expat == nullptr) throw std::bad_alloc();
  parser_->handler = &handler;
  parser_->part = std::string(part);
  parser_->budget = budget;
  XML_SetUserData(parser_->expat, parser_.get());
  XML_SetElementHandler(parser_->expat, &Parser::onStart, &Parser::onEnd);
  XML_SetCharacterDataHandler(parser_->expat, &Parser::onText);
  XML_SetEntityDeclHandler(parser_->expat, &Parser::onEntityDeclaration);
  XML_SetStartDoctypeDeclHandler(parser_->expat, &Parser::onDoctype);
  XML_SetParamEntityParsing(parser_->expat, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetUnknownEncodingHandler(parser_->expat, &singleByteEncoding, nullptr);
}

XMLScanner::~XMLScanner() {
  if (parser_ && parser_->expat) XML_ParserFree(parser_->expat);
}

void XMLScanner::parse(const char* bytes, std::size_t count, bool last) {
  Parser& parser = *parser_;
  const std::string_view text = parser.transcoder.feed(std::string_view(bytes, count), last);
  if (parser.transcoder.wide()) parser.wideLines.count(text);
  parser.stretches.clear();
  parser.idle.filter(text.data(), text.size(), *parser.handler, [&](const char* kept, std::size_t length) {
    parser.stretches.push_back({std::string_view(kept, length), parser.idle.droppedLines()});
  });
  if (parser.budget != nullptr) {
    for (const Parser::Stretch& stretch : parser.stretches) {
      std::size_t cost = MarkupBudget::cost(stretch.bytes);
      const std::size_t paid = std::size_t(std::min(parser.chargedAhead, std::int64_t(cost)));
      parser.chargedAhead -= std::int64_t(paid);
      cost -= paid;
      if (!parser.budget->take(cost))
        throw XLSXError::malformedXML(parser.part, parser.line(), parser.budget->reason());
      parser.charged += std::int64_t(cost);
    }
    parser.filtered += std::int64_t(count);
    parser.filteredText += std::int64_t(text.size());
    if (parser.runsOutAhead()) chargeAhead();
  }
  for (const Parser::Stretch& stretch : parser.stretches) {
    parser.sparedLines = stretch.sparedLines;
    parseKept(stretch.bytes.data(), stretch.bytes.size(), false);
  }
  // The parser refused the byte that stands for a code unit that is no
  // character, unless the filter spared it that byte.
  if (parser.transcoder.failed())
    throw XLSXError::malformedXML(parser.part, int(parser.wideLines.lines()) + 1,
                                  XML_ErrorString(XML_ERROR_INVALID_TOKEN));
  if (last) {
    parser.sparedLines = parser.idle.droppedLines();
    parseKept(nullptr, 0, true);
  }
}

// The rest of the part, filtered on from where the parse stands, is charged
// now; past the budget it is refused, named by the line of the piece it ran
// out in, and within it the parse goes on uncharged. Once, for a part.
//
// A stretch of the longest markup without a '<' may be one construct, which
// the parser refuses where it reaches that length: far sooner than a pass
// over the rest, which a gigabyte of it would run the budget out at its end.
// There the passing over stops, and the parse goes on charged, but for what
// was charged ahead.
void XMLScanner::chargeAhead() {
  Parser& parser = *parser_;
  struct LongConstruct {};
  IdleWhitespace ahead = parser.idle;
  XMLTranscoder transcoder;
  std::int64_t skipped = parser.filteredText;
  std::int64_t at = 0, markupAt = parser.filteredText, charged = 0;
  XMLTokens::LineCounter lines;
  const auto line = [&] { return int(lines.lines()) + 1; };
  parser.lookedAhead = true;
  try {
    parser.archive->contentsInChunks(*parser.entry, [&](std::span<const std::uint8_t> inflated) {
      const std::string_view piece =
          transcoder.feed(std::string_view(reinterpret_cast<const char*>(inflated.data()), inflated.size()));
      const char* bytes = piece.data();
      const std::size_t passed = std::size_t(std::min(skipped, std::int64_t(piece.size())));
      skipped -= std::int64_t(passed);
      if (passed < piece.size()) {
        ahead.filter(bytes + passed, piece.size() - passed, *parser.handler,
                     [&](const char* kept, std::size_t length) {
                       const std::size_t cost = MarkupBudget::cost(std::string_view(kept, length));
                       if (!parser.budget->take(cost))
                         throw XLSXError::malformedXML(parser.part, line(), parser.budget->reason());
                       charged += std::int64_t(cost);
                     });
        if (const void* found = memrchr(bytes + passed, '<', piece.size() - passed))
          markupAt = at + (static_cast<const char*>(found) - bytes);
        else if (at + std::int64_t(piece.size()) - markupAt >= std::int64_t(longestMarkup))
          throw LongConstruct{};
      }
      at += std::int64_t(piece.size());
      lines.count(std::string_view(bytes, piece.size()));
    });
  } catch (const LongConstruct&) {
    parser.chargedAhead = charged;
    return;
  }
  parser.budget = nullptr;
}

void XMLScanner::parseKept(const char* bytes, std::size_t count, bool last) {
  Parser& parser = *parser_;
  parser.noteSparedLines();
  // Each call hands over at most a slice, or as much as the parser reads
  // again if that is more, but never more than takes an unfinished piece of
  // markup past the longest: so one is refused at the same length however
  // its bytes come.
  constexpr std::size_t slice = 1 << 20;
  while (count > 0) {
    const std::size_t room = longestMarkup - parser.unfinished;
    const std::size_t enough = std::min(parser.unfinished, room);
    const std::size_t most = std::min(std::max(slice, parser.unfinished), room);
    if (parser.gathered.empty() && count >= enough) {
      const std::size_t now = std::min(count, most);
      handOver(bytes, now, false);
      bytes += now;
      count -= now;
      continue;
    }
    const std::size_t take = std::min(count, most - parser.gathered.size());
    parser.gathered.append(bytes, take);
    bytes += take;
    count -= take;
    if (parser.gathered.size() < enough) break;
    handOver(parser.gathered.data(), parser.gathered.size(), false);
    parser.gathered.clear();
  }
  if (last) {
    handOver(parser.gathered.data(), parser.gathered.size(), true);
    parser.gathered.clear();
  }
}

void XMLScanner::handOver(const char* bytes, std::size_t count, bool last) {
  Parser& parser = *parser_;
  const XML_Status status = XML_Parse(parser.expat, bytes, int(count), last ? XML_TRUE : XML_FALSE);
  if (parser.failure) std::rethrow_exception(parser.failure);
  if (status != XML_STATUS_OK) {
    const XML_Error code = XML_GetErrorCode(parser.expat);
    const XML_LChar* text = XML_ErrorString(code);
    throw XLSXError::malformedXML(parser.part, parser.line(), text != nullptr ? text : "unknown error");
  }
  parser.handed += XML_Index(count);
  if (last) return;
  // Between calls the parser stands at the start of what it has not finished.
  const XML_Index at = XML_GetCurrentByteIndex(parser.expat);
  parser.unfinished = std::size_t(at >= 0 && at <= parser.handed ? parser.handed - at : parser.handed);
  while (parser.spared.size() > 1 && parser.spared[1].from <= at) parser.spared.erase(parser.spared.begin());
  if (parser.unfinished >= longestMarkup) {
    throw XLSXError::malformedXML(
        parser.part, parser.line(),
        "a tag, reference or declaration longer than " + std::to_string(longestMarkup >> 20) + " MB");
  }
}

void XMLScanner::feed(std::span<const std::uint8_t> bytes) {
  parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), false);
}

void XMLScanner::finish() {
  parse(nullptr, 0, true);
}

void XMLScanner::scan(std::span<const std::uint8_t> data, std::string_view part, XMLScanHandler& handler) {
  XMLScanner scanner(part, handler);
  scanner.parse(reinterpret_cast<const char*>(data.data()), data.size(), true);
}

void XMLScanner::scan(std::string_view data, std::string_view part, XMLScanHandler& handler) {
  XMLScanner scanner(part, handler);
  scanner.parse(data.data(), data.size(), true);
}

void XMLScanner::scan(const ZipArchive& archive, const ZipEntry& entry, std::string_view part,
                      XMLScanHandler& handler, MarkupBudget* budget) {
  XMLScanner scanner(part, handler, budget);
  scanner.parser_->archive = &archive;
  scanner.parser_->entry = &entry;
  try {
    archive.contentsInChunks(entry, [&](std::span<const std::uint8_t> piece) { scanner.feed(piece); });
  } catch (const ZipError& error) {
    throw XLSXError::zip(error);
  }
  scanner.finish();
}

}  // namespace tavlo
