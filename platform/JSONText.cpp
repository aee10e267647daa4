/*
 * Reads JSON bytes into a tree of byte ranges, detects the file's layout, and makes each edit by
 * splicing: the edit picks a range of the original bytes and the text to put there, and returns a
 * new whole file. JSONNewValue::text renders inserted values in the detected layout, while
 * separator and lineIndent copy whitespace from neighbouring items so a new member or element
 * lines up with its siblings. Removals cut one item together with one adjoining comma. The stored
 * bytes never change; a caller parses the result again before a further edit.
 */
#include "platform/JSONText.h"

#include <algorithm>

#include "platform/JSONValue.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Only the four JSON whitespace bytes; a form feed or vertical tab ends a bare token or fails a
// parse.
constexpr bool isWhitespace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Structure-only reader that records the byte ranges of everything it reads.
// Recursive: the depth limit keeps the stack bounded.
class Parser {
 public:
  // Keeps a view only: the bytes must outlive the parser, which they do in JSONText::parse.
  explicit Parser(std::string_view bytes) : bytes_(bytes) {}

  std::optional<JSONTextValue> parseRoot() {
    // A byte-order mark is skipped only at the very start; offsets stay relative to the whole
    // bytes, so the mark lies before root.start and is kept by every splice.
    if (bytes_.substr(0, byteOrderMark.size()) == byteOrderMark) position_ = byteOrderMark.size();
    skipWhitespace();
    JSONTextValue root;
    if (!readValue(0, root)) return std::nullopt;
    skipWhitespace();
    // Anything other than whitespace after the root value fails the parse.
    if (position_ != bytes_.size()) return std::nullopt;
    return root;
  }

 private:
  bool atEnd() const noexcept { return position_ >= bytes_.size(); }
  char current() const noexcept { return bytes_[position_]; }

  void skipWhitespace() noexcept {
    while (!atEnd() && isWhitespace(current())) ++position_;
  }

  bool readValue(int depth, JSONTextValue& value) {
    // The root is read at depth 0 and each container's items one deeper, so the deepest value
    // accepted is at depth maxDepth - 1. Empty input also fails here.
    if (depth >= JSONText::maxDepth || atEnd()) return false;
    value.start = position_;
    switch (current()) {
      case '"':
        value.kind = JSONTextValue::Kind::string;
        if (!readString(value.text)) return false;
        break;
      case '[':
        value.kind = JSONTextValue::Kind::array;
        if (!readArray(depth, value)) return false;
        break;
      case '{':
        value.kind = JSONTextValue::Kind::object;
        if (!readObject(depth, value)) return false;
        break;
      // Any other first byte starts a bare token whose spelling is not checked.
      default:
        value.kind = JSONTextValue::Kind::scalar;
        if (!readToken()) return false;
        break;
    }
    value.end = position_;
    return true;
  }

  bool readArray(int depth, JSONTextValue& array) {
    ++position_;
    skipWhitespace();
    if (!atEnd() && current() == ']') {
      ++position_;
      return true;
    }
    for (;;) {
      skipWhitespace();
      // The element is added before it is read; if the read fails the whole parse fails, so a
      // half-read element is never seen.
      JSONTextValue& element = array.elements.emplace_back();
      if (!readValue(depth + 1, element)) return false;
      skipWhitespace();
      // A missing comma ends the items, and a ']' must follow. "[1,]" fails: the value after the
      // comma starts at ']', readToken reads nothing and returns false.
      if (atEnd() || current() != ',') break;
      ++position_;
    }
    if (atEnd() || current() != ']') return false;
    ++position_;
    return true;
  }

  bool readObject(int depth, JSONTextValue& object) {
    ++position_;
    skipWhitespace();
    if (!atEnd() && current() == '}') {
      ++position_;
      return true;
    }
    for (;;) {
      skipWhitespace();
      JSONTextMember& member = object.members.emplace_back();
      member.start = position_;
      // Keys must be quoted strings; member.start is the opening quote so removals and layout
      // detection can find the key.
      if (atEnd() || current() != '"' || !readString(member.key)) return false;
      member.keyEnd = position_;
      skipWhitespace();
      if (atEnd() || current() != ':') return false;
      ++position_;
      skipWhitespace();
      if (!readValue(depth + 1, member.value)) return false;
      skipWhitespace();
      if (atEnd() || current() != ',') break;
      ++position_;
    }
    if (atEnd() || current() != '}') return false;
    ++position_;
    return true;
  }

