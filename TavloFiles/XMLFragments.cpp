#include "TavloFiles/XMLFragments.h"

#include <algorithm>
#include <array>
#include <functional>

#include "TavloFiles/RegexClasses.h"
#include "TavloFiles/XMLTokens.h"
#include "TavloFiles/XMLTranscoder.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// --- Encodings ---------------------------------------------------------------

struct Prepared {
  std::shared_ptr<const void> owner;
  std::string_view text;
};

Prepared own(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  return {owned, std::string_view(*owned)};
}

// UTF-8 text without a byte-order mark, or none when the part's encoding
// cannot be decoded. Bytes in another encoding are never taken for UTF-8.
std::optional<Prepared> prepare(std::shared_ptr<const void> owner, std::string_view bytes,
                                bool transcoded = false) {
  using namespace std::string_view_literals;
  // Transcoded as the reader transcodes it, its declaration renamed alike.
  if (!transcoded && XMLTranscoder::transcodes(bytes)) {
    XMLTranscoder transcoder;
    Prepared text = own(std::string(transcoder.feed(bytes, true)));
    if (transcoder.failed()) return std::nullopt;
    return prepare(std::move(text.owner), text.text, true);
  }

  if (bytes.starts_with("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
  // Refused as the reader refuses it: an encoding ICU does not know, or a
  // 16- or 32-bit one named by 8-bit text, whose label is wrong.
  if (const auto span = XMLFragments::declaredEncoding(bytes);
      span && !XMLTranscoder::namesUTF8(bytes.substr(span->first, span->second - span->first)))
    return std::nullopt;
  if (!Text::isValidUTF8(bytes)) return own(Text::repairUTF8(bytes));
  return Prepared{std::move(owner), bytes};
}

// --- Scanning helpers ----------------------------------------------------------

bool endsAttributeName(std::string_view tag, std::size_t i) {
  const char c = tag[i];
  return c == '=' || c == '"' || c == '\'' || c == '>' || c == '/' || c == '<' || XMLTokens::isSpace(c);
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> XMLFragments::declaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return std::nullopt;
  const std::size_t close = text.find("?>");
  if (close == npos) return std::nullopt;
  const std::string_view declaration = text.substr(0, close);
  for (std::size_t at = declaration.find("encoding"); at != npos; at = declaration.find("encoding", at + 1)) {
    if (at == 0 || !XMLTokens::isSpace(declaration[at - 1])) continue;
    std::size_t i = XMLTokens::whitespaceEnd(declaration, at + 8, declaration.size());
    if (i >= declaration.size() || declaration[i] != '=') continue;
    i = XMLTokens::whitespaceEnd(declaration, i + 1, declaration.size());
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const std::size_t end = declaration.find(declaration[i], i + 1);
    if (end == npos) continue;
    return std::pair(i + 1, end);
  }
  return std::nullopt;
}

// After transcoding, the declaration must stop naming the old encoding.
std::string XMLFragments::sayingUTF8(std::string text) {
  if (const auto span = XMLFragments::declaredEncoding(text))
    text.replace(span->first, span->second - span->first, "UTF-8");
  return text;
}

// Walks the attributes written as: whitespace, name, optional whitespace, "=",
// optional whitespace, a value in double or single quotes. A quoted value is
// skipped whole, so text inside one (a sheet named "a state='x' b") never reads
// as an attribute of the tag.
std::optional<XMLFragments::AttributeSpan> XMLFragments::findAttribute(
    std::string_view tag, const std::function<bool(std::string_view, std::string_view)>& wanted) {
  std::size_t at = 0;
  while (at < tag.size()) {
    const char c = tag[at];
    if (c == '"' || c == '\'') {
      const std::size_t close = tag.find(c, at + 1);
      if (close == npos) break;
      at = close + 1;
      continue;
    }
    const std::size_t space = XMLTokens::isSpace(c) ? 1 : 0;
    if (space == 0) {
      ++at;
      continue;
    }
    const std::size_t nameBegin = at + space;
    std::size_t i = nameBegin;
    while (i < tag.size() && !endsAttributeName(tag, i)) ++i;
    const std::string_view name = tag.substr(nameBegin, i - nameBegin);
    at = i;
    if (name.empty()) continue;
    i = XMLTokens::whitespaceEnd(tag, i, tag.size());
    if (i >= tag.size() || tag[i] != '=') continue;
    i = XMLTokens::whitespaceEnd(tag, i + 1, tag.size());
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const std::size_t close = tag.find(tag[i], i + 1);
    if (close == npos) break;
    const AttributeSpan span{at - name.size() - space, close + 1, i + 1, close};
    if (wanted(name, tag.substr(i + 1, close - i - 1))) return span;
    at = close + 1;
  }
  return std::nullopt;
}

namespace {

std::optional<XMLFragments::AttributeSpan> findNamed(std::string_view tag, std::string_view name) {
  return XMLFragments::findAttribute(
      tag, [&](std::string_view candidate, std::string_view) { return candidate == name; });
}

// U+FFFE and U+FFFF in UTF-8: EF BF BE and EF BF BF.
bool isNonCharacterAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
         static_cast<unsigned char>(text[i + 1]) == 0xBF &&
         (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF);
}

}  // namespace

// --- Splitting -----------------------------------------------------------------

XMLFragments::Raw::Raw(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  view_ = *owned;
  owner_ = std::move(owned);
}

std::optional<XMLFragments> XMLFragments::fromData(std::vector<std::uint8_t>&& data) {
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
  const std::string_view view(reinterpret_cast<const char*>(owned->data()), owned->size());
  return split(std::move(owned), view);
}

std::optional<XMLFragments> XMLFragments::fromData(std::span<const std::uint8_t> data) {
  return fromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::optional<XMLFragments> XMLFragments::fromData(std::string_view data) {
  auto owned = std::make_shared<const std::string>(data);
  const std::string_view view(*owned);
  return split(std::move(owned), view);
}

namespace {

using XMLTokens::Kind;

// Markup that stands between top-level children and is kept there as a child
// without a name.
bool keptBetweenChildren(Kind kind) {
  return kind == Kind::comment || kind == Kind::instruction;
}

// Text, whitespace and references: what a cut passes over inside a child.
bool isCharacterData(Kind kind) {
  return kind == Kind::text || kind == Kind::space || kind == Kind::reference;
}

}  // namespace

std::optional<XMLFragments> XMLFragments::split(std::shared_ptr<const void> owner, std::string_view bytes) {
  auto prepared = prepare(std::move(owner), bytes);
  if (!prepared) return std::nullopt;
  const std::string_view text = prepared->text;
  const auto slice = [&](std::size_t from, std::size_t to) {
    return Raw(prepared->owner, text.substr(from, to - from));
  };
  XMLFragments result;
  const auto addChild = [&](std::size_t from, std::size_t to) {
    result.children.push_back(childOf(slice(from, to)));
  };
  bool haveRoot = false;
  int depth = 0;  // 0 before the root, 1 between top-level children, 2+ inside one
  std::size_t childStart = 0;
  XMLTokens::Reader reader;
  XMLTokens::Token token;
  std::size_t at = 0;
  for (;;) {
    if (depth >= 2 && reader.skipElements(text, at, depth, 1)) {
      addChild(childStart, at);
      continue;
    }
    if (!reader.next(text, at, token)) break;
    if (isCharacterData(token.kind)) continue;
    if (!token.ends) return std::nullopt;  // a construct the text leaves unterminated
    const std::size_t start = at - token.bytes.size();
    if (token.kind == Kind::endTag) {
      // A stray end tag before the root closes nothing.
      if (depth == 0) continue;
      if (--depth == 0) return result;
      if (depth == 1) addChild(childStart, at);
    } else if (token.kind == Kind::startTag || token.kind == Kind::emptyTag) {
      const bool selfClosing = token.kind == Kind::emptyTag;
      if (depth == 0) {
        haveRoot = true;
        result.declaration = slice(0, start);
        result.rootStart = std::string(token.bytes);
        result.rootName = std::string(elementName(result.rootStart));
        if (selfClosing) {
          result.rootStart.erase(result.rootStart.size() - 2, 1);
          return result;
        }
        depth = 1;
      } else if (depth == 1 && selfClosing) {
        addChild(start, at);
      } else if (!selfClosing) {
        if (depth == 1) childStart = start;
        ++depth;
      }
    } else if (depth == 1 && keptBetweenChildren(token.kind)) {
      addChild(start, at);
    }
  }
  if (!haveRoot || !reader.carried().empty()) return std::nullopt;
  return result;
}

// --- Splitting in pieces ---------------------------------------------------------

namespace {

// A child's start tag is held until its name is read; a tag longer than this
// goes on with the name it has so far.
constexpr std::size_t longestHeldTag = 1 << 16;
// A declaration longer than this is left to the whole-part split.
constexpr std::size_t longestHead = 1 << 16;

}  // namespace

void XMLFragments::Stream::feed(std::string_view bytes) {
  if (state_ == State::done || state_ == State::wholePart) return;
  if (state_ != State::head) return consume(bytes);
  head_.append(bytes);
  leaveHead(false);
}

// The part's first bytes say how it is read, as `prepare` reads them: a
// 16-bit form, or a declaration naming an encoding other than UTF-8, is left
// to the whole-part split, which transcodes.
void XMLFragments::Stream::leaveHead(bool final) {
  using namespace std::string_view_literals;
  std::string_view text = head_;
  // Decoded text has no encoding to read from its head, so nothing waits for
  // one: a text shorter than a head is split without waiting for finish,
  // which a reader counting its children as it feeds them never calls.
  if (!final && !decoded_ && text.size() < 8) return;
  if (!decoded_ && XMLTranscoder::isWide(text)) {
    state_ = State::wholePart;
    return;
  }
  if (text.starts_with("\xEF\xBB\xBF"sv)) text.remove_prefix(3);
  if (!decoded_ && text.starts_with("<?xml")) {
    if (text.find("?>") == npos) {
      if (!final && text.size() < longestHead) return;
      state_ = State::wholePart;
      return;
    }
    if (const auto span = XMLFragments::declaredEncoding(text);
        span && !XMLTranscoder::namesUTF8(text.substr(span->first, span->second - span->first))) {
      state_ = State::wholePart;
      return;
    }
  }
  state_ = State::reading;
  const std::string bytes(text);
  head_.clear();
  head_.shrink_to_fit();
  consume(bytes);
}

// The bytes of an open child go to the sink as slices of the piece, each
// reaching from where the child (or the piece) begins to where it ends (or
// the piece does): a sheet's data holds millions of tags of a few bytes.
void XMLFragments::Stream::consume(std::string_view data) {
  span_ = childOpen_ && !holding_ ? 0 : npos;
  std::size_t at = 0;
  XMLTokens::Token token;
  while (state_ == State::reading) {
    if (depth_ >= 2 && reader_.skipElements(data, at, depth_, 1)) {
      endChild(data, at);
      continue;
    }
    if (!reader_.next(data, at, token)) break;
    if (!isCharacterData(token.kind)) take(token, data, at);
  }
  if (span_ != npos && at > span_) sink_.childText(data.substr(span_, at - span_));
  if (!haveRoot_) keepProlog(data.substr(0, at));
  consumed_ += data.size();
}

void XMLFragments::Stream::take(const XMLTokens::Token& token, std::string_view data, std::size_t at) {
  unended_ = !token.ends;
  if (depth_ >= 2) {
    if (!token.ends) return;
    if (token.kind == Kind::startTag) {
      ++depth_;
    } else if (token.kind == Kind::endTag && --depth_ == 1) {
      endChild(data, at);
    }
  } else if (depth_ == 0) {
    beforeRoot(token, data, at);
  } else if (token.kind == Kind::startTag || token.kind == Kind::emptyTag) {
    childTag(token, data, at);
  } else if (token.kind == Kind::endTag) {
    if (token.ends) state_ = State::done;
  } else if (keptBetweenChildren(token.kind)) {
    if (token.begins) startChild({}, token, at);
    if (token.ends) endChild(data, at);
  }
}

void XMLFragments::Stream::beforeRoot(const XMLTokens::Token& token, std::string_view data, std::size_t at) {
  // A stray end tag before the root closes nothing.
  if (token.kind != Kind::startTag && token.kind != Kind::emptyTag) return;
  if (token.begins) rootAt_ = consumed_ + at - token.bytes.size();
  if (!token.ends) return;
  haveRoot_ = true;
  // Everything before the root's children came in this piece or is held.
  keepProlog(data.substr(0, at));
  if (!prologLost_) {
    const std::string_view prolog = prolog_;
    sink_.rootStarts(prolog.substr(0, rootAt_), prolog.substr(rootAt_));
  }
  prolog_ = {};
  if (token.kind == Kind::emptyTag) {
    state_ = State::done;
  } else {
    depth_ = 1;
  }
}

// A child's start tag that lies whole in one token is told at once; one in
// pieces is held until it ends or outgrows what is held.
void XMLFragments::Stream::childTag(const XMLTokens::Token& token, std::string_view data, std::size_t at) {
  if (token.begins && token.ends && token.bytes.size() < longestHeldTag) {
    startChild(elementName(token.bytes), token, at);
  } else if (token.begins || holding_) {
    if (token.begins) {
      holding_ = true;
      pendingTag_.clear();
    }
    const std::size_t room = longestHeldTag - pendingTag_.size();
    pendingTag_.append(token.bytes.substr(0, room));
    if (token.ends || pendingTag_.size() >= longestHeldTag) {
      holding_ = false;
      sink_.childStarts(elementName(pendingTag_));
      sink_.childText(pendingTag_);
      if (token.bytes.size() > room) sink_.childText(token.bytes.substr(room));
      childOpen_ = true;
      span_ = at;
    }
  }
  if (!token.ends) return;
  if (token.kind == Kind::emptyTag) {
    endChild(data, at);
  } else {
    depth_ = 2;
  }
}

// Told from the token on: bytes the reader holds are told now, the rest as
// slices of the piece.
void XMLFragments::Stream::startChild(std::string_view name, const XMLTokens::Token& token, std::size_t at) {
  sink_.childStarts(name);
  childOpen_ = true;
  if (token.held) {
    sink_.childText(token.bytes);
    span_ = at;
  } else {
    span_ = at - token.bytes.size();
  }
}

void XMLFragments::Stream::endChild(std::string_view data, std::size_t at) {
  if (span_ != npos && at > span_) sink_.childText(data.substr(span_, at - span_));
  sink_.childEnds();
  childOpen_ = false;
  span_ = npos;
}

void XMLFragments::Stream::keepProlog(std::string_view bytes) {
  if (prologLost_) return;
  if (prolog_.size() + bytes.size() > longestHead) {
    prologLost_ = true;
    prolog_ = {};
    return;
  }
  prolog_ += bytes;
}

bool XMLFragments::Stream::finish() {
  if (state_ == State::head) leaveHead(true);
  if (state_ == State::wholePart) return false;
  if (state_ == State::reading && (unended_ || !reader_.carried().empty())) return false;
  return haveRoot_;
}

std::string XMLFragments::text() const {
  std::size_t size = declaration.view().size() + rootStart.size() + rootName.size() + 3;
  for (const Child& child : children) size += child.raw.view().size();
  std::string out;
  out.reserve(size);
  out += declaration.view();
  out += rootStart;
  for (const Child& child : children) out += child.raw.view();
  out += "</";
  out += rootName;
  out += '>';
  return out;
}

std::vector<std::uint8_t> XMLFragments::data() const {
  std::size_t size = declaration.view().size() + rootStart.size() + rootName.size() + 3;
  for (const Child& child : children) size += child.raw.view().size();
  std::vector<std::uint8_t> out;
  out.reserve(size);
  const auto append = [&](std::string_view piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  append(declaration.view());
  append(rootStart);
  for (const Child& child : children) append(child.raw.view());
  append("</");
  append(rootName);
  append(">");
  return out;
}

std::string XMLFragments::rootPrefix() const {
  return std::string(prefixOf(rootName));
}

std::size_t XMLFragments::childCount(std::string_view element) {
  Stream::Counter count;
  Stream stream(count);
  stream.feed(element);
  stream.finish();
  return count.children;
}

std::string_view XMLFragments::prefixOf(std::string_view qualifiedName) {
  const std::size_t colon = qualifiedName.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon + 1);
}

XMLFragments::Child XMLFragments::childOf(Raw raw) {
  const auto kind = XMLTokens::kindAt(raw.view());
  const bool element = kind == Kind::startTag;  // an empty one too: kindAt tells no end
  std::string name(element ? localName(raw.view()) : std::string_view());
  return Child{std::move(name), std::move(raw)};
}

const XMLFragments::Child* XMLFragments::child(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const Child& child : children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

void XMLFragments::setChild(std::string_view name, std::optional<Raw> raw,
                            std::span<const std::string_view> order) {
  const auto existing =
      std::find_if(children.begin(), children.end(), [&](const Child& child) { return child.name == name; });
  if (existing != children.end()) {
    if (raw) {
      existing->raw = std::move(*raw);
    } else {
      children.erase(existing);
    }
    return;
  }
  if (!raw) return;
  const auto rank = [&](std::string_view childName) {
    return std::size_t(std::find(order.begin(), order.end(), childName) - order.begin());
  };
  const std::size_t k = rank(name);
  std::size_t insertAt = 0;
  for (std::size_t index = children.size(); index > 0; --index) {
    if (rank(children[index - 1].name) <= k) {
      insertAt = index;
      break;
    }
  }
  children.insert(children.begin() + std::ptrdiff_t(insertAt), Child{std::string(name), std::move(*raw)});
}

// --- Raw-element text operations -------------------------------------------------

std::size_t XMLFragments::startTagEnd(std::string_view raw) {
  const std::size_t close = XMLTokens::tagClose(raw, 0);
  return close == npos ? raw.size() : close + 1;
}

std::optional<std::string_view> XMLFragments::namespacePrefix(std::string_view startTag,
                                                              std::string_view namespaceURI) {
  static constexpr std::string_view marker = "xmlns:";
  const auto isPrefix = [](std::string_view name) {
    const char first = name.empty() ? '\0' : name[0];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
    for (std::size_t i = 1; i < name.size();) {
      if (name[i] == '.' || name[i] == '-') {
        ++i;
      } else if (const std::size_t length = RegexClasses::wordAt(name, i)) {
        i += length;
      } else {
        return false;
      }
    }
    return true;
  };
  std::optional<std::string_view> prefix;
  findAttribute(startTag, [&](std::string_view name, std::string_view value) {
    // Only a declaration in double quotes counts, as the writers put it; the
    // value is a view into the tag, just after its opening quote.
    if (!name.starts_with(marker) || !isPrefix(name.substr(marker.size())) || value != namespaceURI ||
        value.data()[-1] != '"')
      return false;
    prefix = name.substr(marker.size());
    return true;
  });
  return prefix;
}

std::string_view XMLFragments::elementName(std::string_view tag) {
  std::size_t start = 0;
  while (start < tag.size() && (tag[start] == '<' || tag[start] == '/')) ++start;
  const std::size_t end = std::min(XMLTokens::nameEnd(tag, start), tag.size());
  return tag.substr(start, end - start);
}

std::string_view XMLFragments::localName(std::string_view tag) {
  return XMLTokens::localName(elementName(tag));
}

std::optional<std::string> XMLFragments::attribute(std::string_view name, std::string_view tag) {
  const std::string_view start = tag.substr(0, startTagEnd(tag));
  const auto match = findNamed(start, name);
  if (!match) return std::nullopt;
  return decodeEntities(start.substr(match->valueBegin, match->valueEnd - match->valueBegin));
}

std::string XMLFragments::settingAttribute(std::string_view name, std::optional<std::string_view> value,
                                           std::string_view tag) {
  const std::size_t split = startTagEnd(tag);
  std::string start(tag.substr(0, split));
  std::string written;
  if (value) {
    written = " " + std::string(name) + "=\"" + escapeAttribute(*value) + "\"";
  }
  if (const auto match = findNamed(start, name)) {
    start.replace(match->begin, match->end - match->begin, written);
  } else if (value) {
    const std::size_t at = start.ends_with("/>") ? start.size() - 2 : (start.empty() ? 0 : start.size() - 1);
    start.insert(at, written);
  }
  start += tag.substr(split);
  return start;
}

std::optional<std::string> XMLFragments::appendingChildren(std::span<const std::string> newChildren,
                                                           std::optional<std::string_view> element,
                                                           std::string_view name) {
  if (!element) {
    std::string out = "<" + std::string(name) + " count=\"" + std::to_string(newChildren.size()) + "\">";
    for (const std::string& child : newChildren) out += child;
    out += "</" + std::string(name) + ">";
    return out;
  }
  auto container = fromData(*element);
  if (!container) return std::nullopt;
  for (const std::string& child : newChildren) container->children.push_back(childOf(Raw(child)));
  const auto elements = std::count_if(container->children.begin(), container->children.end(),
                                      [](const Child& child) { return child.isElement(); });
  container->rootStart = settingAttribute("count", std::to_string(elements), container->rootStart);
  container->declaration = Raw();
  return container->text();
}

// --- Escapes and decoders --------------------------------------------------------

std::string XMLFragments::escapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\t':
        out += "&#9;";
        continue;
      case '\n':
        out += "&#10;";
        continue;
      case '\r':
        out += "&#13;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (isNonCharacterAt(text, i)) {
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

namespace {

// "_" followed by "x", four hexadecimal digits and "_": text that would read
// as an escape.
bool looksLikeHexEscape(std::string_view text, std::size_t at) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    if (!RegexClasses::isHexDigit(text[k])) return false;
  }
  return true;
}

void appendHexEscape(std::string& out, unsigned code) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
  out += '_';
}

}  // namespace

