#pragma once
// The lexical rules of XML that every raw reading of a part beside the parser
// shares: which bytes are whitespace, what kind of construct a '<' opens, and
// where each kind ends. A comment, instruction or CDATA section ends only at
// its terminator found after its opening, never one that overlaps it: "<!-->"
// and "<?>" open a construct that goes on. A tag or declaration ends at the
// first '>' outside quotes (a document type's internal subset is never read:
// the reader refuses one). Readers that come in pieces carry what they need
// over in MarkerEnd and LineCounter, or read tokens through a Reader, which
// carries an unfinished token over itself.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlo::XMLTokens {

inline constexpr std::size_t npos = std::string_view::npos;

// XML's whitespace: space, tab, CR and LF, and no other byte or character.
constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first six, and an empty tag (a start tag ending in "/>"), are what a
// '<' opens; the rest are what lies between: text up to the next '<' or
// '&', a run of whitespace, and a character or entity reference.
enum class Kind {
  startTag,
  endTag,
  comment,
  instruction,
  cdata,
  declaration,
  emptyTag,
  text,
  space,
  reference
};

// The kind of construct whose '<' begins `text`; none while its first bytes
// could still open more than one kind (a "<!-" cut by a piece's end).
inline std::optional<Kind> kindAt(std::string_view text);
// The bytes of its opening ("<!--", "<?", "<![CDATA[", "<!", "</", "<"), after
// which its end is searched.
inline std::size_t openingLength(Kind kind);
// Whether its end is a terminator of its own ("-->", "?>", "]]>") rather than
// a '>' outside quotes.
constexpr bool endsAtMarker(Kind kind) {
  return kind == Kind::comment || kind == Kind::instruction || kind == Kind::cdata;
}
inline std::string_view terminator(Kind kind);

// The first '>' outside quotes at or after `from`, or npos.
inline std::size_t tagClose(std::string_view text, std::size_t from);
// The same, telling whether a '<' comes before it, in quotes or out: no
// well-formed tag holds one, but a reader that weighs markup by its '<'
// counts each wherever it stands.
inline std::size_t tagClose(std::string_view text, std::size_t from, bool& holdsMarkup);
// The end of a text from `from`: the first '<' or '&', or the text's size.
inline std::size_t textEnd(std::string_view text, std::size_t from);
// Just past the end of the construct of `kind` whose '<' stands at `at`, or
// npos when it does not end in `text`.
inline std::size_t constructEnd(std::string_view text, std::size_t at, Kind kind);

// Every tag of a part passes through these: defined here to inline.
namespace detail {

inline constexpr std::string_view commentOpening = "<!--", cdataOpening = "<![CDATA[";

// The bytes of a word equal to `c`, each marked by its high bit: exact, with
// no borrow from one byte into the next. The first byte is the lowest.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t bytesEqual(std::uint64_t word, char c) {
  constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
  return ~(((x & lows) + lows) | x | lows);
}

// The bytes a tag's end search stops at: its end and the quotes.
inline constexpr std::array<bool, 256> tagStops = [] {
  std::array<bool, 256> stops{};
  stops['>'] = stops['"'] = stops['\''] = true;
  return stops;
}();

}  // namespace detail

inline std::optional<Kind> kindAt(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  if (text[1] == '/') return Kind::endTag;
  if (text[1] == '?') return Kind::instruction;
  if (text[1] != '!') return Kind::startTag;
  if (text.starts_with(detail::commentOpening)) return Kind::comment;
  if (text.starts_with(detail::cdataOpening)) return Kind::cdata;
  const std::string_view seen = text.substr(0, std::min(text.size(), detail::cdataOpening.size()));
  if (detail::commentOpening.starts_with(seen) || detail::cdataOpening.starts_with(seen)) return std::nullopt;
  return Kind::declaration;
}

inline std::size_t openingLength(Kind kind) {
  switch (kind) {
    case Kind::startTag:
    case Kind::emptyTag:
      return 1;
    case Kind::endTag:
    case Kind::instruction:
    case Kind::declaration:
      return 2;
    case Kind::comment:
      return detail::commentOpening.size();
    case Kind::cdata:
      return detail::cdataOpening.size();
    default:
      return 0;
  }
}

inline std::string_view terminator(Kind kind) {
  switch (kind) {
    case Kind::comment:
      return "-->";
    case Kind::instruction:
      return "?>";
    case Kind::cdata:
      return "]]>";
    default:
      return ">";
  }
}