  // At the opening quote. Plain strings decode as UTF-8 (repaired); strings with
  // escapes go through the strict JSON reader, which also refuses bad escapes.
  bool readString(std::string& decoded) {
    std::size_t open = position_;
    bool hasEscapes = false;
    std::size_t scan = open + 1;
    for (;;) {
      // An unterminated string fails. A backslash also skips the next byte, so in "a\"b" the
      // escaped quote does not end the string.
      if (scan >= bytes_.size()) return false;
      char c = bytes_[scan];
      if (c == '"') break;
      if (c == '\\') {
        hasEscapes = true;
        ++scan;
      }
      ++scan;
    }
    position_ = scan + 1;
    std::string_view literal = bytes_.substr(open, position_ - open);
    if (!hasEscapes) {
      // Without escapes the content is only repaired as UTF-8; raw control bytes are not refused
      // here.
      decoded = Text::repairUTF8(literal.substr(1, literal.size() - 2));
      return true;
    }
    try {
      // The literal still has its quotes, so the strict reader takes it as a whole JSON document
      // holding one string.
      JSONValue value = JSONValue::decode(literal);
      auto text = value.stringValue();
      if (!text) return false;
      decoded = std::string(*text);
      return true;
    } catch (const JSONValue::DecodingError&) {
      return false;
    }
  }

