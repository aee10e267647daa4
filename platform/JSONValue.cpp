/*
 * Implements JSONValue, an immutable value whose strings, arrays and objects live behind shared
 * pointers to const data, so copies share storage. Parser is a strict reader that reports the byte
 * offset of each error and takes options for a byte-order mark and lone surrogates; Writer gives
 * compact or two-space-indented text with object keys in map order. Object keys are kept in NFC
 * through insertMember, so lookup, equality and hashing can compare key bytes directly, while
 * string values compare and hash through Text's canonical functions. Numbers are doubles; integral
 * ones below 2^53 are written without a fraction or exponent.
 */
#include "platform/JSONValue.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Hash.h"
#include "platform/NumberText.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// 2^53: above it not every integer has a double, so a whole-number double may stand for several
// integers.
constexpr double twoTo53 = 9007199254740992.0;

// Integral (rounding half away from zero gives the same double) and below 2^53.
bool isSafeInteger(double value) {
  // 3.0 and -5.0 pass; 2.5, 2^53 and NaN do not.
  return std::isfinite(value) && std::round(value) == value && std::fabs(value) < twoTo53;
}

std::string canonicalKey(std::string key) {
  // An already normalized key is returned without building a new string.
  if (Text::isNFC(key)) return key;
  return Text::nfc(key);
}

// --- Writing --------------------------------------------------------------------

class Writer {
 public:
  explicit Writer(JSONValue::Layout layout) : indented_(layout == JSONValue::Layout::indented) {}

  // Scalars keep the depth; a container is written one deeper, so the root container is at depth
  // 1.
  void write(const JSONValue& value, int depth) {
    switch (value.kind()) {
      case JSONValue::Kind::null:
        out_ += "null";
        return;
      case JSONValue::Kind::boolean:
        out_ += *value.boolValue() ? "true" : "false";
        return;
      case JSONValue::Kind::number:
        writeNumber(*value.doubleValue());
        return;
      case JSONValue::Kind::string:
        writeString(*value.stringValue());
        return;
      case JSONValue::Kind::array:
        writeArray(*value.arrayValue(), depth + 1);
        return;
      case JSONValue::Kind::object:
        writeObject(*value.objectValue(), depth + 1);
        return;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void checkDepth(int depth) {
    // With the root container at depth 1, at most maxDepth nested containers are written.
    if (depth > JSONValue::maxDepth) throw JSONValue::EncodingError("JSON value nests too deeply");
  }

  void newline(int depth) {
    if (!indented_) return;
    out_ += '\n';
    // Two spaces per level; compact output gets no line breaks at all.
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void writeNumber(double value) {
    if (!std::isfinite(value)) throw JSONValue::EncodingError("JSON cannot hold NaN or an infinite number");
    // Whole values use integer digits, so 1e15 is "1000000000000000" and -0.0 casts to 0 and is
    // written "0"; everything else goes to NumberText::shortest.
    if (isSafeInteger(value)) {
      // An int64 below 2^53 has at most 16 digits plus a sign, so 24 bytes are enough.
      char buffer[24];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
      out_.append(buffer, result.ptr);
    } else {
      out_ += NumberText::shortest(value);
    }
  }

  // ED A0..BF 80..BF: a surrogate in three bytes, as a kept lone one is held.
  static bool isEncodedSurrogate(std::string_view text, std::size_t i) {
    // Needs all three bytes within the text before reading them.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    return i + 2 < text.size() && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
           (byte(2) & 0xC0) == 0x80;
  }

  void writeString(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t i = 0;
    while (i < text.size()) {
      // Copy the longest run that needs no escape in one go.
      std::size_t start = i;
      while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++i;
      }
      out_.append(text.data() + start, i - start);
      if (i == text.size()) break;
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        // Ill-formed bytes become U+FFFD, so the output is always valid UTF-8.
        std::size_t length = Text::sequenceLength(text, i);
        if (length == 0 && isEncodedSurrogate(text, i)) {
          // A lone surrogate kept from a \u escape goes back as one.
          const unsigned code = 0xD000 + ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) +
                                (static_cast<unsigned char>(text[i + 2]) & 0x3F);
          out_ += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out_ += hex[(code >> shift) & 0xF];
          i += 3;
        } else if (length == 0) {
          // Only one byte is consumed, so the next byte is judged afresh; each bad byte becomes
          // one U+FFFD.
          out_ += "\xEF\xBF\xBD";
          ++i;
        } else {
          out_.append(text.data() + i, length);
          i += length;
        }
        continue;
      }
      ++i;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_ += "\\u00";
          out_ += hex[c >> 4];
          out_ += hex[c & 0xF];
      }
    }
    out_ += '"';
  }

  void writeArray(const JSONValue::Array& elements, int depth) {
    checkDepth(depth);
    out_ += '[';
    bool first = true;
    for (const JSONValue& element : elements) {
      // Commas come before the line break, giving "[\n  1,\n  2\n]"; the closing bracket is
      // indented one level less than the items.
      if (!first) out_ += ',';
      first = false;
      newline(depth);
      write(element, depth);
    }
    if (!elements.empty()) newline(depth - 1);
    out_ += ']';
  }

  void writeObject(const JSONValue::Object& members, int depth) {
    checkDepth(depth);
    out_ += '{';
    bool first = true;
    // The map is ordered by key bytes: that is the sorted order written.
    for (const auto& [key, value] : members) {
      if (!first) out_ += ',';
      first = false;
      newline(depth);
      writeString(key);
      // Compact output has no space after the colon.
      out_ += indented_ ? ": " : ":";
      write(value, depth);
    }
    if (!members.empty()) newline(depth - 1);
    out_ += '}';
  }

  bool indented_;
  std::string out_;
};

