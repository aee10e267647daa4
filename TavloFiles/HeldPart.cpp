#include "TavloFiles/HeldPart.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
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

// The bytes of a name kept to tell it: far more than any name a reader knows.
constexpr std::size_t longestName = 256;

// Where a tag's name ends, as far as `bytes` hold it.
std::size_t nameEnd(std::string_view bytes) {
  return std::min(XMLTokens::nameEnd(bytes, 0), bytes.size());
}

// The qualified name of a whole tag of `kind`, its first bytes.
[[gnu::always_inline]] inline std::string_view nameOf(std::string_view tag, XMLTokens::Kind kind) {
  tag.remove_prefix(XMLTokens::openingLength(kind));
  return tag.substr(0, std::min(nameEnd(tag), longestName));
}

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
  // Whitespace after the last markup means nothing, and neither does it
  // before a '<' the part ends with.
  if (runLength_ > 0) endRun(false);
  if (!reader_.carried().empty()) outCopy(reader_.carried());
  settle();
  if (!diverted_.empty()) passDiverted();
  return !refused_;
}

std::string_view Squeeze::utf8(std::string_view bytes, bool last) {
  const std::string_view text = transcoder_.feed(bytes, last);
  if (transcoder_.failed()) throw XLSXError::malformedXML({}, 0, "not UTF-16");
  return text;
}

void Squeeze::consume(std::string_view data) {
  try {
    std::size_t at = 0;
    Token token;
    while (!refused_) {
      if (reader_.atTokenStart() && !textUnderWay()) passTags(data, at);
      if (refused_ || !reader_.next(data, at, token)) break;
      take(token);
    }
  } catch (...) {
    settle();
    throw;
  }
  settle();
  refuseAboveHeld();
}

void Squeeze::take(const Token& token) {
  switch (token.kind) {
    case Kind::space:
      return gatherRun(token.bytes, token.ends);
    case Kind::text:
    case Kind::reference:
      return text(token.bytes, token.ends);
    case Kind::comment:
    case Kind::instruction:
    case Kind::cdata:
      return marked(token);
    default:
      return tag(token);
  }
}

// A part's data is millions of short tags and texts, nearly all of them kept
// as they are: each is taken here with the calls its tokens would make (so
// the same bytes go out in the same slices), without a token built for it.
// It stops at a token's start where the tokens must go on: at a comment,
// instruction, CDATA section or declaration, at a tag or text the piece's
// end cuts, or at a text that is not plain.
void Squeeze::passTags(std::string_view data, std::size_t& at) {
  const char* const bytes = data.data();
  const std::size_t size = data.size();
  for (std::size_t i = at; !refused_;) {
    if (i < size && bytes[i] != '<') {
      // A run the text begins with is a token of its own, looked at no
      // further than it may go to be kept in place.
      const std::size_t words =
          isSpace(bytes[i]) ? whitespaceEnd(data, i, std::min(size, i + limits_.keptRun + 1)) : i;
      if (words - i > limits_.keptRun) return;
      const std::size_t end = XMLTokens::textEnd(data, words);
      if (end == size || bytes[end] == '&' || !plainText(data.substr(i, end - i))) return;
      out(data.substr(i, words - i));
      if (words < end) {
        out(data.substr(words, end - words));
        textBefore_ = true;
      }
      at = i = end;
      if (refused_) return;
    }
    const std::optional<XMLTokens::PlainTag> tag = XMLTokens::plainTag(data, i);
    if (!tag) return;
    const std::string_view whole = data.substr(i, tag->close + 1 - i);
    at = i = tag->close + 1;
    out(whole);
    if (refused_) return;
    tagEnds(tag->kind, namesSomething(tag->kind) ? nameOf(whole, tag->kind) : std::string_view(), whole);
  }
}

bool Squeeze::plainText(std::string_view bytes) const {
  if (bytes.size() > limits_.keptText) return false;
  if (bytes.size() <= limits_.keptRun) return true;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t runEnd = whitespaceEnd(bytes, i, std::min(bytes.size(), i + limits_.keptRun + 1));
    if (runEnd - i > limits_.keptRun) return false;
    i = wordEnd(bytes, runEnd, bytes.size());
  }
  return true;
}