namespace detail {

// The first byte from `at` on that is one of `stops`, or `end`: sixteen
// bytes at a time where SSE2 is, else eight, and the last few one by one.
// Called for every tag and text of a part, so kept inline.
template <char... stops>
[[gnu::always_inline]] inline const char* firstOf(const char* at, const char* end) {
#if defined(__SSE2__)
  for (; at + 16 <= end; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i equal = _mm_setzero_si128();
    ((equal = _mm_or_si128(equal, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(stops)))), ...);
    if (const unsigned found = unsigned(_mm_movemask_epi8(equal)); found != 0)
      return at + std::countr_zero(found);
  }
#else
  for (; at + 8 <= end; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if (const std::uint64_t found = (bytesEqual(word, stops) | ...); found != 0)
      return at + std::countr_zero(found) / 8;
  }
#endif
  while (at < end && ((*at != stops) && ...)) ++at;
  return at;
}

// The first '>' outside quotes from `at`, or nullptr: up to each end or
// quote in turn, and a quoted value passed over whole. With `seeMarkup`,
// notes in `holdsMarkup` whether a '<' comes on the way.
template <bool seeMarkup>
[[gnu::always_inline]] inline const char* tagClose(const char* at, const char* end, bool& holdsMarkup) {
  for (;;) {
    at = seeMarkup ? firstOf<'>', '"', '\'', '<'>(at, end) : firstOf<'>', '"', '\''>(at, end);
    if (at == end) return nullptr;
    const char stop = *at++;
    if (stop == '>') return at - 1;
    if (seeMarkup && stop == '<') {
      holdsMarkup = true;
      continue;
    }
    const bool plain = stop == '"';
    if (seeMarkup) at = plain ? firstOf<'"', '<'>(at, end) : firstOf<'\'', '<'>(at, end);
    if (!seeMarkup || (at < end && *at == '<')) {
      if (seeMarkup) holdsMarkup = true;
      at = plain ? firstOf<'"'>(at, end) : firstOf<'\''>(at, end);
    }
    if (at == end) return nullptr;
    ++at;
  }
}

}  // namespace detail

[[gnu::always_inline]] inline std::size_t tagClose(std::string_view text, std::size_t from) {
  bool holdsMarkup = false;
  const char* const close = detail::tagClose<false>(text.data() + std::min(from, text.size()),
                                                    text.data() + text.size(), holdsMarkup);
  return close == nullptr ? npos : std::size_t(close - text.data());
}

[[gnu::always_inline]] inline std::size_t tagClose(std::string_view text, std::size_t from,
                                                   bool& holdsMarkup) {
  holdsMarkup = false;
  const char* const close = detail::tagClose<true>(text.data() + std::min(from, text.size()),
                                                   text.data() + text.size(), holdsMarkup);
  return close == nullptr ? npos : std::size_t(close - text.data());
}

inline std::size_t textEnd(std::string_view text, std::size_t from) {
  const char* const bytes = text.data();
  return std::size_t(detail::firstOf<'<', '&'>(bytes + std::min(from, text.size()), bytes + text.size()) -
                     bytes);
}

inline std::size_t constructEnd(std::string_view text, std::size_t at, Kind kind) {
  const std::size_t from = at + openingLength(kind);
  if (endsAtMarker(kind)) {
    const std::string_view marker = terminator(kind);
    const std::size_t found = text.find(marker, from);
    return found == npos ? npos : found + marker.size();
  }
  const std::size_t close = tagClose(text, from);
  return close == npos ? npos : close + 1;
}

// A start, end or empty tag whole in the bytes read: its kind and where its
// '>' stands.
struct PlainTag {
  Kind kind;
  std::size_t close;
};
// The tag whose '<' stands at `at`, unless that '<' opens a comment,
// instruction, CDATA section or declaration, or the bytes end before the tag
// does. The roads that pass over a part's millions of tags without a token
// for each take every tag with this.
[[gnu::always_inline]] inline std::optional<PlainTag> plainTag(std::string_view data, std::size_t at) {
  if (at + 1 >= data.size() || data[at + 1] == '!' || data[at + 1] == '?') return std::nullopt;
  const bool closing = data[at + 1] == '/';
  const std::size_t close = tagClose(data, at + (closing ? 2 : 1));
  if (close == npos) return std::nullopt;
  return PlainTag{closing ? Kind::endTag : data[close - 1] == '/' ? Kind::emptyTag : Kind::startTag, close};
}

