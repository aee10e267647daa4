#include "TavloFiles/XMLScanner.h"

#include <expat.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLTokens.h"
#include "TavloFiles/XMLTranscoder.h"
#include "platform/Text.h"
#include "zip/ZipArchive.h"

namespace tavlo {

namespace {

// Names arrive from the parser ended by a NUL.
static_assert(std::is_same_v<XML_Char, char>);
using XMLTokens::isNamespaceDeclaration;
using XMLTokens::localName;

using XMLTokens::detail::bytesEqual;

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
  if (!XMLTranscoder::parserReads(name) || U_FAILURE(status)) return XML_STATUS_ERROR;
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
// holds a reference (whose bytes are more than the text's); and so is a
// comment's or instruction's body past `kept` bytes, whose end is handed over
// so that the parser sees it end. A policy over the tokens of XMLTokens:
// everything else is handed over as it comes, in long stretches. A part in
// UTF-16 comes here as UTF-8 (XMLTranscoder).
class IdleWhitespace {
 public:
  static constexpr std::size_t kept = 4096;

  // Whether the stretches handed over come with what their markup costs.
  void countCosts(bool counting) { counting_ = counting; }

  // Calls `parse` with each stretch of the bytes to hand over, in order, and
  // with what its markup costs (MarkupBudget::cost; 0 when costs are not
  // counted): where the filter passes tags over itself, it counts them on
  // the way, sparing a budget a second pass over the bytes.
  template <typename Parse>
  void filter(const char* bytes, std::size_t count, const XMLScanHandler& handler, Parse&& parse) {
    if (state_ != State::on) return parse(bytes, count, costOf(std::string_view(bytes, count)));
    Piece<Parse> piece{std::string_view(bytes, count), 0, parse, counting_};
    // A dropped text that the previous piece ended in ends here.
    if (text_.dropping && count > 0 && (bytes[0] == '<' || bytes[0] == '&')) endText(piece);
    std::size_t at = 0;
    XMLTokens::Token token;
    while (state_ == State::on) {
      if (!text_.dropping && reader_.atTokenStart()) {
        if (counting_) {
          passTags<true>(piece, at, handler);
        } else {
          passTags<false>(piece, at, handler);
        }
      }
      if (!reader_.next(piece.data, at, token)) break;
      take(piece, token, at, handler);
    }
    piece.handUpTo(count);
    for (std::size_t i = count > 3 ? count - 3 : 0; i < count; ++i) {
      tail_[0] = tail_[1];
      tail_[1] = tail_[2];
      tail_[2] = static_cast<unsigned char>(bytes[i]);
    }
    if (count > 0) lastHanded_ = piece.handedEnd == count;
  }

  // At the part's end: a text or body dropped up to there may end inside a
  // character, whose bytes the parser is handed, to refuse as it would.
  template <typename Parse>
  void finish(Parse&& parse) {
    if (state_ != State::on) return;
    // The parser counts no line for a CR the part ends with.
    if (lastByte() == '\r' && !lastHanded_ && droppedLines_ > 0) --droppedLines_;
    for (const XMLTokens::BodyCheck* check : {&textCheck_, &check_}) {
      if (!check->unfinished()) continue;
      parse(check->carried().data(), check->carried().size(), costOf(check->carried()));
      state_ = State::off;
      return;
    }
  }

  // The line breaks in the bytes not handed over so far: the parser counts
  // lines without them.
  std::size_t droppedLines() const { return droppedLines_; }

 private:
  using Kind = XMLTokens::Kind;
  // `off` past damage in bytes that would have been dropped: all that
  // follows is the parser's to refuse.
  enum class State { on, off };

  // A piece being filtered, handed over up to `from` so far. When costs are
  // counted, what the bytes from `from` to `countedTo` cost is `counted`.
  template <typename Parse>
  struct Piece {
    std::string_view data;
    std::size_t from;
    Parse& parse;
    bool counting;
    std::size_t handedEnd = 0;  // just past the last byte handed over
    std::size_t countedTo = 0;
    std::size_t counted = 0;
    void handUpTo(std::size_t at) {
      if (at <= from) return;
      parse(data.data() + from, at - from, costUpTo(at));
      handedEnd = at;
      skipTo(at);
    }
    // Goes on from `at`, handing over nothing before it.
    void skipTo(std::size_t at) {
      from = countedTo = at;
      counted = 0;
    }
    // What data[begin, end), just after the bytes counted so far, costs. The
    // cost of bytes is the sum of their tokens' costs: no "<!" and capital
    // letter runs over from one token into the next (no token ends in '<').
    void count(std::size_t begin, std::size_t end, std::size_t cost) {
      if (begin < countedTo) return;
      if (begin > countedTo) counted += MarkupBudget::cost(data.substr(countedTo, begin - countedTo));
      counted += cost;
      countedTo = end;
    }
    std::size_t costUpTo(std::size_t at) const {
      if (!counting) return 0;
      if (at < countedTo) return MarkupBudget::cost(data.substr(from, at - from));
      return counted + MarkupBudget::cost(data.substr(countedTo, at - countedTo));
    }
  };