std::string XMLFragments::escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '\t':
      case '\n':
        out += c;
        continue;
      case '_':
        // Written as an escape of itself, so decoding gives the text back.
        if (looksLikeHexEscape(text, i)) {
          out += "_x005F_";
          continue;
        }
        break;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      appendHexEscape(out, static_cast<unsigned char>(c));
    } else if (isNonCharacterAt(text, i)) {
      appendHexEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string XMLFragments::escapeFormulaText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\r':
        out += "&#13;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '\t':
      case '\n':
        out += c;
        continue;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (isNonCharacterAt(text, i)) {
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

std::string XMLFragments::decodeHexEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendDecodedHexEscapes(out, text);
  return out;
}

std::string_view XMLFragments::decodedHexEscapes(std::string_view text, std::string& decoded) {
  if (text.find("_x") == npos) return text;
  decoded.clear();
  appendDecodedHexEscapes(decoded, text);
  return decoded;
}

void XMLFragments::appendDecodedHexEscapes(std::string& out, std::string_view text) {
  // A text without escapes leaves the loop at once and is appended whole.
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = text.find("_x", i)) != npos) {
    if (!looksLikeHexEscape(text, i)) {
      ++i;
      continue;
    }
    unsigned code = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) code = code * 16 + unsigned(RegexClasses::hexValue(text[k]));
    out += text.substr(copied, i - copied);
    if (code >= 0xD800 && code <= 0xDFFF) {
      out += text.substr(i, 7);  // a lone surrogate is no character: kept as written
    } else {
      Text::appendUTF8(out, code);
    }
    i += 7;
    copied = i;
  }
  out += text.substr(copied);
}