  bool readToken() noexcept {
    std::size_t first = position_;
    while (!atEnd()) {
      char c = current();
      // A ':' or '[' does not end a token, only whitespace, a comma or a closing bracket does; an
      // empty token returns false.
      if (isWhitespace(c) || c == ',' || c == ']' || c == '}') break;
      ++position_;
    }
    return position_ > first;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

// A colon written with a trailing space means one-line items are separated by ", " instead of ",".
bool endsWithSpace(std::string_view text) noexcept {
  return !text.empty() && text.back() == ' ';
}

void appendHexEscape(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789abcdef";
  out += "\\u00";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

}  // namespace

// --- Values ---------------------------------------------------------------------------

std::optional<std::size_t> JSONTextValue::memberIndex(std::string_view key) const {
  if (kind != Kind::object) return std::nullopt;
  // Walks backwards so the last of duplicate keys is found first.
  for (std::size_t i = members.size(); i-- > 0;) {
    if (Text::canonicallyEqual(members[i].key, key)) return i;
  }
  return std::nullopt;
}

const JSONTextMember* JSONTextValue::member(std::string_view key) const {
  auto index = memberIndex(key);
  return index ? &members[*index] : nullptr;
}

JSONLayout JSONLayout::detect(std::string_view bytes, const JSONTextValue& root) {
  JSONLayout layout;
  // One CRLF anywhere makes every inserted line break CRLF.
  if (bytes.find("\r\n") != std::string_view::npos) layout.newline = "\r\n";
  if (root.kind != JSONTextValue::Kind::object || root.members.empty()) return layout;
  const JSONTextMember& first = root.members.front();
  // The bytes between the first key's closing quote and its value, e.g. " : " for "a" : 1.
  layout.colon = Text::repairUTF8(bytes.substr(first.keyEnd, first.value.start - first.keyEnd));
  std::size_t runStart = first.start;
  while (runStart > 0 && isWhitespace(bytes[runStart - 1])) --runStart;
  std::string_view run = bytes.substr(runStart, first.start - runStart);
  // The indent unit is whatever follows the last line feed before the first key: "{\n    \"a\":
  // 1}" gives four spaces. With the first key on the brace's line, or nothing after the line feed,
  // the default two spaces stay.
  if (auto lineFeed = run.rfind('\n'); lineFeed != std::string_view::npos && lineFeed + 1 < run.size()) {
    layout.indentUnit = std::string(run.substr(lineFeed + 1));
  }
  return layout;
}

JSONNewValue JSONNewValue::makeString(std::string text) {
  JSONNewValue value;
  value.kind = Kind::string;
  value.string = std::move(text);
  return value;
}

JSONNewValue JSONNewValue::makeArray(std::vector<JSONNewValue> elements) {
  JSONNewValue value;
  value.kind = Kind::array;
  value.elements = std::move(elements);
  return value;
}

JSONNewValue JSONNewValue::makeObject(std::vector<Member> members) {
  JSONNewValue value;
  value.kind = Kind::object;
  value.members = std::move(members);
  return value;
}

// Empty containers are "[]" or "{}" in either form. With indent "" and the standard layout, two
// strings a and b give "[\n  \"a\",\n  \"b\"\n]"; with no indent they give "[\"a\", \"b\"]".
std::string JSONNewValue::text(const std::optional<std::string>& indent, const JSONLayout& layout) const {
  if (kind == Kind::string) return JSONText::quoted(string);
  bool isArray = kind == Kind::array;
  std::size_t count = isArray ? elements.size() : members.size();
  std::string out(1, isArray ? '[' : '{');
  const char close = isArray ? ']' : '}';
  if (count == 0) return out + close;

  std::optional<std::string> inner;
  // Nested values get one more indent unit; without an indent they stay on one line too.
  if (indent) inner = *indent + layout.indentUnit;
  const std::string_view separator = endsWithSpace(layout.colon) ? ", " : ",";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += indent ? std::string_view(",") : separator;
    if (indent) {
      out += layout.newline;
      out += *inner;
    }
    if (isArray) {
      out += elements[i].text(inner, layout);
    } else {
      out += JSONText::quoted(members[i].first);
      out += layout.colon;
      out += members[i].second.text(inner, layout);
    }
  }
  if (indent) {
    out += layout.newline;
    out += *indent;
  }
  return out + close;
}

// --- Text -------------------------------------------------------------------------------

std::optional<JSONText> JSONText::parse(std::string bytes) {
  // The parser views the local string; moving it into JSONText keeps its contents, and the tree
  // holds offsets rather than pointers, so the ranges stay valid.
  auto root = Parser(bytes).parseRoot();
  if (!root) return std::nullopt;
  JSONLayout layout = JSONLayout::detect(bytes, *root);
  return JSONText(std::move(bytes), std::move(*root), std::move(layout));
}

std::string JSONText::quoted(std::string_view text) {
  std::string repaired;
  if (!Text::isValidUTF8(text)) {
    repaired = Text::repairUTF8(text);
    text = repaired;
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (byte < 0x20) {
      appendHexEscape(out, byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string_view JSONText::whitespace(std::size_t offset) const {
  // For "[1,\n  2]" and the offset of 2 this gives "\n  ".
  std::size_t first = offset;
  while (first > 0 && isWhitespace(bytes_[first - 1])) --first;
  return std::string_view(bytes_).substr(first, offset - first);
}

std::string_view JSONText::lineIndent(std::size_t offset) const {
  // The line holding `offset` starts after the last line feed before it, or at byte 0.
  std::size_t lineStart = 0;
  if (offset > 0) {
    auto lineFeed = std::string_view(bytes_).substr(0, offset).rfind('\n');
    if (lineFeed != std::string_view::npos) lineStart = lineFeed + 1;
  }
  std::size_t end = lineStart;
  while (end < offset && (bytes_[end] == ' ' || bytes_[end] == '\t')) ++end;
  return std::string_view(bytes_).substr(lineStart, end - lineStart);
}

JSONText::Separator JSONText::separator(std::size_t itemStart, bool onlyItem) const {
  std::string_view run = whitespace(itemStart);
  // Whitespace with a line break before the last item is copied whole, and its last line becomes
  // the indent: the new item goes on its own line in the same column.
  if (auto lineFeed = run.rfind('\n'); lineFeed != std::string_view::npos) {
    return {std::string(run), std::string(run.substr(lineFeed + 1))};
  }
  // A single item on the bracket's line has no separator to copy (the run is the space after the
  // bracket), so colon spacing decides: " " or nothing.
  if (onlyItem) return {endsWithSpace(layout_.colon) ? " " : "", std::nullopt};
  // Otherwise the spacing between the earlier comma and the last item is reused, e.g. " " in "[1,
  // 2]".
  return {std::string(run), std::nullopt};
}

// Keeps bytes before `from`, puts `insert`, then keeps bytes from `to`; needs from <= to <= size.
std::string JSONText::splicing(std::size_t from, std::size_t to, std::string_view insert) const {
  std::string out;
  out.reserve(bytes_.size() - (to - from) + insert.size());
  out.append(bytes_, 0, from);
  out.append(insert);
  out.append(bytes_, to, std::string::npos);
  return out;
}

std::string JSONText::replacing(const JSONTextValue& value, const JSONNewValue& replacement,
                                const JSONTextMember* holder) const {
  std::optional<std::string> indent;
  // The root, or a value whose key starts its own line, is rendered multi-line at the indent of
  // the line holding the value; a value whose key shares its line with earlier text is rendered on
  // one line.
  if (!holder || whitespace(holder->start).find('\n') != std::string_view::npos) {
    indent = std::string(lineIndent(value.start));
  }
  return splicing(value.start, value.end, replacement.text(indent, layout_));
}

std::string JSONText::addingMember(std::string_view key, const JSONNewValue& value,
                                   const JSONTextValue& object, const JSONTextMember* holder) const {
  // An empty object has no sibling spacing to copy, so the whole "{}" or "{ }" is replaced by a
  // one-member object.
  if (object.members.empty()) {
    return replacing(object, JSONNewValue::makeObject({{std::string(key), value}}), holder);
  }
  const JSONTextMember& last = object.members.back();
  Separator separator = this->separator(last.start, object.members.size() == 1);
  // Goes right after the last value, before any whitespace and the closing brace: {"a": 1} with
  // colon ": " becomes {"a": 1, "b": "x"}.
  std::string insert =
      "," + separator.text + quoted(key) + layout_.colon + value.text(separator.indent, layout_);
  return splicing(last.value.end, last.value.end, insert);
}

std::string JSONText::appending(const JSONNewValue& element, const JSONTextValue& array,
                                const JSONTextMember* holder) const {
  // An empty array is replaced whole, as with an empty object.
  if (array.elements.empty()) return replacing(array, JSONNewValue::makeArray({element}), holder);
  const JSONTextValue& last = array.elements.back();
  Separator separator = this->separator(last.start, array.elements.size() == 1);
  std::string insert = "," + separator.text + element.text(separator.indent, layout_);
  return splicing(last.end, last.end, insert);
}

namespace {

struct Span {
  std::size_t start;
  std::size_t end;
};

// The bytes to cut so that item `index` of `spans` disappears with its comma.
Span removalSpan(const std::vector<Span>& spans, std::size_t index, const JSONTextValue& container) {
  std::size_t count = spans.size();
  // A single item empties the container: "[ 1 ]" becomes "[]". The index must be below the number
  // of items.
  if (count == 1) return {container.start + 1, container.end - 1};
  // A first or middle item goes from its start to the next item's start, taking its comma:
  // removing 0 from "[1, 2, 3]" gives "[2, 3]".
  if (index + 1 < count) return {spans[index].start, spans[index + 1].start};
  // The last item goes from the end of the one before, taking the comma before it: removing 2 from
  // "[1, 2, 3]" gives "[1, 2]".
  return {spans[count - 2].end, spans[count - 1].end};
}

}  // namespace

std::string JSONText::removingElement(std::size_t index, const JSONTextValue& array) const {
  std::vector<Span> spans;
  spans.reserve(array.elements.size());
  for (const auto& element : array.elements) spans.push_back({element.start, element.end});
  Span cut = removalSpan(spans, index, array);
  return splicing(cut.start, cut.end, {});
}

std::string JSONText::removingMember(std::size_t index, const JSONTextValue& object) const {
  std::vector<Span> spans;
  spans.reserve(object.members.size());
  // A member's span runs from its key's opening quote to its value's end, so the key goes with it.
  for (const auto& member : object.members) spans.push_back({member.start, member.value.end});
  Span cut = removalSpan(spans, index, object);
  return splicing(cut.start, cut.end, {});
}

}  // namespace tavlo