  template <typename Parse>
  void take(Piece<Parse>& piece, const XMLTokens::Token& token, std::size_t end,
            const XMLScanHandler& handler) {
    switch (token.kind) {
      case Kind::space:
        if (idle_) return idleRun(piece, token.bytes.size(), end);
        return text(piece, token, end);
      case Kind::text:
      case Kind::reference:
        idle_ = false;
        return text(piece, token, end);
      case Kind::comment:
      case Kind::instruction:
      case Kind::cdata:
        return marked(piece, token, end);
      default:
        return tag(token, handler);
    }
  }

  // A part's data is millions of short tags and texts, which the policy
  // hands over as they are: from a token's start, whole tags and the texts
  // and idle runs before them that no bound cuts are taken here at once, with
  // no token built for each. It stops, at a token's start, where the tokens
  // must go on: at a comment, instruction, CDATA section or declaration, a
  // token the piece's end cuts, a run or text that a bound may cut, a text
  // after an idle run, or a reference in a text whose length counts. With
  // `counting`, the bytes passed are counted as MarkupBudget::cost counts
  // them: their '<' are the tags' own, and any that a tag holds besides.
  template <bool counting, typename Parse>
  [[gnu::noinline]] void passTags(Piece<Parse>& piece, std::size_t& at, const XMLScanHandler& handler) {
    const char* const bytes = piece.data.data();
    const char* const end = bytes + piece.data.size();
    const char* const begin = bytes + at;
    const char* passed = begin;
    // The state on the way, in locals, stored where the pass stops. The
    // text after a start tag is weighed by its name only when there is
    // text: most start tags of a sheet's data are followed by another tag.
    bool idle = idle_;
    std::size_t run = run_;
    std::size_t handOver = text_.handOver, seen = text_.seen;
    bool reference = text_.reference;
    const char* name = nullptr;  // of the latest start tag, until weighed
    std::size_t tags = 0, extra = 0;
    const auto stop = [&] {
      if (name != nullptr) handOver = handOverTextAt(piece.data, std::size_t(name - bytes), handler);
      at = std::size_t(passed - bytes);
      idle_ = idle;
      run_ = run;
      text_.handOver = handOver;
      text_.seen = seen;
      text_.reference = reference;
      if (tags > 0 || extra > 0) markupSeen_ = true;
      if (counting && passed > begin)
        piece.count(std::size_t(begin - bytes), std::size_t(passed - bytes),
                    std::size_t(passed - begin) + tags * MarkupBudget::perMarkup + extra);
    };
    for (const char* i = passed;;) {
      const char* counted = nullptr;  // where a text counted against the limit began
      if (i < end && *i != '<') {
        const char* textEnd;
        if (idle) {
          // Whitespace up to markup, within the run's bound.
          if (run >= kept) return stop();
          const std::size_t limit = std::min(piece.data.size(), std::size_t(i - bytes) + (kept - run) + 1);
          textEnd = bytes + XMLTokens::whitespaceEnd(piece.data, std::size_t(i - bytes), limit);
          if (textEnd == bytes + limit || *textEnd != '<') return stop();
          run += std::size_t(textEnd - i);
        } else {
          if (name != nullptr) {
            handOver = handOverTextAt(piece.data, std::size_t(name - bytes), handler);
            name = nullptr;
          }
          if (handOver != 0 && !reference) {
            textEnd = XMLTokens::detail::firstOf<'<', '&'>(i, end);
            if (textEnd == end || *textEnd == '&' || seen + std::size_t(textEnd - i) > handOver)
              return stop();
            seen += std::size_t(textEnd - i);
            counted = i;
          } else {
            textEnd = XMLTokens::detail::firstOf<'<'>(i, end);
            if (textEnd == end) return stop();
          }
        }
        passed = i = textEnd;
      }
      if (end - i < 2 || i[1] == '!' || i[1] == '?') {
        // The text may go on past what comes: counted as the handler hears it.
        if (counted != nullptr)
          seen -= joinedLineEnds(piece.data, std::size_t(counted - bytes), std::size_t(i - bytes));
        return stop();
      }
      const bool closing = i[1] == '/';
      bool holdsMarkup = false;
      const char* const close =
          XMLTokens::detail::tagClose<counting>(i + (closing ? 2 : 1), end, holdsMarkup);
      if (close == nullptr) return stop();
      if (holdsMarkup) {
        // Damage for the parser to refuse, but charged first, as its bytes are.
        const std::string_view tag(i, std::size_t(close + 1 - i));
        extra += MarkupBudget::cost(tag) - tag.size();
      } else {
        ++tags;
      }
      handOver = seen = 0;
      reference = false;
      run = 0;
      idle = closing || close[-1] == '/';
      name = idle ? nullptr : i + 1;
      passed = i = close + 1;
    }
  }