// The end of a comment, instruction or CDATA section found across pieces,
// begun just after its opening.
class MarkerEnd {
 public:
  MarkerEnd() = default;
  explicit MarkerEnd(Kind kind) : marker_(terminator(kind)) {}
  // Just past its end in `data` from `from`, or npos when all of that is its
  // body and its end is still to come.
  std::size_t find(std::string_view data, std::size_t from);

 private:
  std::string_view marker_ = "-->";
  char recent_[2] = {0, 0};  // its last two bytes so far
};

// Lines as the parser counts them: a CR, an LF and a CR LF each end one.
class LineCounter {
 public:
  void count(std::string_view bytes);
  std::size_t lines() const { return lines_; }

 private:
  std::size_t lines_ = 0;
  bool afterCR_ = false;
};

// The end of the whitespace in data[from, end), eight spaces at a time where
// it can.
std::size_t whitespaceEnd(std::string_view data, std::size_t from, std::size_t end);

// A token, or the piece of one that a piece of the input holds.
struct Token {
  Kind kind = Kind::text;
  std::string_view bytes;
  bool begins = true;  // holds its first byte
  // Holds its last byte. A text or whitespace run cut by the end of a piece
  // says false, though nothing more of it may come: a token that begins then
  // ends it. A start tag says startTag until its last piece, which says
  // emptyTag when it ends in "/>".
  bool ends = true;
  // The bytes are the reader's own: a '<' at the end of a piece, whose kind
  // the next bytes told, carried over with those bytes of this piece.
  bool held = false;
};

// Reads the tokens of a text, whole or in pieces in order: everything but
// the four bytes of an opening cut by a piece's end is given as slices of
// the pieces, and every byte of the input belongs to exactly one token.
class Reader {
 public:
  // The next token, or its piece, in data from `at`, which moves past it.
  // False once data is read to its end: a token under way goes on with the
  // next piece.
  bool next(std::string_view data, std::size_t& at, Token& token);
  // Passes over an element's content from `at` as a reader that needs only
  // the depth reads it, with no token for each tag: a start tag adds one to
  // `depth`, an end tag takes one away. True just past the end tag that
  // brings `depth` to `until`. False where `next` must go on: at a comment,
  // instruction, CDATA section or declaration, at a tag the piece's end
  // cuts, at text that runs to the piece's end, or with a token under way.
  bool skipElements(std::string_view data, std::size_t& at, int& depth, int until);
  // Whether the input read so far ends inside a construct ('<' to its end)
  // or a reference: at the end of a part, unterminated.
  bool inMarkup() const {
    return carried_ > 0 || state_ == State::tag || state_ == State::marked || state_ == State::reference;
  }
  // The bytes carried over, which no token gave yet.
  std::string_view carried() const { return std::string_view(opening_, carried_); }
  // Whether the next byte begins a token, with nothing carried: a client may
  // pass over whole tokens itself from there (up to the start of another),
  // and the reader reads on as if it had given them.
  bool atTokenStart() const { return carried_ == 0 && state_ == State::between; }

 private:
  enum class State : unsigned char { between, space, text, reference, tag, marked };
  bool nextCarried(std::string_view data, std::size_t& at, Token& token);
  bool beginMarkup(std::string_view data, std::size_t& at, Token& token);
  // The piece of a tag or declaration from `at`, whose bytes so far say
  // quote_ and last_.
  void tagPiece(std::string_view data, std::size_t& at, Token& token, bool begins);
  void referencePiece(std::string_view data, std::size_t& at, Token& token, bool begins);
  // The first '>' outside quotes from `from`, or npos, with quote_ and
  // last_ left as the bytes up to there leave them.
  std::size_t tagEnd(std::string_view data, std::size_t from);

  State state_ = State::between;
  Kind kind_ = Kind::text;  // of the construct under way
  char quote_ = 0;          // in a tag: the quote of the value under way
  char last_ = 0;           // in a tag: its latest byte
  MarkerEnd markerEnd_;
  char opening_[10] = {};  // a '<' carried over, until its kind is known
  std::size_t carried_ = 0;
};

