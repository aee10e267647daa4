#include "TavloFiles/HeldPart.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "TavloFiles/OPCPackage.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLFragments.h"

namespace tavlo::HeldPart {

static_assert(3 * sizeof(XMLFragments::Child) <= splitChild, "a top-level child costs more than charged");

namespace {

using XMLTokens::isSpace;
using XMLTokens::whitespaceEnd;

// The end of the text up to whitespace from `from`, eight bytes at a time
// while none of them is a space or a control character.
std::size_t wordEnd(std::string_view data, std::size_t from, std::size_t end) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (from + 8 <= end) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + from, 8);
    if (((word - 0x21 * ones) & ~word & highs) != 0) break;  // a byte below 0x21
    from += 8;
  }
  while (from < end && !isSpace(data[from])) ++from;
  return from;
}

// What a byte is to a tag: whether it ends the tag's name, or opens a quoted
// value (a quote in a name, as the byte road reads it, does not end it).
constexpr std::uint8_t endsName = 1, quote = 2;
// The bytes of a name kept to tell it: far more than any name a reader knows.
constexpr std::size_t longestName = 256;
constexpr std::array<std::uint8_t, 256> tagByte = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (const char c : {' ', '\t', '\n', '\r', '/'}) kinds[static_cast<unsigned char>(c)] = endsName;
  kinds['"'] = kinds['\''] = quote;
  kinds['>'] = endsName;
  return kinds;
}();

// With `out`, what the squeeze holds goes on after each piece: it only ever
// appends to those bytes, so nothing is kept.
void inflate(const OPCPackage& package, const std::string& part, Squeeze& squeeze,
             const Sink* out = nullptr) {
  const auto handOn = [&] {
    if (!out || squeeze.held().empty()) return;
    (*out)(squeeze.held());
    squeeze.held().clear();
  };
  bool fits = true;
  try {
    package.dataInPieces(part, [&](std::string_view piece) {
      if (!squeeze.feed(piece)) throw XLSXWriteError::partTooLarge(part);
      handOn();
    });
    fits = squeeze.finish();
  } catch (const XLSXError&) {
    throw XLSXWriteError::unreadablePart(part);
  }
  if (!fits) throw XLSXWriteError::partTooLarge(part);
  handOn();
}

std::vector<std::uint8_t> bytes(std::string& held) {
  std::vector<std::uint8_t> out(held.begin(), held.end());
  held = {};
  return out;
}

}  // namespace

bool Squeeze::feed(std::string_view bytes) {
  if (!refused_) consume(utf8(bytes, false));
  return !refused_;
}

bool Squeeze::finish() {
  if (refused_) return false;
  consume(utf8({}, true));
  if (refused_) return false;
  // Whitespace after the last markup means nothing.
  if (state_ == State::text && runLength_ > 0) endRun(false);
  passDiverted();
  return !refused_;
}

void Squeeze::passDiverted() {
  // Cells of the piece with none waiting before them go on uncopied.
  if (diverted_.empty()) {
    if (!pending_.empty()) (*cells_)(std::exchange(pending_, {}));
    return;
  }
  diverted_.append(std::exchange(pending_, {}));
  (*cells_)(diverted_);
  diverted_.clear();
}

void Squeeze::settlePending() {
  diverted_.append(std::exchange(pending_, {}));
}

std::string_view Squeeze::utf8(std::string_view bytes, bool last) {
  const std::string_view text = transcoder_.feed(bytes, last);
  if (transcoder_.failed()) throw XLSXError::malformedXML({}, 0, "not UTF-16");
  return text;
}

void Squeeze::emit(std::string_view bytes) {
  if (diverting_) {
    // Markup comes a byte or a tag at a time: the cells go on in pieces
    // worth a call.
    settlePending();
    diverted_.append(bytes);
    if (diverted_.size() >= divertedPiece) passDiverted();
    return;
  }
  held_.append(bytes);
  refuseAboveHeld();
}

void Squeeze::emitTag(std::string_view tag) {
  if (!diverting_) return emit(tag);
  if (pending_.data() + pending_.size() != tag.data()) {
    settlePending();
    pending_ = tag.substr(0, 0);
  }
  pending_ = {pending_.data(), pending_.size() + tag.size()};
  if (diverted_.size() + pending_.size() >= divertedPiece) passDiverted();
}