  template <typename Parse>
  void idleRun(Piece<Parse>& piece, std::size_t size, std::size_t end) {
    const std::size_t before = run_;
    run_ += size;
    if (run_ > kept)
      drop(piece, cutFrom(piece.data, end - size + (before < kept ? kept - before : 0), end, 0), end);
  }

  // A piece of an element's text: past the bytes handed over dropped from
  // the first character on (not inside a run of ']', which may begin a
  // "]]>"), unless a reference came or comes before the next markup. A
  // reference past the cut is handed over, for the parser to refuse if it
  // is no character.
  template <typename Parse>
  void text(Piece<Parse>& piece, const XMLTokens::Token& token, std::size_t end) {
    const bool ends = token.ends && token.kind == Kind::text;  // at markup or a reference
    if (text_.dropping) {
      if (token.kind != Kind::reference) dropText(piece, end - token.bytes.size(), end, ends);
      return;
    }
    if (text_.handOver == 0 || text_.reference) return;
    if (token.kind == Kind::reference) {
      text_.reference = true;
      return;
    }
    const std::size_t size = token.bytes.size();
    if (const std::size_t cut = cutFrom(piece.data, textCut(piece.data, end - size, end), end, ']');
        cut < end) {
      const std::string_view ahead = piece.data.substr(end);
      if (ahead.substr(0, ahead.find('<')).find('&') != std::string_view::npos) {
        text_.reference = true;
      } else {
        text_.dropping = true;
        dropText(piece, cut, end, ends);
      }
    }
    text_.seen += size - joinedLineEnds(piece.data, end - size, end);
  }

  // Drops a text's bytes from `begin` to `end`, checked as the parser would
  // read them; where they end the text, it may not end inside a character.
  template <typename Parse>
  void dropText(Piece<Parse>& piece, std::size_t begin, std::size_t end, bool ends) {
    if (dropChecked(piece, textCheck_, begin, end) || !ends) return;
    endText(piece);
  }

  template <typename Parse>
  void endText(Piece<Parse>& piece) {
    if (textCheck_.unfinished()) return handOverDamage(piece, textCheck_);
    textCheck_ = XMLTokens::BodyCheck(Kind::text, utf8_);
  }

  // Whether the byte before `at` (in this piece or the one before) is `c`.
  bool follows(std::string_view data, std::size_t at, char c) const {
    return (at > 0 ? data[at - 1] : lastByte()) == c;
  }

  // Where the bytes spared the parser may begin, from `at` up to `end`: at a
  // character's start, never just after `mark`, if any (a '-' or ']' that
  // may begin an end the parser must see whole), and never just after a CR
  // handed over: the parser counts a CR as a line only once it sees the
  // byte after it, and at the part's end counts none.
  std::size_t cutFrom(std::string_view data, std::size_t at, std::size_t end, char mark) const {
    while (at < end &&
           (XMLTokens::continuesCharacter(data[at]) || (utf8_ && unfinishedBefore(data, at)) ||
            (mark != 0 && follows(data, at, mark)) || (follows(data, at, '\r') && (at > 0 || lastHanded_))))
      ++at;
    return at;
  }

  // Whether the bytes before `at` end inside a character: the byte at `at`
  // is the one the parser refuses it at, and must be handed over.
  bool unfinishedBefore(std::string_view data, std::size_t at) const {
    for (std::size_t back = 1; back <= 3; ++back) {
      const char c = at >= back ? data[at - back] : static_cast<char>(tail_[3 - (back - at)]);
      if (XMLTokens::continuesCharacter(c)) continue;
      return XMLTokens::characterLength(c) > back;
    }
    return false;
  }

  // Where the text's bytes from `begin` to `end` are cut, or `end`: past as
  // many as are handed over of it, counted as the handler hears them.
  std::size_t textCut(std::string_view data, std::size_t begin, std::size_t end) const {
    const std::size_t room = text_.seen < text_.handOver ? text_.handOver - text_.seen : 0;
    std::size_t at = begin + std::min(room, end - begin);
    // A CR LF before the cut is one LF to the handler: the cut moves on by a byte for each.
    for (std::size_t from = begin, joined; at < end && (joined = joinedLineEnds(data, from, at)) > 0;) {
      from = at;
      at = std::min(end, at + joined);
    }
    return at == end ? end : XMLTokens::characterStart(data, at, end);
  }

