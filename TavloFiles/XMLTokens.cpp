#include "TavloFiles/XMLTokens.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tavlo::XMLTokens {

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
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size; ++i) {
    // Eight bytes at a time past text without line ends: a UTF-16 part's
    // text is counted whole.
    while (!afterCR_ && i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((detail::bytesEqual(word, '\n') | detail::bytesEqual(word, '\r')) != 0) break;
      i += 8;
    }
    if (i == size) break;
    const char c = bytes[i];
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

// A '<' carried over from the piece before: the bytes that tell its kind
// are taken from this one, and the token begins with all of them.
bool Reader::nextCarried(std::string_view data, std::size_t& at, Token& token) {
  std::optional<Kind> kind = kindAt(carried());
  while (!kind && at < data.size() && carried_ < sizeof opening_) {
    opening_[carried_++] = data[at++];
    kind = kindAt(carried());
  }
  if (!kind) return false;
  const std::string_view held = carried();
  carried_ = 0;
  kind_ = *kind;
  if (endsAtMarker(kind_)) {
    // Its opening is all that is held: its end is searched after it.
    markerEnd_ = MarkerEnd(kind_);
    state_ = State::marked;
    token = {kind_, held, true, false, true};
    return true;
  }
  quote_ = last_ = 0;
  state_ = State::tag;
  std::size_t read = 0;
  tagPiece(held, read, token, true);
  token.held = true;
  return true;
}

void Reader::tagPiece(std::string_view data, std::size_t& at, Token& token, bool begins) {
  const std::size_t from = at;
  const std::size_t close = tagEnd(data, begins ? at + openingLength(kind_) : at);
  at = close == npos ? data.size() : close + 1;
  state_ = close == npos ? State::tag : State::between;
  const Kind kind = close != npos && kind_ == Kind::startTag && last_ == '/' ? Kind::emptyTag : kind_;
  token = {kind, data.substr(from, at - from), begins, close != npos, false};
}

std::size_t Reader::tagEnd(std::string_view data, std::size_t from) {
  const char* const bytes = data.data();
  std::size_t i = from;
  while (i < data.size()) {
    if (quote_ != 0) {
      const void* found = std::memchr(bytes + i, quote_, data.size() - i);
      if (found == nullptr) {
        last_ = bytes[data.size() - 1];
        return npos;
      }
      i = std::size_t(static_cast<const char*>(found) - bytes);
      last_ = quote_;
      quote_ = 0;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < data.size() && !detail::tagStops[static_cast<unsigned char>(bytes[i])]) ++i;
    if (i > start) last_ = bytes[i - 1];
    if (i == data.size()) return npos;
    if (bytes[i] == '>') return i;
    quote_ = bytes[i];
    last_ = quote_;
    ++i;
  }
  return npos;
}

void Reader::referencePiece(std::string_view data, std::size_t& at, Token& token, bool begins) {
  const std::size_t from = at;
  // Up to its ';', or where markup cuts a malformed one short.
  std::size_t end = at + (begins ? 1 : 0);
  while (end < data.size() && data[end] != ';' && data[end] != '<') ++end;
  const bool ends = end < data.size();
  at = end + (ends && data[end] == ';' ? 1 : 0);
  state_ = ends ? State::between : State::reference;
  token = {Kind::reference, data.substr(from, at - from), begins, ends, false};
}

std::size_t BodyCheck::fault(std::string_view bytes) {
  constexpr std::uint64_t highs = 0x8080808080808080ull, below = 0x2020202020202020ull;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t begun = npos;
  std::size_t at = 0;
  while (at < size) {
    if (need_ == 0 && marks_ == 0) {
      // Eight bytes at a time while none is past ASCII, below a space or a mark.
      for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        if ((word & highs) != 0 || ((word - below) & ~word & highs) != 0) break;
        if (mark_ != 0 && detail::bytesEqual(word, mark_) != 0) break;
      }
      if (at == size) break;
    }
    if (!take(data[at], at, begun)) {
      if (begun != npos) heldLength_ = 0;
      return begun == npos ? 0 : begun;
    }
    ++at;
  }
  // What is unfinished at the piece's end is kept for a fault in the next.
  if (need_ == 0 && marks_ == 0) {
    heldLength_ = 0;
  } else if (begun != npos) {
    heldLength_ = static_cast<unsigned char>(size - begun);
    std::memcpy(held_, data + begun, heldLength_);
  } else {
    std::memcpy(held_ + heldLength_, data, size);
    heldLength_ = static_cast<unsigned char>(heldLength_ + size);
  }
  return npos;
}

bool BodyCheck::take(unsigned char c, std::size_t at, std::size_t& begun) {
  if (need_ > 0) {
    if (c < low_ || c > high_) return false;
    --need_;
    low_ = 0x80;
    high_ = afterEF_ && c == 0xBF ? 0xBD : 0xBF;
    afterEF_ = false;
    return true;
  }
  if (marks_ == 2 && comment_) {
    // A "--" only ends the comment.
    marks_ = 0;
    return c == '>';
  }
  if (mark_ != 0 && c == static_cast<unsigned char>(mark_)) {
    if (marks_ == 0) {
      begun = at;
    } else if (marks_ == 2) {
      // A run of ']': the last two are those a '>' would end the text at.
      if (at > 0) {
        begun = at - 1;
      } else {
        heldLength_ = 1;
      }
    }
    marks_ = static_cast<unsigned char>(std::min(marks_ + 1, 2));
    return true;
  }
  if (marks_ == 2 && c == '>') return false;  // "]]>" in a text
  marks_ = 0;
  begun = at;
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  if (!utf8_) return false;
  low_ = 0x80;
  high_ = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need_ = 2;
    if (c == 0xE0) low_ = 0xA0;   // shorter than it must be
    if (c == 0xED) high_ = 0x9F;  // a surrogate
    afterEF_ = c == 0xEF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need_ = 3;
    if (c == 0xF0) low_ = 0x90;
    if (c == 0xF4) high_ = 0x8F;  // past U+10FFFF
  } else {
    return false;
  }
  return true;
}

}  // namespace tavlo::XMLTokens