void Squeeze::emitText(std::string_view bytes) {
  if (limits_.keptText == std::numeric_limits<std::size_t>::max()) return emit(bytes);
  // A reference ("&amp;") counts at most eight bytes: it stands for a
  // character however many zeros pad it, and the limit is eight times the
  // bytes a reader keeps with references resolved.
  constexpr std::size_t longestCounted = 8;
  std::size_t take = 0;
  while (cut_ == Cut::none && take < bytes.size()) {
    if (referenceOpen_) {
      if (textHeld_ >= limits_.keptText) {
        cut_ = Cut::finishing;
        break;
      }
      if (referenceLength_++ < longestCounted) ++textHeld_;
      referenceOpen_ = bytes[take++] != ';';
      continue;
    }
    const std::size_t room = limits_.keptText - textHeld_;
    if (room == 0) {
      cut_ = Cut::finishing;
      break;
    }
    const std::size_t amp = bytes.find('&', take);
    const std::size_t to = std::min(amp == std::string_view::npos ? bytes.size() : amp, take + room);
    textHeld_ += to - take;
    take = to;
    if (take == amp && textHeld_ < limits_.keptText) {
      referenceOpen_ = true;
      referenceLength_ = 0;
    }
  }
  // Past the limit, the character and the reference under way are finished.
  while (cut_ == Cut::finishing && take < bytes.size()) {
    const char c = bytes[take];
    if (referenceOpen_) {
      referenceOpen_ = c != ';';
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      cut_ = Cut::dropping;
      break;
    }
    ++take;
  }
  emit(bytes.substr(0, take));
}

void Squeeze::emitCData(std::string_view bytes, bool closed) {
  if (limits_.keptText == std::numeric_limits<std::size_t>::max()) return emit(bytes);
  // A CDATA section is text without references: cut as other text is, its
  // end ("]]>") written whole however much of it fell past the cut.
  std::size_t take = 0;
  if (cut_ == Cut::none) {
    take = std::min(bytes.size(), limits_.keptText - textHeld_);
    textHeld_ += take;
    if (take < bytes.size()) cut_ = Cut::finishing;
  }
  while (cut_ == Cut::finishing && take < bytes.size()) {
    if ((static_cast<unsigned char>(bytes[take]) & 0xC0) != 0x80) {
      cut_ = Cut::dropping;
      break;
    }
    ++take;
  }
  emit(bytes.substr(0, take));
  cdataDropped_ += bytes.size() - take;
  if (closed) {
    const std::string_view end = "]]>";
    emit(end.substr(end.size() - std::min(end.size(), cdataDropped_)));
    cdataDropped_ = 0;
  }
}