  // The LFs in data[from, to) that end a CR LF, which the parser reads as one LF.
  std::size_t joinedLineEnds(std::string_view data, std::size_t from, std::size_t to) const {
    std::size_t joined = 0;
    const char* const end = data.data() + to;
    for (const char* at = data.data() + from;
         (at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)))) != nullptr; ++at)
      joined += follows(data, std::size_t(at - data.data()), '\r');
    return joined;
  }

  // A tag or declaration: after an end tag or an empty element whitespace is
  // idle; after a start tag it may be the element's text, handed over as its
  // name tells. A declaration ends the text and leaves the rest as it was.
  void tag(const XMLTokens::Token& token, const XMLScanHandler& handler) {
    if (token.begins) {
      markupSeen_ = true;
      text_ = {};
    }
    if (!token.ends) {
      if (token.kind == Kind::startTag) gatherName(token);
      return;
    }
    run_ = 0;
    if (token.kind == Kind::declaration) return;
    idle_ = token.kind != Kind::startTag;
    if (idle_) return;
    if (token.begins) {
      text_.handOver = handOverTextAt(token.bytes, 1, handler);
      return;
    }
    gatherName(token);
    // A local name longer than any a handler knows: its text is handed over whole.
    if (nameLength_ > sizeof name_) {
      text_.handOver = 0;
      return;
    }
    text_.handOver = handOverText(std::string_view(name_, nameLength_), handler);
  }

  // The local name of a start tag that comes in pieces, up to 256 bytes;
  // past them nameLength_ tells only that it is longer.
  void gatherName(const XMLTokens::Token& token) {
    if (token.begins) {
      nameLength_ = 0;
      nameDone_ = false;
    }
    if (nameDone_) return;
    const std::size_t from = token.begins ? 1 : 0;
    const std::size_t end = XMLTokens::nameEnd(token.bytes, from);
    nameDone_ = end != XMLTokens::npos;
    std::string_view name = token.bytes.substr(from, (nameDone_ ? end : token.bytes.size()) - from);
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
      name.remove_prefix(colon + 1);
      nameLength_ = 0;
    }
    if (nameLength_ + name.size() > sizeof name_) {
      nameLength_ = sizeof name_ + 1;
      return;
    }
    std::memcpy(name_ + nameLength_, name.data(), name.size());
    nameLength_ += name.size();
  }

  // How much of the text after a start tag to hand over, as its element's
  // handler keeps it. The handler answers by the name alone, and a part's
  // tags are a few names over and over, in the same order (a sheet's row,
  // cell, value, cell, value...): the latest answers are kept, and the one
  // that followed the last one found is tried first; asking the handler is
  // rare.
  std::size_t handOverText(std::string_view name, const XMLScanHandler& handler) {
    if (const std::size_t guess = answers_[lastAnswer_].next; answers_[guess].holds(name))
      return answerWith(guess);
    for (std::size_t at = 0; at < answers_.size(); ++at)
      if (answers_[at].holds(name)) return answerWith(at);
    return askHandler(name, handler);
  }

  // The same for the name that a tag's bytes hold from `from`, just past its
  // '<'. Called for every start tag, so it is kept small enough to inline:
  // the guess, when it is short, is compared in one word with the name and
  // the byte that ends it, without first finding the name's end.
  [[gnu::always_inline]] std::size_t handOverTextAt(std::string_view tag, std::size_t from,
                                                    const XMLScanHandler& handler) {
    const std::size_t guess = answers_[lastAnswer_].next;
    const Answer& answer = answers_[guess];
    if (answer.length < 8 && from + 8 <= tag.size()) {
      std::uint64_t word;
      std::memcpy(&word, tag.data() + from, 8);
      const unsigned shift = answer.length * 8u;
      if ((word & ((std::uint64_t(1) << shift) - 1)) == answer.word &&
          XMLTokens::detail::nameStops[(word >> shift) & 0xFF]) {
        lastAnswer_ = guess;
        return answer.handOver;
      }
    }
    return handOverText(tag.substr(from, XMLTokens::nameEnd(tag, from) - from), handler);
  }

  std::size_t answerWith(std::size_t at) {
    answers_[lastAnswer_].next = static_cast<unsigned char>(at);
    lastAnswer_ = at;
    return answers_[at].handOver;
  }

  [[gnu::noinline]] std::size_t askHandler(std::string_view name, const XMLScanHandler& handler) {
    const std::string_view local = localName(name);
    const std::size_t limit = handler.keepsText(local) ? handler.textLimit(local) : 0;
    const std::size_t handOver = limit < std::numeric_limits<std::size_t>::max() - kept ? limit + kept : 0;
    if (name.size() > sizeof Answer::name) return handOver;
    const std::size_t at = nextAnswer_++ % answers_.size();
    answers_[lastAnswer_].next = static_cast<unsigned char>(at);
    lastAnswer_ = at;
    Answer& answer = answers_[at];
    answer.length = static_cast<unsigned char>(name.size());
    std::memcpy(answer.name, name.data(), name.size());
    answer.word = 0;
    std::memcpy(&answer.word, name.data(), std::min(name.size(), sizeof answer.word));
    answer.handOver = handOver;
    return handOver;
  }

  // A piece of a comment, instruction or CDATA section, whose body follows
  // its opening. A comment or instruction leaves the text around it as it
  // was; a CDATA section is part of it.
  template <typename Parse>
  void marked(Piece<Parse>& piece, const XMLTokens::Token& token, std::size_t end) {
    if (token.begins) {
      first_ = !markupSeen_;
      markupSeen_ = true;
      body_ = dropped_ = 0;
      dropping_ = false;
      targetEnded_ = token.kind != Kind::instruction;
      check_ = XMLTokens::BodyCheck(token.kind, utf8_);
    }
    if (first_ && token.kind == Kind::instruction) declaration(token);
    const std::size_t size = token.held ? 0 : token.bytes.size();
    const std::size_t bodyStart = end - size + (token.begins ? XMLTokens::openingLength(token.kind) : 0);
    if (token.held) {
      // Its opening alone, carried over: no byte of its body yet.
    } else if (token.kind == Kind::cdata) {
      cdataBody(piece, bodyStart, end, token.ends);
    } else {
      commentBody(piece, token.kind, bodyStart, end, token.ends);
    }
    if (!token.ends) return;
    run_ = 0;
    if (token.kind == Kind::cdata) idle_ = false;  // CDATA is text
  }

  // The bytes are checked as UTF-8 unless the XML declaration names another
  // encoding (or is too long to tell): then a byte past ASCII is the
  // parser's to read.
  void declaration(const XMLTokens::Token& token) {
    if (token.begins) declaration_.clear();
    constexpr std::size_t longest = 1024;
    const bool read = declaration_.size() + token.bytes.size() <= longest;
    declaration_.append(token.bytes.substr(0, longest - declaration_.size()));
    if (read && !token.ends) return;
    utf8_ = read && namesUTF8(declaration_);
    textCheck_ = XMLTokens::BodyCheck(Kind::text, utf8_);
  }

  // Whether the whole instruction is no XML declaration, or one that names
  // UTF-8 (as the parser spells it: "utf8" is no name it knows) or no
  // encoding. An encoding it cannot read the name of is none.
  static bool namesUTF8(std::string_view instruction) {
    if (!instruction.starts_with("<?xml") || instruction.size() < 6 || !XMLTokens::isSpace(instruction[5]))
      return true;
    if (instruction.find("encoding") == std::string_view::npos) return true;
    const auto span = XMLFragments::declaredEncoding(instruction);
    if (!span) return false;
    const std::string_view name = instruction.substr(span->first, span->second - span->first);
    return XMLTranscoder::namesUTF8(name);
  }

  // A comment or instruction: expat gathers one whole before it passes it
  // over, searching it afresh each time more comes. Past its first `kept`
  // bytes (and never right after a '-', which may not end a comment) it is
  // dropped up to its end, checked for what the parser would refuse. The XML
  // declaration names the encoding: it is handed over whole.
  template <typename Parse>
  void commentBody(Piece<Parse>& piece, Kind kind, std::size_t begin, std::size_t end, bool ends) {
    // An instruction's target is a name, which the parser checks: its bytes,
    // up to the whitespace after it, are handed over however many.
    std::size_t earliest = begin;
    if (!targetEnded_) {
      while (earliest < end && !XMLTokens::isSpace(piece.data[earliest])) ++earliest;
      targetEnded_ = earliest < end;
      // And the byte after it, which tells the parser where the name ends.
      if (targetEnded_) ++earliest;
      if (!targetEnded_) {
        body_ += end - begin;
        return;
      }
    }
    if (!dropping_ && !(first_ && kind == Kind::instruction) && body_ + (end - begin) > kept) {
      const std::size_t cut =
          cutFrom(piece.data, std::max(earliest, begin + (body_ < kept ? kept - body_ : 0)), end, '-');
      if (cut < end) {
        piece.handUpTo(cut);
        dropping_ = true;
      }
    }
    body_ += end - begin;
    if (dropping_) dropBody(piece, begin, end, ends, XMLTokens::terminator(kind));
  }

  // A CDATA section in an element's text: its bytes count as that text, past
  // the bytes handed over dropped up to its end.
  template <typename Parse>
  void cdataBody(Piece<Parse>& piece, std::size_t begin, std::size_t end, bool ends) {
    if (text_.handOver == 0) return;
    if (!text_.dropping && !text_.reference) {
      if (const std::size_t cut = cutFrom(piece.data, textCut(piece.data, begin, end), end, ']'); cut < end) {
        piece.handUpTo(cut);
        text_.dropping = true;
      }
    }
    text_.seen += end - begin - joinedLineEnds(piece.data, begin, end);
    if (text_.dropping) dropBody(piece, begin, end, ends, XMLTokens::terminator(Kind::cdata));
  }

  // Drops the body's bytes up to `end` (those from `begin` on, and none
  // handed over), after handing over what came before them, such as its
  // opening; once it ends, hands over as much of its terminator as was
  // dropped. Damage in them (what the parser would refuse) is handed over
  // instead, with all that follows.
  template <typename Parse>
  void dropBody(Piece<Parse>& piece, std::size_t begin, std::size_t end, bool ends,
                std::string_view terminator) {
    const std::size_t from = std::max(piece.from, begin);
    const bool damaged = dropChecked(piece, check_, from, end);
    dropped_ += piece.from - from;
    if (damaged || !ends) return;
    const std::size_t missing = std::min(terminator.size(), dropped_);
    piece.parse(terminator.data() + terminator.size() - missing, missing,
                costOf(terminator.substr(terminator.size() - missing)));
  }

  // Drops the bytes from `from` to `end`, after handing over those before,
  // unless `check` finds damage in them: then hands over from there on.
  // Whether it did.
  template <typename Parse>
  bool dropChecked(Piece<Parse>& piece, XMLTokens::BodyCheck& check, std::size_t from, std::size_t end) {
    piece.handUpTo(from);
    const std::size_t fault = check.fault(piece.data.substr(from, end - from));
    const std::size_t dropEnd = fault == XMLTokens::npos ? end : from + fault;
    countLines(piece.data.data(), from, dropEnd - from);
    piece.skipTo(dropEnd);
    if (fault == XMLTokens::npos) return false;
    handOverDamage(piece, check);
    return true;
  }

  // Hands over the bytes of earlier pieces that damage begins with: the
  // parser refuses it, and is handed all that follows.
  template <typename Parse>
  void handOverDamage(Piece<Parse>& piece, const XMLTokens::BodyCheck& check) {
    if (!check.carried().empty())
      piece.parse(check.carried().data(), check.carried().size(), costOf(check.carried()));
    state_ = State::off;
  }

  template <typename Parse>
  void drop(Piece<Parse>& piece, std::size_t at, std::size_t end) {
    piece.handUpTo(at);
    countLines(piece.data.data(), at, end - at);
    piece.skipTo(end);
  }

  // The parser counts a CR, an LF, or the two together as one line break.
  // The bytes dropped never end between a CR and its LF, but may begin there.
  void countLines(const char* bytes, std::size_t from, std::size_t count) {
    const char* end = bytes + from + count;
    for (const char* at = bytes + from;
         (at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)))) != nullptr; ++at)
      if ((at > bytes ? at[-1] : lastByte()) != '\r') ++droppedLines_;
    for (const char* at = bytes + from;
         (at = static_cast<const char*>(std::memchr(at, '\r', std::size_t(end - at)))) != nullptr; ++at)
      ++droppedLines_;
  }

  State state_ = State::on;
  XMLTokens::Reader reader_;
  bool idle_ = true;     // before the root
  std::size_t run_ = 0;  // of idle whitespace since the latest markup
  // The element text since the latest tag: the bytes to hand over of it (0:
  // all), how many came, whether it holds a reference, and whether the rest
  // of it is dropped.
  struct {
    std::size_t handOver = 0;
    std::size_t seen = 0;
    bool reference = false;
    bool dropping = false;
  } text_;
  struct Answer {
    char name[16] = {};
    std::uint64_t word = 0;       // its first eight bytes, and zeros after a shorter name
    unsigned char length = 0xFF;  // none
    unsigned char next = 0;       // the answer found after this one last time
    std::size_t handOver = 0;
    // Names are a few bytes: compared in place, not through a call.
    bool holds(std::string_view other) const {
      if (length != other.size()) return false;
      for (std::size_t i = 0; i < other.size(); ++i)
        if (name[i] != other[i]) return false;
      return true;
    }
  };
  std::array<Answer, 4> answers_{};
  unsigned nextAnswer_ = 0;
  // The answer found or made last.
  std::size_t lastAnswer_ = 0;
  char name_[256] = {};  // of a start tag in pieces: its local name, up to 256 bytes
  std::size_t nameLength_ = 0;
  bool nameDone_ = false;
  // Of a comment, instruction or CDATA section: its body's bytes so far,
  // whether the rest is dropped, how many were, and their check.
  std::size_t body_ = 0;
  bool dropping_ = false;
  bool targetEnded_ = true;  // of an instruction: the whitespace after its target came
  std::size_t dropped_ = 0;
  XMLTokens::BodyCheck check_;
  XMLTokens::BodyCheck textCheck_{Kind::text};  // of the text being dropped
  bool utf8_ = true;                            // whether the bytes are checked as UTF-8
  std::string declaration_;                     // the first bytes of the XML declaration
  std::size_t droppedLines_ = 0;
  unsigned char tail_[3] = {};  // the last three bytes filtered before
  char lastByte() const { return static_cast<char>(tail_[2]); }
  bool lastHanded_ = false;  // whether it was handed over
  // Whether any markup came yet, and whether the latest comment or
  // instruction is the first, which alone may be the XML declaration.
  bool markupSeen_ = false;
  bool first_ = false;
  bool counting_ = false;  // whether costs are counted
  std::size_t costOf(std::string_view bytes) const { return counting_ ? MarkupBudget::cost(bytes) : 0; }
};

}  // namespace