// --- Parsing --------------------------------------------------------------------

class Parser {
 public:
  Parser(std::string_view text, JSONValue::DecodeOptions options) : text_(text), options_(options) {}

  JSONValue parseDocument(bool skipByteOrderMark) {
    // Without the option a leading byte-order mark fails as an unexpected character.
    if (skipByteOrderMark && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    skipWhitespace();
    JSONValue value = parseValue(0);
    skipWhitespace();
    // Trailing text fails and the error offset points at its first byte.
    if (pos_ != text_.size()) fail("unexpected text after the JSON value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& message) const {
    // The offset is both in the message and carried by the error.
    throw JSONValue::DecodingError(message + " at byte " + std::to_string(pos_), pos_);
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skipWhitespace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  void expectWord(std::string_view word) {
    // "nul" at the end fails here; "nullx" passes this check and fails later on the trailing "x".
    if (text_.substr(pos_, word.size()) != word) fail("invalid literal");
    pos_ += word.size();
  }

  JSONValue parseValue(int depth) {
    if (atEnd()) fail("unexpected end of JSON text");
    switch (peek()) {
      case 'n':
        expectWord("null");
        return JSONValue();
      case 't':
        expectWord("true");
        return JSONValue(true);
      case 'f':
        expectWord("false");
        return JSONValue(false);
      case '"':
        return JSONValue(parseString());
      case '[':
        // The root array or object is parsed at depth 1, as in the writer.
        return parseArray(depth + 1);
      case '{':
        return parseObject(depth + 1);
      default:
        // A number must start with '-' or a digit, so "+1" and ".5" fail.
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return JSONValue(parseNumber());
        fail("unexpected character");
    }
  }

  bool isDigit() const { return !atEnd() && peek() >= '0' && peek() <= '9'; }

  double parseNumber() {
    std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (!isDigit()) fail("invalid number");
    // A leading zero stands alone: in "01" the 0 is read and the 1 then fails as trailing text.
    if (peek() == '0') {
      ++pos_;
    } else {
      while (isDigit()) ++pos_;
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      if (!isDigit()) fail("invalid number");
      while (isDigit()) ++pos_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!isDigit()) fail("invalid number");
      while (isDigit()) ++pos_;
    }
    // The grammar is checked first; the exact span then goes to the converter.
    auto value = NumberText::parseDouble(text_.substr(start, pos_ - start));
    if (!value) fail("invalid number");
    if (!std::isfinite(*value)) {
      // An overflow such as 1e400 is refused, with the error offset moved back to the number's
      // first byte.
      pos_ = start;
      fail("number does not fit a double");
    }
    return *value;
  }

  unsigned parseHex4() {
    if (pos_ + 4 > text_.size()) fail("invalid \\u escape");
    unsigned code = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        // Steps back so the error offset names the bad digit.
        --pos_;
        fail("invalid \\u escape");
      }
    }
    return code;
  }