void Squeeze::emitComment(std::string_view bytes, bool closed) {
  // A comment means nothing to a reader: past as much as a text keeps (and
  // never right after a '-', which may not end one) it is dropped up to its
  // end, which is written whole.
  std::size_t take = 0;
  if (!commentCut_) {
    take = std::min(bytes.size(), limits_.textRun - std::min(limits_.textRun, commentHeld_));
    while (take < bytes.size() && ((static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80 ||
                                   (take > 0 ? bytes[take - 1] : commentLast_) == '-'))
      ++take;
    commentHeld_ += take;
    if (take < bytes.size()) commentCut_ = true;
    if (take > 0) commentLast_ = bytes[take - 1];
  }
  emit(bytes.substr(0, take));
  commentDropped_ += bytes.size() - take;
  if (closed) {
    const std::string_view end = "-->";
    if (commentCut_) emit(end.substr(end.size() - std::min(end.size(), commentDropped_)));
    commentHeld_ = commentDropped_ = 0;
    commentCut_ = false;
    commentLast_ = 0;
  }
}

bool Squeeze::endRun(bool mustKeep) {
  const std::size_t length = runLength_;
  runLength_ = 0;
  if (cut_ != Cut::none) {
    // Whitespace past the cut: dropped with the rest of the text.
    run_.clear();
    return true;
  }
  if (length <= limits_.keptRun || (mustKeep && run_.size() == length)) {
    emitText(run_);
  } else if (mustKeep && !afterStart_ && !textBefore_) {
    // Text after an element's end: a reader is handed the run's first bytes
    // only, then the text.
    emitText(std::string_view(run_).substr(0, limits_.keptRun));
  } else if (mustKeep && textHeld_ + length > limits_.keptText &&
             limits_.keptText - textHeld_ < run_.size()) {
    emitText(run_);  // the text is cut within the bytes kept of the run
  } else if (mustKeep && (!diverting_ || inFormula_)) {
    // Text too long to hold, or to pass on whole. Of the cells passed on
    // only a formula's text is kept from the part; the rest is written from
    // the workbook, so a long run there is dropped.
    refuse();
  }
  run_.clear();
  return !refused_;
}

std::size_t Squeeze::runBound() const {
  // A run after an end tag is between elements unless text came before it;
  // one after a start tag may be the element's text.
  const bool mayBeText = afterStart_ || textBefore_;
  if (!mayBeText) return limits_.keptRun + 1;
  std::size_t bound = std::max(limits_.textRun, limits_.keptRun + 1);
  // Where text is cut, a run is gathered up to the cut, so that text of
  // spaces is cut as other text is rather than refused.
  if (limits_.keptText != std::numeric_limits<std::size_t>::max()) {
    bound = std::max(bound, limits_.keptText - textHeld_ + 1);
  }
  return bound;
}

void Squeeze::consume(std::string_view data) {
  try {
    scan(data);
  } catch (...) {
    settlePending();
    throw;
  }
  settlePending();
}

void Squeeze::scan(std::string_view data) {
  std::size_t i = 0;
  const std::size_t n = data.size();
  while (i < n && !refused_) {
    switch (state_) {
      case State::text: {
        // Between the tags of cells, markup most often follows markup.
        const void* found = data[i] == '<' ? data.data() + i : std::memchr(data.data() + i, '<', n - i);
        const std::size_t end = found ? std::size_t(static_cast<const char*>(found) - data.data()) : n;
        while (i < end && !refused_) {
          if (cut_ == Cut::dropping) {
            // The rest of the text, up to the next markup, is cut.
            runLength_ = 0;
            run_.clear();
            i = end;
            break;
          }
          if (isSpace(data[i])) {
            const std::size_t to = whitespaceEnd(data, i, end);
            const std::size_t bound = runBound();
            if (run_.size() < bound) run_.append(data.substr(i, std::min(to - i, bound - run_.size())));
            runLength_ += to - i;
            i = to;
          } else {
            // Whitespace before other text is part of that text.
            if (runLength_ > 0 && !endRun(true)) return;
            const std::size_t to = wordEnd(data, i, end);
            emitText(data.substr(i, to - i));
            textBefore_ = true;
            i = to;
          }
        }
        if (found && state_ == State::text) {
          ++i;
          state_ = State::open;
        }
        break;
      }
      case State::open: {
        // Whitespace after other text is the end of that text, whatever
        // follows; before an end tag (or a comment, instruction or CDATA)
        // right after a start tag it may be the element's text; before
        // anything else it is between elements.
        const char c = data[i];
        if (runLength_ > 0 && !endRun(textBefore_ || ((c == '/' || c == '!' || c == '?') && afterStart_)))
          return;
        textHeld_ = 0;
        referenceOpen_ = false;
        cut_ = Cut::none;
        if (wholeTag(data, i)) {
          // Markup right after markup (cells hold little else) is read on
          // here, as the text state would hand it to this one.
          while (state_ == State::text && i + 1 < n && data[i] == '<') {
            state_ = State::open;
            if (!wholeTag(data, ++i)) break;
          }
          break;
        }
        emit("<");
        name_.clear();
        nameDone_ = false;
        quote_ = 0;
        previous_ = 0;
        other_ = false;
        if (c == '/') {
          endTag_ = true;
          state_ = State::tag;
          emit("/");
          ++i;
        } else if (c == '?') {
          marker_ = XMLTokens::Kind::instruction;
          markerEnd_ = XMLTokens::MarkerEnd(marker_);
          state_ = State::marker;
          emit("?");
          ++i;
        } else if (c == '!') {
          opening_ = "<!";
          state_ = State::bang;
          emit("!");
          ++i;
        } else {
          endTag_ = false;
          state_ = State::tag;
          tag_.clear();
          if (cells_ && depth_ == 1) tag_ = "<";
        }
        break;
      }
      case State::bang: {
        const char c = data[i++];
        opening_ += c;
        emit(std::string_view(&c, 1));
        const auto kind = XMLTokens::kindAt(opening_);
        if (kind && XMLTokens::endsAtMarker(*kind)) {
          // Its end is searched after its opening only.
          marker_ = *kind;
          markerEnd_ = XMLTokens::MarkerEnd(marker_);
          state_ = State::marker;
        } else if (kind) {
          other_ = true;  // a document type declaration: read as a tag
          endTag_ = false;
          nameDone_ = true;
          state_ = State::tag;
          tag_.clear();
        }
        break;
      }
      case State::marker: {
        const std::size_t start = i;
        const std::size_t end = markerEnd_.find(data, i);
        const bool closed = end != std::string_view::npos;
        i = closed ? end : n;
        if (marker_ == XMLTokens::Kind::cdata) {
          emitCData(data.substr(start, i - start), closed);
        } else if (marker_ == XMLTokens::Kind::comment) {
          emitComment(data.substr(start, i - start), closed);
        } else {
          emit(data.substr(start, i - start));
        }
        if (closed) {
          state_ = State::text;
          // CDATA is text: whitespace after it belongs to the element too.
          if (marker_ == XMLTokens::Kind::cdata) afterStart_ = true;
        }
        break;
      }
      case State::tag: {
        const std::size_t start = i;
        bool closed = false;
        char last = previous_;
        while (i < n && !closed) {
          const char c = data[i++];
          if (!nameDone_) {
            if (tagByte[static_cast<unsigned char>(c)] & endsName) {
              nameDone_ = true;
            } else if (name_.size() < longestName) {
              name_ += c;
            }
          }
          if (quote_ != 0) {
            if (c == quote_) quote_ = 0;
          } else if (c == '"' || c == '\'') {
            quote_ = c;
          } else if (c == '>') {
            closed = true;
            break;
          }
          last = c;
        }
        previous_ = last;
        const std::string_view text = data.substr(start, i - start);
        if (!tag_.empty()) tag_ += text;
        emit(text);
        if (closed) closeTag(last == '/');
        break;
      }
    }
  }
}

bool Squeeze::wholeTag(std::string_view data, std::size_t& i) {
  // Its '<' must be in this piece too, to go on with the rest in one call.
  const char c = data[i];
  if (i == 0 || c == '!' || c == '?') return false;
  const bool endTag = c == '/';
  const std::size_t from = endTag ? i + 1 : i;
  const std::size_t n = data.size();
  // The name ends at whitespace, '/' or '>', quoted or not.
  std::size_t nameEnd = from;
  std::uint8_t seen = 0;
  for (; nameEnd < n; ++nameEnd) {
    const std::uint8_t kind = tagByte[static_cast<unsigned char>(data[nameEnd])];
    if (kind & endsName) break;
    seen |= kind;
  }
  const std::size_t close = XMLTokens::tagClose(data, seen & quote ? from : nameEnd);
  if (close == std::string_view::npos) return false;
  const std::string_view whole = data.substr(i - 1, close + 2 - i);
  // Where the bytes read a piece at a time would be refused on the way, they
  // are read so, to stop where they stop.
  if (!diverting_ && (held_.size() + whole.size() > limits_.held || charged_ > limits_.held)) return false;
  // Markup repeats its names: one already held is not copied again.
  const std::string_view name = data.substr(from, std::min(nameEnd - from, longestName));
  bool same = name.size() == name_.size();
  for (std::size_t k = 0; same && k < name.size(); ++k) same = name[k] == name_[k];
  if (!same) name_.assign(name);
  nameDone_ = true;
  quote_ = 0;
  previous_ = close > from ? data[close - 1] : 0;
  other_ = false;
  endTag_ = endTag;
  if (endTag) {
    if (!tag_.empty()) tag_ += data.substr(from, close + 1 - from);
  } else if (cells_ && depth_ == 1) {
    tag_ = whole;
  } else {
    tag_.clear();
  }
  emitTag(whole);
  i = close + 1;
  closeTag(previous_ == '/');
  return true;
}

// Inline: it ends every tag, most often with little to do.
inline void Squeeze::closeTag(bool selfClosing) {
  state_ = State::text;
  textBefore_ = false;
  inFormula_ = !endTag_ && !selfClosing && !other_ && XMLFragments::localName(name_) == "f";
  if (other_) {
    other_ = false;
    return;
  }
  if (endTag_) {
    afterStart_ = false;
    if (depth_ > 0) --depth_;
    if (diverting_ && depth_ == 1) endCells();
    return;
  }
  afterStart_ = !selfClosing;
  if (depth_ == 1) startChild(selfClosing);
  tag_.clear();
  if (!selfClosing) ++depth_;
}

void Squeeze::endCells() {
  passDiverted();
  diverting_ = false;
  emit("</" + name_ + ">");
}

void Squeeze::startChild(bool selfClosing) {
  // A split holds more for each child than its bytes, and a crafted part
  // holds millions of empty ones.
  charged_ += limits_.perChild;
  refuseAboveHeld();
  if (cells_ && !selfClosing && XMLFragments::localName(name_) == "sheetData") {
    (*cells_)(tag_);
    diverting_ = true;
    passedOn_ = true;
  }
}

void Squeeze::refuseAboveHeld() {
  if (held_.size() > limits_.held || charged_ > limits_.held) refuse();
}

std::vector<std::uint8_t> read(const OPCPackage& package, const std::string& part, Limits limits) {
  Squeeze squeeze(limits);
  inflate(package, part, squeeze);
  return bytes(squeeze.held());
}

void pass(const OPCPackage& package, const std::string& part, const Sink& out, Limits limits) {
  limits.held = std::numeric_limits<std::size_t>::max();
  Squeeze squeeze(limits);
  inflate(package, part, squeeze, &out);
}

std::vector<std::uint8_t> readWorksheet(const OPCPackage& package, const std::string& part, const Sink& cells,
                                        bool& cellsPassedOn, Limits limits) {
  Squeeze squeeze(limits, &cells);
  inflate(package, part, squeeze);
  cellsPassedOn = squeeze.cellsPassedOn();
  return bytes(squeeze.held());
}

}  // namespace tavlo::HeldPart
