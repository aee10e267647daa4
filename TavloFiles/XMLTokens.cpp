#include "TavloFiles/XMLTokens.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tavlo::XMLTokens {

namespace {

constexpr std::string_view commentOpening = "<!--", cdataOpening = "<![CDATA[";

// The bytes a tag's end search stops at: its end and the quotes.
constexpr std::array<bool, 256> tagStops = [] {
  std::array<bool, 256> stops{};
  stops['>'] = stops['"'] = stops['\''] = true;
  return stops;
}();

}  // namespace

std::optional<Kind> kindAt(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  if (text[1] == '/') return Kind::endTag;
  if (text[1] == '?') return Kind::instruction;
  if (text[1] != '!') return Kind::startTag;
  if (text.starts_with(commentOpening)) return Kind::comment;
  if (text.starts_with(cdataOpening)) return Kind::cdata;
  const std::string_view seen = text.substr(0, std::min(text.size(), cdataOpening.size()));
  if (commentOpening.starts_with(seen) || cdataOpening.starts_with(seen)) return std::nullopt;
  return Kind::declaration;
}

std::size_t openingLength(Kind kind) {
  switch (kind) {
    case Kind::startTag:
      return 1;
    case Kind::endTag:
    case Kind::instruction:
    case Kind::declaration:
      return 2;
    case Kind::comment:
      return commentOpening.size();
    case Kind::cdata:
      return cdataOpening.size();
  }
  return 1;
}

std::string_view terminator(Kind kind) {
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
std::size_t tagClose(std::string_view text, std::size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin + std::min(from, text.size()); at < end; ++at) {
    const char c = *at;
    if (!tagStops[static_cast<unsigned char>(c)]) continue;
    if (c == '>') return std::size_t(at - begin);
    at = static_cast<const char*>(std::memchr(at + 1, c, std::size_t(end - at - 1)));
    if (at == nullptr) return npos;
  }
  return npos;
}

std::size_t constructEnd(std::string_view text, std::size_t at, Kind kind) {
  const std::size_t from = at + openingLength(kind);
  if (endsAtMarker(kind)) {
    const std::string_view marker = terminator(kind);
    const std::size_t found = text.find(marker, from);
    return found == npos ? npos : found + marker.size();
  }
  const std::size_t close = tagClose(text, from);
  return close == npos ? npos : close + 1;
}

std::size_t MarkerEnd::find(std::string_view data, std::size_t from) {
  // Only a '>' may end one: the bytes before it are passed over at once.
  while (from < data.size()) {
    const void* found = std::memchr(data.data() + from, '>', data.size() - from);
    const std::size_t to = found ? std::size_t(static_cast<const char*>(found) - data.data()) : data.size();
    if (to - from >= 2) {
      recent_[0] = data[to - 2];
      recent_[1] = data[to - 1];
    } else if (to - from == 1) {
      recent_[0] = recent_[1];
      recent_[1] = data[from];
    }
    if (to == data.size()) return npos;
    const bool closes =
        recent_[1] == marker_[marker_.size() - 2] && (marker_.size() == 2 || recent_[0] == marker_[0]);
    recent_[0] = recent_[1];
    recent_[1] = '>';
    if (closes) return to + 1;
    from = to + 1;
  }
  return npos;
}

void LineCounter::count(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      if (!afterCR_) ++lines_;
      afterCR_ = false;
    } else if (c == '\r') {
      ++lines_;
      afterCR_ = true;
    } else {
      afterCR_ = false;
    }
  }
}

std::size_t whitespaceEnd(std::string_view data, std::size_t from, std::size_t end) {
  constexpr std::uint64_t spaces = 0x2020202020202020ull;
  while (from < end) {
    while (from + 8 <= end) {
      std::uint64_t word;
      std::memcpy(&word, data.data() + from, 8);
      if (word != spaces) break;
      from += 8;
    }
    if (from < end && isSpace(data[from])) {
      ++from;
    } else {
      break;
    }
  }
  return from;
}

}  // namespace tavlo::XMLTokens