inline bool Reader::next(std::string_view data, std::size_t& at, Token& token) {
  if (at >= data.size()) return false;
  if (carried_ > 0) return nextCarried(data, at, token);
  const std::size_t from = at;
  bool begins = false;
  switch (state_) {
    case State::between: {
      const char c = data[at];
      if (c == '<') return beginMarkup(data, at, token);
      if (c == '&') {
        referencePiece(data, at, token, true);
        return true;
      }
      if (isSpace(c)) {
        at = whitespaceEnd(data, at, data.size());
        const bool ends = at < data.size();
        state_ = ends ? State::between : State::space;
        token = {Kind::space, data.substr(from, at - from), true, ends, false};
        return true;
      }
      begins = true;
      break;
    }
    case State::space: {
      at = whitespaceEnd(data, at, data.size());
      state_ = State::between;
      if (at == from) return next(data, at, token);
      const bool ends = at < data.size();
      if (!ends) state_ = State::space;
      token = {Kind::space, data.substr(from, at - from), false, ends, false};
      return true;
    }
    case State::text:
      if (data[at] == '<' || data[at] == '&') {
        state_ = State::between;
        return next(data, at, token);
      }
      break;
    case State::reference:
      if (data[at] == '<') {  // a malformed one, cut short by markup
        state_ = State::between;
        return next(data, at, token);
      }
      referencePiece(data, at, token, false);
      return true;
    case State::tag:
      tagPiece(data, at, token, false);
      return true;
    case State::marked: {
      const std::size_t end = markerEnd_.find(data, at);
      at = end == npos ? data.size() : end;
      if (end != npos) state_ = State::between;
      token = {kind_, data.substr(from, at - from), false, end != npos, false};
      return true;
    }
  }
  // Text, up to the next markup or reference.
  const char* const bytes = data.data();
  const void* markup = std::memchr(bytes + at, '<', data.size() - at);
  std::size_t end = markup ? std::size_t(static_cast<const char*>(markup) - bytes) : data.size();
  if (const void* reference = std::memchr(bytes + at, '&', end - at))
    end = std::size_t(static_cast<const char*>(reference) - bytes);
  at = end;
  const bool ends = end < data.size();
  state_ = ends ? State::between : State::text;
  token = {Kind::text, data.substr(from, at - from), begins, ends, false};
  return true;
}

// Called at every tag of a part: a tag that lies whole in the piece is read
// at once.
inline bool Reader::beginMarkup(std::string_view data, std::size_t& at, Token& token) {
  const std::optional<Kind> kind = kindAt(data.substr(at));
  if (!kind) {
    carried_ = data.size() - at;
    std::memcpy(opening_, data.data() + at, carried_);
    at = data.size();
    return false;
  }
  kind_ = *kind;
  if (endsAtMarker(kind_)) {
    const std::size_t from = at;
    markerEnd_ = MarkerEnd(kind_);
    const std::size_t end = markerEnd_.find(data, at + openingLength(kind_));
    at = end == npos ? data.size() : end;
    state_ = end == npos ? State::marked : State::between;
    token = {kind_, data.substr(from, at - from), true, end != npos, false};
    return true;
  }
  const std::size_t close = tagClose(data, at + openingLength(kind_));
  if (close == npos) {
    quote_ = last_ = 0;
    tagPiece(data, at, token, true);
    return true;
  }
  const Kind whole = kind_ == Kind::startTag && data[close - 1] == '/' ? Kind::emptyTag : kind_;
  token = {whole, data.substr(at, close + 1 - at), true, true, false};
  at = close + 1;
  return true;
}

// A sheet's data is millions of short tags between which only the depth
// matters to the save: each is found and ended here with no token built.
inline bool Reader::skipElements(std::string_view data, std::size_t& at, int& depth, int until) {
  if (carried_ > 0 || state_ != State::between) return false;
  const char* const bytes = data.data();
  const std::size_t size = data.size();
  std::size_t i = at;
  for (;;) {
    if (i < size && bytes[i] != '<') {
      // Text and references end at the next '<' alike.
      const void* markup = std::memchr(bytes + i, '<', size - i);
      if (markup == nullptr) return false;
      i = std::size_t(static_cast<const char*>(markup) - bytes);
    }
    at = i;
    const std::optional<PlainTag> tag = plainTag(data, i);
    if (!tag) return false;
    at = i = tag->close + 1;
    if (tag->kind == Kind::endTag) {
      if (--depth == until) return true;
    } else if (tag->kind == Kind::startTag) {
      ++depth;
    }
  }
}