  char32_t loneSurrogate(unsigned code) {
    // Keeping wins over replacing; with neither option a lone surrogate is an error.
    if (options_.keepLoneSurrogates) return code;
    if (!options_.replaceLoneSurrogates) fail("unpaired surrogate in \\u escape");
    return 0xFFFD;
  }

  char32_t parseEscapedCodePoint() {
    unsigned code = parseHex4();
    if (code >= 0xDC00 && code <= 0xDFFF) return loneSurrogate(code);
    // A code outside D800 to DFFF is an ordinary character.
    if (code < 0xD800 || code > 0xDBFF) return code;
    if (text_.substr(pos_, 2) != "\\u") return loneSurrogate(code);
    const std::size_t next = pos_;
    pos_ += 2;
    unsigned low = parseHex4();
    if (low < 0xDC00 || low > 0xDFFF) {
      // The escape after a lone high surrogate is a character of its own.
      pos_ = next;
      return loneSurrogate(code);
    }
    return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }

  // A kept lone surrogate goes in as its three bytes; appendUTF8 would make it U+FFFD.
  static void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0xD800 || c > 0xDFFF) return Text::appendUTF8(out, c);
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }

  std::string parseString() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      std::size_t start = pos_;
      while (!atEnd()) {
        unsigned char c = static_cast<unsigned char>(peek());
        // Plain ASCII runs are copied in one append; everything else is handled one character at a
        // time below.
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++pos_;
      }
      out.append(text_.data() + start, pos_ - start);
      if (atEnd()) fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      // Raw control bytes are refused; they must be escaped.
      if (c < 0x20) fail("control character in string");
      if (c >= 0x80) {
        std::size_t length = Text::sequenceLength(text_, pos_);
        // Ill-formed UTF-8 fails instead of being repaired; string values, unlike keys, are stored
        // without normalizing.
        if (length == 0) fail("invalid UTF-8");
        out.append(text_.data() + pos_, length);
        pos_ += length;
        continue;
      }
      ++pos_;  // backslash
      if (atEnd()) fail("unterminated string");
      char escape = text_[pos_++];
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          appendCodePoint(out, parseEscapedCodePoint());
          break;
        default:
          --pos_;
          fail("invalid escape in string");
      }
    }
  }

  void checkDepth(int depth) {
    // The root container is at depth 1, so at most maxDepth nested containers are read.
    if (depth > JSONValue::maxDepth) fail("JSON text nests deeper than 512 levels");
  }

  JSONValue parseArray(int depth) {
    checkDepth(depth);
    ++pos_;
    JSONValue::Array elements;
    skipWhitespace();
    if (!atEnd() && peek() == ']') {
      ++pos_;
      return JSONValue(std::move(elements));
    }
    for (;;) {
      skipWhitespace();
      // After a comma a value must follow: "[1,]" fails with an unexpected character at ']'.
      elements.push_back(parseValue(depth));
      skipWhitespace();
      if (atEnd()) fail("unterminated array");
      if (peek() == ',') {
        ++pos_;
      } else if (peek() == ']') {
        ++pos_;
        return JSONValue(std::move(elements));
      } else {
        fail("expected ',' or ']' in array");
      }
    }
  }

  JSONValue parseObject(int depth) {
    checkDepth(depth);
    ++pos_;
    JSONValue::Object members;
    skipWhitespace();
    if (!atEnd() && peek() == '}') {
      ++pos_;
      return JSONValue(std::move(members));
    }
    for (;;) {
      skipWhitespace();
      // Keys must be strings; the first key may be preceded by whitespace only.
      if (atEnd() || peek() != '"') fail("expected a string key in object");
      std::string key = parseString();
      skipWhitespace();
      if (atEnd() || peek() != ':') fail("expected ':' in object");
      ++pos_;
      skipWhitespace();
      // A repeated key keeps its last value, as when building from pairs.
      insertMember(members, std::move(key), parseValue(depth));
      skipWhitespace();
      if (atEnd()) fail("unterminated object");
      if (peek() == ',') {
        ++pos_;
      } else if (peek() == '}') {
        ++pos_;
        return JSONValue(std::move(members));
      } else {
        fail("expected ',' or '}' in object");
      }
    }
  }

  std::string_view text_;
  const JSONValue::DecodeOptions options_;
  std::size_t pos_ = 0;
};

}  // namespace