// Eight bytes at a time: a part of millions of short tags is counted at the
// speed of its bytes, not with a search for each tag.
bool MarkupBudget::checksPrefixesOf(std::string_view part) const {
  if (whole_) return whole_->checksPrefixesOf(part);
  return keptParts_ != nullptr && !keptParts_->contains(Text::lowercased(part));
}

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
  // The namespace declarations met so far, each name once.
  std::unordered_set<std::string> prefixes;
  // Whether the handler is handed only the elements in the root's namespace.
  bool rootNamespaceOnly = false;
  // Whether every prefix an element or attribute name uses must be bound
  // where it stands, as a namespace-aware reader requires (a part this
  // program wrote, read back).
  bool checkPrefixes = false;
  // Whether the handler is told the namespace of each prefixed attribute.
  bool resolvesPrefixes = false;
  // Whether the bindings are tracked: for any of those.
  bool tracksBindings = false;
  // The prefixes bound in the open elements ("" for the default
  // namespace), innermost last, each with the depth of the element that
  // binds it (the root's is 1), and the depth of the innermost open element
  // that binds one (0 for none). Kept by the elements that declare some, so
  // one that declares none costs nothing.
  struct Binding {
    std::string prefix;
    std::string name;
    std::size_t depth;
  };
  std::vector<Binding> bindings;
  std::size_t binder = 0;
  // The root's prefix as its name writes it, colon and all (empty for
  // none), the namespace it is in, and the binder once it starts. While that
  // is still the binder, only the root's bindings are in scope, and an
  // element whose name has the root's prefix is in the root's namespace,
  // told with no look at the bindings: every element of a part whose root
  // alone declares namespaces, as in any file other programs write. Never
  // until the root starts, nor when the root is in none.
  std::size_t rootBinder = std::numeric_limits<std::size_t>::max();
  std::string rootPrefix;
  std::string rootNamespaceName;
  std::optional<std::string_view> rootNamespace;  // views rootNamespaceName

  // The namespace of an element's qualified name where it stands.
  std::optional<std::string_view> namespaceOf(std::string_view qualified) const {
    const std::size_t colon = qualified.find(':');
    std::string_view prefix;
    if (colon != std::string_view::npos) {
      prefix = qualified.substr(0, colon);
      const std::string_view rest = qualified.substr(colon + 1);
      if (prefix.empty() || rest.empty() || rest.find(':') != std::string_view::npos) return std::nullopt;
    }
    for (auto binding = bindings.rbegin(); binding != bindings.rend(); ++binding) {
      if (binding->prefix == prefix) return std::string_view(binding->name);
    }
    if (prefix == "xml") return std::string_view("http://www.w3.org/XML/1998/namespace");
    if (prefix.empty()) return std::string_view();
    return std::nullopt;
  }
  // Whether only the root's bindings are in scope and an element's name,
  // whose local part is `local`, has the root's prefix: then it is in the
  // root's namespace, and its prefix is bound as the root's is.
  [[gnu::always_inline]] bool likeRoot(const XML_Char* name, std::string_view local) const {
    if (binder != rootBinder) return false;
    // With no colon, the local name is the whole name, never empty. Compared
    // here, not by a call, through which the callers would keep more of
    // their values at every element.
    const std::size_t prefixSize = std::size_t(local.data() - name);
    if (prefixSize != rootPrefix.size() || (prefixSize > 0 && local.empty())) return false;
    for (std::size_t i = 0; i < prefixSize; ++i)
      if (name[i] != rootPrefix[i]) return false;
    return true;
  }
  // Whether an element starts with no look at the bindings: it is handed
  // over, and its prefix needs no check.
  [[gnu::always_inline]] bool startsPlainly(const XML_Char* name, std::string_view local) const {
    return !tracksBindings || likeRoot(name, local);
  }
  // Whether an element ends with no look at the bindings, handed over.
  [[gnu::always_inline]] bool endsPlainly(const XML_Char* name, std::string_view local) const {
    return !rootNamespaceOnly || likeRoot(name, local);
  }
  // Whether an element is in the root's namespace, once the root started.
  bool inRootNamespace(const XML_Char* name, std::string_view local) const {
    if (!rootNamespace) return false;
    if (likeRoot(name, local)) return true;
    const std::optional<std::string_view> found =
        namespaceOf(std::string_view(name, std::size_t(local.data() - name) + local.size()));
    return found && *found == *rootNamespace;
  }
  // Notes the root's namespace, once its bindings are in place.
  void rootStarts(const XML_Char* name, std::string_view local) {
    const std::optional<std::string_view> found =
        namespaceOf(std::string_view(name, std::size_t(local.data() - name) + local.size()));
    if (!found) return;
    rootPrefix.assign(name, std::size_t(local.data() - name));
    rootNamespaceName = *found;
    rootNamespace = rootNamespaceName;
    rootBinder = binder;
  }
  // An element starts, its bindings in place, that does not start plainly:
  // refused for an unbound prefix when prefixes are checked; whether it is
  // handed over.
  [[gnu::noinline]] bool resolvedStart(const XML_Char* name, std::string_view local) {
    if (checkPrefixes) checkBound(name, false);
    if (depth == 0) rootStarts(name, local);
    return !rootNamespaceOnly || inRootNamespace(name, local);
  }
  // Ends an element that does not end plainly, or that ends bindings.
  [[gnu::noinline]] void resolvedEnd(const XML_Char* name, const std::string& text) {
    const std::string_view local = localName(name);
    const bool handed = !rootNamespaceOnly || inRootNamespace(name, local);
    while (!bindings.empty() && bindings.back().depth > depth) bindings.pop_back();
    binder = bindings.empty() ? 0 : bindings.back().depth;
    if (handed) handler->end(local, text);
  }
  // Refuses a name whose prefix nothing binds where it stands; an attribute
  // without a prefix is in no namespace and needs none.
  void checkBound(std::string_view qualified, bool attribute) const {
    if (attribute && qualified.find(':') == std::string_view::npos) return;
    if (!namespaceOf(qualified))
      refuse(*this, "the name “" + std::string(qualified) + "” " + std::string(unboundPrefix));
  }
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
    std::size_t cost;  // of its markup, when counted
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
      std::size_t count = 0;
      for (const XML_Char** pair = pairs; pair[0] != nullptr; pair += 2) {
        if (++count > mostAttributes) refuse(self, tooManyAttributes);
        const std::string_view attributeName(pair[0]);
        if (isNamespaceDeclaration(attributeName)) {
          if (self.prefixes.insert(std::string(attributeName)).second && self.prefixes.size() > mostPrefixes)
            refuse(self, tooManyPrefixes);
          if (self.tracksBindings) {
            self.bindings.push_back({std::string(attributeName.size() > 5 ? attributeName.substr(6) : ""),
                                     std::string(pair[1]), self.depth + 1});
            self.binder = self.depth + 1;
          }
          continue;
        }
        self.attributes.push_back({localName(attributeName), std::string_view(pair[1]), attributeName});
      }
      // After the element's own declarations, which bind its attributes' prefixes too.
      if (self.resolvesPrefixes) {
        for (XMLAttribute& attribute : self.attributes) {
          if (attribute.name.size() != attribute.qualifiedName.size())
            attribute.prefixNamespace = self.namespaceOf(attribute.qualifiedName);
        }
      }
      const std::string_view local = localName(name);
      const bool handed = self.startsPlainly(name, local) || self.resolvedStart(name, local);
      if (self.checkPrefixes) {
        for (const XML_Char** pair = pairs; pair[0] != nullptr; pair += 2)
          if (!isNamespaceDeclaration(pair[0])) self.checkBound(pair[0], true);
      }
      if (self.depth >= deepestElement) refuse(self, tooDeep);
      if (self.depth == self.texts.size()) {
        self.texts.emplace_back();
        self.textRoom.push_back(0);
      } else {
        self.texts[self.depth].clear();
      }
      self.textRoom[self.depth] = self.handler->keepsText(local) ? self.handler->textLimit(local) : 0;
      ++self.depth;
      if (handed) self.handler->start(local, XMLAttributes(self.attributes));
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
        while (taken > 0 && XMLTokens::continuesCharacter(text[taken])) --taken;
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
      const std::string_view local = localName(name);
      if (self.binder > self.depth || !self.endsPlainly(name, local)) [[unlikely]]
        return self.resolvedEnd(name, text);
      self.handler->end(local, text);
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
  parser_->rootNamespaceOnly = handler.readsRootNamespaceOnly();
  parser_->checkPrefixes = handler.checksPrefixes() || (budget && budget->checksPrefixesOf(part));
  parser_->resolvesPrefixes = handler.resolvesPrefixes();
  parser_->tracksBindings = parser_->rootNamespaceOnly || parser_->checkPrefixes || parser_->resolvesPrefixes;
  parser_->part = std::string(part);
  parser_->budget = budget;
  parser_->idle.countCosts(budget != nullptr);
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
  if (parser.transcoder.transcodes()) parser.wideLines.count(text);
  parser.stretches.clear();
  const auto keep = [&](const char* kept, std::size_t length, std::size_t cost) {
    parser.stretches.push_back({std::string_view(kept, length), parser.idle.droppedLines(), cost});
  };
  parser.idle.filter(text.data(), text.size(), *parser.handler, keep);
  if (last) parser.idle.finish(keep);
  if (parser.budget != nullptr) {
    for (const Parser::Stretch& stretch : parser.stretches) {
      std::size_t cost = stretch.cost;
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
                     [&](const char*, std::size_t, std::size_t cost) {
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
  // its bytes come. After the root the parser counts a CR LF that the end
  // of a call cuts as two lines: a CR that ends the bytes so far waits for
  // the next.
  constexpr std::size_t slice = 1 << 20;
  while (count > 0) {
    const std::size_t room = longestMarkup - parser.unfinished;
    const std::size_t enough = std::min(parser.unfinished, room);
    const std::size_t most = std::min(std::max(slice, parser.unfinished), room);
    if (parser.gathered.empty() && count >= enough) {
      const std::size_t now = std::min(count, most);
      const std::size_t held = now == count && bytes[now - 1] == '\r' ? 1 : 0;
      if (now > held) {
        handOver(bytes, now - held, false);
        bytes += now - held;
        count -= now - held;
        continue;
      }
    }
    const std::size_t take = std::min(count, most - parser.gathered.size());
    parser.gathered.append(bytes, take);
    bytes += take;
    count -= take;
    if (parser.gathered.size() < enough || (count == 0 && parser.gathered.back() == '\r')) break;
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