namespace detail {

// The bytes a tag's name ends at: XML's whitespace, '/' and '>'.
inline constexpr std::array<bool, 256> nameStops = [] {
  std::array<bool, 256> stops{};
  for (const char c : {' ', '\t', '\n', '\r', '/', '>'}) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

}  // namespace detail

// The end of the name that a tag's bytes hold from `from` (just past its
// '<'): the first whitespace, '/' or '>' there, or npos when the bytes end
// first. Called for most start tags of a part.
inline std::size_t nameEnd(std::string_view tag, std::size_t from) {
  for (std::size_t at = from; at < tag.size(); ++at)
    if (detail::nameStops[static_cast<unsigned char>(tag[at])]) return at;
  return npos;
}

// Where UTF-8 text may be cut: before any byte but one that continues a
// character (10xxxxxx).
constexpr bool continuesCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// The bytes of the character a byte leads: 2 to 4 for the lead bytes of
// longer characters, 1 for ASCII and for a byte that leads none.
constexpr std::size_t characterLength(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC0 && b < 0xE0 ? 2 : 1;
}
// Where UTF-8 text may be cut at or after `at` (before `end`): the start of
// the next character, or `end`.
constexpr std::size_t characterStart(std::string_view text, std::size_t at, std::size_t end) {
  while (at < end && continuesCharacter(text[at])) ++at;
  return at;
}

// The longest tag, reference or declaration any reading of raw XML holds:
// the parser holds one whole and reads it afresh as more of it comes. The
// longest that spreadsheet programs write (the range lists of a bloated
// conditional format) run to hundreds of kilobytes. A longer one makes the
// part malformed.
inline constexpr std::size_t longestMarkup = std::size_t(8) << 20;

// The local name of a qualified name, as the reader's parser hands it over:
// the parser does no namespace processing, so a name may hold any number of
// colons (XML's Name allows them anywhere), and its local name is what follows
// the last one; empty when the name ends in a colon. Writers that find an
// element beside the parser ask this, so they find what the reader read.
constexpr std::string_view localName(std::string_view qualifiedName) {
  return qualifiedName.substr(qualifiedName.rfind(':') + 1);
}
// The same of a name the parser ends with a NUL, in one pass: asked at every
// element's start and end.
constexpr std::string_view localName(const char* qualifiedName) {
  const char* local = qualifiedName;
  const char* end = qualifiedName;
  for (; *end != 0; ++end)
    if (*end == ':') local = end + 1;
  return std::string_view(local, std::size_t(end - local));
}
// Whether an attribute of that name declares a namespace, which the reader
// hands no handler as an attribute.
constexpr bool isNamespaceDeclaration(std::string_view name) {
  return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
}

// Checks, in pieces, the body of a comment, instruction or CDATA section
// (its terminator included), or an element's text, that a reader passes over
// without the parser: each byte must belong to a character XML allows (#x9,
// #xA, #xD, #x20-#xD7FF, #xE000-#xFFFD, #x10000-#x10FFFF, in well-formed
// UTF-8), a comment may hold "--" only as its end, and a text never holds
// "]]>". Plain ASCII is passed eight bytes at a time.
class BodyCheck {
 public:
  BodyCheck() = default;
  // In bytes not known to be UTF-8 (`utf8` false), a byte past ASCII is
  // taken as a fault, for the parser to read as its encoding says.
  explicit BodyCheck(Kind kind, bool utf8 = true)
      : mark_(kind == Kind::comment ? '-'
              : kind == Kind::text  ? ']'
                                    : '\0'),
        comment_(kind == Kind::comment),
        utf8_(utf8) {}
  // Where the first fault in the next piece of the body begins, or npos. A
  // fault that begins with bytes of earlier pieces (an unfinished character,
  // or a '-' or ']') begins at 0, with those bytes carried().
  std::size_t fault(std::string_view bytes);
  std::string_view carried() const { return std::string_view(held_, heldLength_); }
  // Whether the bytes so far end inside a character: a fault where a text
  // ends.
  bool unfinished() const { return need_ > 0; }

 private:
  // Takes one byte at `at`, whose unfinished character or marks began at
  // `begun` (npos: in an earlier piece); false at a fault.
  bool take(unsigned char c, std::size_t at, std::size_t& begun);

  char mark_ = 0;  // '-' in a comment, ']' in a text
  bool comment_ = false;
  bool utf8_ = true;
  unsigned char marks_ = 0;                 // the marks just read, up to two
  unsigned char need_ = 0;                  // the bytes still to come of a character
  unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next of them
  bool afterEF_ = false;                    // the character began with 0xEF: U+FFFE and U+FFFF are none
  char held_[3] = {};                       // the bytes of earlier pieces the unfinished begins with
  unsigned char heldLength_ = 0;
};

}  // namespace tavlo::XMLTokens