void insertMember(JSONValue::Object& object, std::string key, JSONValue value) {
  // insert_or_assign makes a later duplicate replace the earlier value, including keys that differ
  // only in normalization, such as a composed and a decomposed "é".
  object.insert_or_assign(canonicalKey(std::move(key)), std::move(value));
}

JSONValue::JSONValue(Array elements) : storage_(std::make_shared<const Array>(std::move(elements))) {}

JSONValue::JSONValue(Object members) {
  bool canonical = true;
  for (const auto& member : members) {
    // A map whose keys are all already in NFC is kept as it is.
    if (!Text::isNFC(member.first)) {
      canonical = false;
      break;
    }
  }
  if (!canonical) {
    Object keyed;
    // Map keys are const, so each key is copied while its value is moved. Keys whose NFC forms
    // collide keep the value that comes later in the original map's byte order.
    for (auto& [key, value] : members) insertMember(keyed, key, std::move(value));
    members = std::move(keyed);
  }
  storage_ = std::make_shared<const Object>(std::move(members));
}

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) {
  return JSONValue(Array(elements));
}

JSONValue JSONValue::object(std::initializer_list<Member> members) {
  Object map;
  for (const Member& member : members) insertMember(map, member.first, member.second);
  return JSONValue(std::move(map));
}

JSONValue JSONValue::object(std::vector<Member> members) {
  Object map;
  for (Member& member : members) insertMember(map, std::move(member.first), std::move(member.second));
  return JSONValue(std::move(map));
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
  const Object* members = objectValue();
  if (!members) return nullptr;
  auto found = members->find(key);
  // An ASCII key is its own NFC form, so a miss is final; otherwise the lookup is retried with the
  // normalized key.
  if (found == members->end() && !Text::isASCII(key)) found = members->find(Text::nfc(key));
  return found == members->end() ? nullptr : &found->second;
}