// Output: slices of the piece go on joined, so that the tags of a sheet's
// cells, millions of them, are copied a stretch at a time.

void Squeeze::checkOut() {
  if (!diverting_) {
    if (held_.size() + pending_.size() > limits_.held) refuse();
  } else if (diverted_.size() + pending_.size() >= divertedPiece) {
    passDiverted();
  }
}

void Squeeze::out(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pending_.data() + pending_.size() == bytes.data()) {
    pending_ = {pending_.data(), pending_.size() + bytes.size()};
  } else {
    settle();
    pending_ = bytes;
  }
  checkOut();
}

void Squeeze::outCopy(std::string_view bytes) {
  settle();
  (diverting_ ? diverted_ : held_).append(bytes);
  checkOut();
}

void Squeeze::settle() {
  if (pending_.empty()) return;
  (diverting_ ? diverted_ : held_).append(std::exchange(pending_, {}));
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

// Text: whitespace is gathered as a run, decided at its end; the rest is
// kept up to the cut.

void Squeeze::text(std::string_view bytes, bool closed) {
  std::size_t i = 0;
  while (i < bytes.size() && !refused_) {
    // Past the cut, the rest of the text, up to the next markup, goes.
    if (cut_ == Cut::dropping) {
      runLength_ = 0;
      run_.clear();
      return;
    }
    if (isSpace(bytes[i])) {
      const std::size_t to = whitespaceEnd(bytes, i, bytes.size());
      gatherRun(bytes.substr(i, to - i), to < bytes.size() || closed);
      i = to;
      continue;
    }
    // Whitespace before other text is part of that text, and a run too long
    // to hold before the root's comments too.
    if (rootRunUntold_) return refuse();
    if (runLength_ > 0 && !endRun(true)) return;
    const std::size_t to = wordsEnd(bytes, i, closed);
    const std::string_view words = bytes.substr(i, to - i);
    out(words.substr(0, textKept(words)));
    textBefore_ = true;
    i = to;
  }
}

std::size_t Squeeze::wordsEnd(std::string_view bytes, std::size_t from, bool closed) const {
  // A short run seen to its end is kept whatever comes next, as gatherRun
  // keeps it: the words and such runs go on as one slice.
  std::size_t to = wordEnd(bytes, from, bytes.size());
  while (to < bytes.size()) {
    const std::size_t runEnd = whitespaceEnd(bytes, to, bytes.size());
    if (runEnd - to > limits_.keptRun || (runEnd == bytes.size() && !closed)) break;
    to = wordEnd(bytes, runEnd, bytes.size());
  }
  return to;
}

void Squeeze::gatherRun(std::string_view bytes, bool closed) {
  if (cut_ == Cut::dropping) return;
  // A short run seen to its end is kept whatever comes next: in place, as
  // the spaces between the words of a text are.
  if (closed && runLength_ == 0 && cut_ == Cut::none && bytes.size() <= limits_.keptRun)
    return out(bytes.substr(0, textKept(bytes)));
  const std::size_t bound = runBound();
  if (run_.size() < bound) run_.append(bytes.substr(0, bound - run_.size()));
  runLength_ += bytes.size();
}

bool Squeeze::runIsText(Kind kind) const {
  if (textBefore_) return true;
  if (!afterStart_) return false;
  if (insideChild()) return true;
  return kind != Kind::startTag && kind != Kind::emptyTag;
}

void Squeeze::markupBegins(Kind kind) {
  // At the root, a comment or instruction tells nothing of a run too long to
  // hold before it: what follows them does. A child's start makes it the
  // root's whitespace, dropped; anything else the root's text, refused.
  const bool tells = kind != Kind::comment && kind != Kind::instruction;
  if (runLength_ > 0 && !endRun(runIsText(kind), !tells && depth_ == 1 && !textBefore_)) return;
  if (rootRunUntold_ && tells) {
    rootRunUntold_ = false;
    if (kind != Kind::startTag && kind != Kind::emptyTag) return refuse();
  }
  textHeld_ = 0;
  referenceOpen_ = false;
  cut_ = Cut::none;
}

bool Squeeze::endRun(bool mustKeep, bool untold) {
  const std::size_t length = runLength_;
  runLength_ = 0;
  if (cut_ != Cut::none) {
    // Whitespace past the cut: dropped with the rest of the text.
    run_.clear();
    return true;
  }
  const std::string_view run = run_;
  if (length <= limits_.keptRun || (mustKeep && run.size() == length)) {
    outCopy(run.substr(0, textKept(run)));
  } else if ((mustKeep || insideChild()) && !afterStart_ && !textBefore_) {
    // Text after an element's end, or any run after one within an element
    // under the root (it is part of that element's text): a reader is
    // handed the run's first bytes only.
    const std::string_view first = run.substr(0, limits_.keptRun);
    outCopy(first.substr(0, textKept(first)));
  } else if (mustKeep && textHeld_ + length > limits_.keptText && limits_.keptText - textHeld_ < run.size()) {
    outCopy(run.substr(0, textKept(run)));  // the text is cut within the bytes kept of the run
  } else if (mustKeep && (!diverting_ || inFormula_)) {
    // Text too long to hold, or to pass on whole. Of the cells passed on
    // only a formula's text is kept from the part; the rest is written from
    // the workbook, so a long run there is dropped.
    if (untold) {
      rootRunUntold_ = true;
    } else {
      refuse();
    }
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

std::size_t Squeeze::textKept(std::string_view bytes) {
  if (limits_.keptText == std::numeric_limits<std::size_t>::max()) return bytes.size();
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
    } else if (!XMLTokens::continuesCharacter(c)) {
      cut_ = Cut::dropping;
      break;
    }
    ++take;
  }
  return take;
}

// Comments, instructions and CDATA sections: their opening is kept, their
// body as its policy says.

void Squeeze::marked(const Token& token) {
  std::string_view body = token.bytes;
  if (token.begins) {
    markupBegins(token.kind);
    if (refused_) return;
    const std::string_view opening = body.substr(0, XMLTokens::openingLength(token.kind));
    body.remove_prefix(opening.size());
    token.held ? outCopy(opening) : out(opening);
    // The split keeps a comment or instruction between the root's children
    // as a child of its own, which costs as an element's does.
    if (depth_ == 1 && token.kind != Kind::cdata) {
      charged_ += limits_.perChild;
      refuseAboveHeld();
      if (refused_) return;
    }
  }
  if (token.kind == Kind::comment) {
    comment(body, token.ends);
  } else if (token.kind == Kind::cdata) {
    cdata(body, token.ends);
    // CDATA is text: whitespace after it belongs to the element too.
    if (token.ends) afterStart_ = true;
  } else {
    out(body);
  }
}

void Squeeze::cdata(std::string_view bytes, bool closed) {
  if (limits_.keptText == std::numeric_limits<std::size_t>::max()) return out(bytes);
  // A CDATA section is text without references: cut as other text is, its
  // end ("]]>") written whole however much of it fell past the cut.
  std::size_t take = 0;
  if (cut_ == Cut::none) {
    take = std::min(bytes.size(), limits_.keptText - textHeld_);
    textHeld_ += take;
    if (take < bytes.size()) cut_ = Cut::finishing;
  }
  while (cut_ == Cut::finishing && take < bytes.size()) {
    if (!XMLTokens::continuesCharacter(bytes[take])) {
      cut_ = Cut::dropping;
      break;
    }
    ++take;
  }
  out(bytes.substr(0, take));
  cdataDropped_ += bytes.size() - take;
  if (closed) {
    const std::string_view end = "]]>";
    outCopy(end.substr(end.size() - std::min(end.size(), cdataDropped_)));
    cdataDropped_ = 0;
  }
}

void Squeeze::comment(std::string_view bytes, bool closed) {
  // A comment means nothing to a reader: past as much as a text keeps (and
  // never right after a '-', which may not end one) it is dropped up to its
  // end, which is written whole.
  std::size_t take = 0;
  if (!commentCut_) {
    take = std::min(bytes.size(), limits_.textRun - std::min(limits_.textRun, commentHeld_));
    while (take < bytes.size() &&
           (XMLTokens::continuesCharacter(bytes[take]) || (take > 0 ? bytes[take - 1] : commentLast_) == '-'))
      ++take;
    commentHeld_ += take;
    if (take < bytes.size()) commentCut_ = true;
    if (take > 0) commentLast_ = bytes[take - 1];
  }
  out(bytes.substr(0, take));
  commentDropped_ += bytes.size() - take;
  if (closed) {
    const std::string_view end = "-->";
    if (commentCut_) outCopy(end.substr(end.size() - std::min(end.size(), commentDropped_)));
    commentHeld_ = commentDropped_ = 0;
    commentCut_ = false;
    commentLast_ = 0;
  }
}

// Tags: kept whole; their names tell the depth, the formulas and the cells.

void Squeeze::tag(const Token& token) {
  const bool start = token.kind == Kind::startTag || token.kind == Kind::emptyTag;
  std::string_view bytes = token.bytes;
  if (token.begins) {
    if (textUnderWay()) markupBegins(token.kind);
    if (refused_) return;
    if (token.ends) {
      // A whole tag, as a sheet's cells hold millions: read in place, its
      // name looked at only where it tells something.
      token.held ? outCopy(bytes) : out(bytes);
      if (refused_) return;
      tagEnds(token.kind, namesSomething(token.kind) ? nameOf(bytes, token.kind) : std::string_view(), bytes);
      return;
    }
    nameDone_ = token.kind == Kind::declaration;
    name_.clear();
    tag_.clear();
    bytes.remove_prefix(XMLTokens::openingLength(token.kind));
  }
  if (!nameDone_) {
    const std::size_t end = nameEnd(bytes);
    nameDone_ = end < bytes.size();
    name_.append(bytes.substr(0, std::min(end, longestName - std::min(longestName, name_.size()))));
  }
  const bool keepsTag = start && cells_ && depth_ == 1;
  if (keepsTag) tag_.append(token.bytes);
  token.held ? outCopy(token.bytes) : out(token.bytes);
  if (token.ends && !refused_) tagEnds(token.kind, name_, tag_);
}

bool Squeeze::namesSomething(Kind kind) const {
  switch (kind) {
    case Kind::startTag:
      return true;  // a formula's, or a top-level child's
    case Kind::endTag:
      return diverting_ && depth_ == 2;  // the end of the cells
    default:
      return false;
  }
}

[[gnu::always_inline]] inline void Squeeze::tagEnds(Kind kind, std::string_view name,
                                                    std::string_view whole) {
  textBefore_ = false;
  inFormula_ = false;
  // A declaration leaves the element under way as it was.
  if (kind == Kind::declaration) return;
  if (kind == Kind::endTag) {
    afterStart_ = false;
    if (depth_ > 0) --depth_;
    if (diverting_ && depth_ == 1) endCells(name);
    return;
  }
  const bool selfClosing = kind == Kind::emptyTag;
  // Only a name that ends in 'f' may be a formula's.
  inFormula_ = !selfClosing && !name.empty() && name.back() == 'f' && XMLFragments::localName(name) == "f";
  afterStart_ = !selfClosing;
  if (depth_ == 1) startChild(selfClosing, name, whole);
  if (!selfClosing) ++depth_;
}

void Squeeze::endCells(std::string_view name) {
  passDiverted();
  diverting_ = false;
  outCopy("</");
  outCopy(name);
  outCopy(">");
}

void Squeeze::startChild(bool selfClosing, std::string_view name, std::string_view whole) {
  // A split holds more for each child than its bytes, and a crafted part
  // holds millions of empty ones.
  charged_ += limits_.perChild;
  refuseAboveHeld();
  if (cells_ && !selfClosing && XMLFragments::localName(name) == "sheetData") {
    settle();
    (*cells_)(whole);
    diverting_ = true;
    passedOn_ = true;
  }
}

void Squeeze::refuseAboveHeld() {
  if ((diverting_ ? held_.size() : held_.size() + pending_.size()) > limits_.held || charged_ > limits_.held)
    refuse();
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