namespace {

std::optional<char32_t> numericReference(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit;
    if (base == 16) {
      if (!RegexClasses::isHexDigit(c)) return std::nullopt;
      digit = RegexClasses::hexValue(c);
    } else {
      if (c < '0' || c > '9') return std::nullopt;
      digit = c - '0';
    }
    value = value * std::uint64_t(base) + std::uint64_t(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;  // must fit 32 bits
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return char32_t(value);
}

std::optional<char32_t> resolveReference(std::string_view name) {
  if (name == "amp") return U'&';
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name.starts_with("#x") || name.starts_with("#X")) return numericReference(name.substr(2), 16);
  if (name.starts_with("#")) return numericReference(name.substr(1), 10);
  return std::nullopt;
}

}  // namespace

std::string XMLFragments::decodeEntities(std::string_view text) {
  if (text.find('&') == npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, amp - i);
    const std::size_t semicolon = text.find(';', amp + 1);
    if (semicolon == npos) {
      out += text.substr(amp);  // no reference can follow: the rest stays as written
      break;
    }
    if (const auto resolved = resolveReference(text.substr(amp + 1, semicolon - amp - 1))) {
      Text::appendUTF8(out, *resolved);
    } else {
      out += text.substr(amp, semicolon + 1 - amp);
    }
    i = semicolon + 1;
  }
  return out;
}

}  // namespace tavlo