std::optional<std::string_view> JSONValue::stringValue() const noexcept {
  // The view points into the shared string and stays valid while some JSONValue holds it.
  if (auto* text = std::get_if<std::shared_ptr<const std::string>>(&storage_))
    return std::string_view(**text);
  return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const noexcept {
  if (auto* number = std::get_if<double>(&storage_)) return *number;
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const noexcept {
  auto number = doubleValue();
  // 3.0 gives 3; 2.5 and 1e300 give nothing.
  if (!number || !isSafeInteger(*number)) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

std::optional<bool> JSONValue::boolValue() const noexcept {
  if (auto* flag = std::get_if<bool>(&storage_)) return *flag;
  return std::nullopt;
}

const JSONValue::Array* JSONValue::arrayValue() const noexcept {
  if (auto* node = std::get_if<std::shared_ptr<const Array>>(&storage_)) return node->get();
  return nullptr;
}

const JSONValue::Object* JSONValue::objectValue() const noexcept {
  if (auto* node = std::get_if<std::shared_ptr<const Object>>(&storage_)) return node->get();
  return nullptr;
}

std::string JSONValue::encodedData(Layout layout) const {
  Writer writer(layout);
  writer.write(*this, 0);
  return writer.take();
}

std::string JSONValue::encodedString() const noexcept {
  try {
    // The writer repairs ill-formed UTF-8, so its output is always valid text.
    return encodedData();
  } catch (...) {
    // Whatever the writer throws (NaN, an infinite number, too deep nesting) yields "null".
    return "null";
  }
}

JSONValue JSONValue::decode(std::string_view bytes) {
  // Default options, with no byte-order mark skipped.
  return Parser(bytes, {}).parseDocument(false);
}

JSONValue JSONValue::decode(std::string_view bytes, DecodeOptions options) {
  return Parser(bytes, options).parseDocument(options.skipByteOrderMark);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JSONValue::Kind::null:
      return true;
    case JSONValue::Kind::boolean:
      return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::number:
      // Doubles compare numerically, so -0 equals 0; hashValue maps -0 to 0 to match.
      return *a.doubleValue() == *b.doubleValue();
    case JSONValue::Kind::string:
      // Strings are equal when canonically equal, not only when their bytes match.
      return Text::canonicallyEqual(*a.stringValue(), *b.stringValue());
    case JSONValue::Kind::array: {
      const auto* left = a.arrayValue();
      const auto* right = b.arrayValue();
      // Shared storage is equal at once; otherwise the vectors compare element by element with
      // this operator.
      return left == right || *left == *right;
    }
    case JSONValue::Kind::object: {
      const auto* left = a.objectValue();
      const auto* right = b.objectValue();
      if (left == right) return true;
      if (left->size() != right->size()) return false;
      // Keys are canonical, so equal key sets line up member by member.
      for (auto l = left->begin(), r = right->begin(); l != left->end(); ++l, ++r) {
        // Both maps are sorted by the same canonical key bytes, so equal objects match pair by
        // pair in order.
        if (l->first != r->first || !(l->second == r->second)) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {
std::size_t mix(std::size_t seed, std::uint64_t value) {
  hashCombine(seed, value);
  return seed;
}
}  // namespace

std::size_t JSONValue::hashValue() const {
  // The kind is mixed in first so values of different kinds hash apart.
  std::size_t seed = mix(0, static_cast<std::size_t>(kind()));
  switch (kind()) {
    case Kind::null:
      return seed;
    case Kind::boolean:
      return mix(seed, *boolValue() ? 1 : 0);
    case Kind::number: {
      double number = *doubleValue();
      // -0 is turned into 0 because the two compare equal.
      if (number == 0) number = 0;  // -0 hashes as 0
      return mix(seed, std::hash<double>{}(number));
    }
    case Kind::string:
      return mix(seed, Text::canonicalHash(*stringValue()));
    case Kind::array: {
      const Array& elements = *arrayValue();
      // The size and the order of elements both count.
      seed = mix(seed, elements.size());
      for (const JSONValue& element : elements) seed = mix(seed, element.hashValue());
      return seed;
    }
    case Kind::object: {
      std::size_t members = 0;
      for (const auto& [key, value] : *objectValue()) {
        // Each member hashes its key then its value, so moving a value to another key changes the
        // result; the members are joined with XOR.
        members ^= mix(mix(0, Text::canonicalHash(key)), value.hashValue());
      }
      return mix(seed, members);
    }
  }
  return seed;
}

}  // namespace tavlo
