#pragma once
// The lexical rules of XML that every raw reading of a part beside the parser
// shares: which bytes are whitespace, what kind of construct a '<' opens, and
// where each kind ends. A comment, instruction or CDATA section ends only at
// its terminator found after its opening, never one that overlaps it: "<!-->"
// and "<?>" open a construct that goes on. A tag or declaration ends at the
// first '>' outside quotes (a document type's internal subset is never read:
// the reader refuses one). Readers that come in pieces carry what they need
// over in MarkerEnd and LineCounter.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace tavlo::XMLTokens {

inline constexpr std::size_t npos = std::string_view::npos;

// XML's whitespace: space, tab, CR and LF, and no other byte or character.
constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

enum class Kind { startTag, endTag, comment, instruction, cdata, declaration };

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
// Just past the end of the construct of `kind` whose '<' stands at `at`, or
// npos when it does not end in `text`.
inline std::size_t constructEnd(std::string_view text, std::size_t at, Kind kind);

// Every tag of a part passes through these: defined here to inline.
namespace detail {

inline constexpr std::string_view commentOpening = "<!--", cdataOpening = "<![CDATA[";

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
      return 1;
    case Kind::endTag:
    case Kind::instruction:
    case Kind::declaration:
      return 2;
    case Kind::comment:
      return detail::commentOpening.size();
    case Kind::cdata:
      return detail::cdataOpening.size();
  }
  return 1;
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

// Called for every tag of a sheet's data: each byte is looked up once and a
// quoted value passed over whole.
inline std::size_t tagClose(std::string_view text, std::size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin + std::min(from, text.size()); at < end; ++at) {
    const char c = *at;
    if (!detail::tagStops[static_cast<unsigned char>(c)]) continue;
    if (c == '>') return std::size_t(at - begin);
    at = static_cast<const char*>(std::memchr(at + 1, c, std::size_t(end - at - 1)));
    if (at == nullptr) return npos;
  }
  return npos;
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

}  // namespace tavlo::XMLTokens
