/*
 * Splits a UTF-8 formula text into tokens, each recording its byte range in the text.
 * Tokenizer::next dispatches on the first code point to punctuation and operators, quoted text,
 * quoted sheet prefixes and error literals. Anything else is tried as a reference first, then as a
 * number, then as a name. Names ending in "(" become function tokens, and names ending in "!"
 * become sheet prefixes for a following reference or error literal. The file also renders syntax
 * errors for users and resolves a ReferenceToken to a cell range, optionally shifted by an offset
 * for its relative parts.
 */
#include "core/formula/FormulaToken.h"

#include <algorithm>
#include <array>

#include "platform/Text.h"

namespace tavlo {

namespace {

// Grid size, used to validate row numbers and to close the open ends of whole-row and whole-column
// ranges.
constexpr int maxRows = 1'048'576;
constexpr int maxColumns = 16'384;

bool isDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool isASCIILetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Digits and "." may continue a name but not begin one. Non-ASCII code points count only when
// Text::isAlphabetic accepts them.
bool isNameStart(char32_t c) {
  return c == '_' || c == '\\' || isASCIILetter(c) || (c >= 0x80 && Text::isAlphabetic(c));
}
bool isNameCharacter(char32_t c) {
  return isNameStart(c) || c == '.' || isDigit(c);
}

// Error literals in the order they are tried; the first that prefixes the text wins.
constexpr std::array<std::string_view, 15> errorLiterals = {
    "#NULL!",  "#DIV/0!", "#VALUE!", "#REF!",     "#NAME?",    "#NUM!",  "#N/A",     "#GETTING_DATA",
    "#SPILL!", "#CALC!",  "#FIELD!", "#BLOCKED!", "#CONNECT!", "#BUSY!", "#UNKNOWN!"};

// Reads one formula text. Works on UTF-8 bytes: every token boundary is a
// byte offset, and ASCII (nearly every formula character) needs no decoding.
class Tokenizer {
 public:
  // Keeps only a view, so the text must outlive the tokenizer.
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // Clears the vector first, so a reused buffer holds only this text's tokens. On failure, the
  // tokens read before the error stay in the vector.
  std::optional<FormulaSyntaxError> run(std::vector<FormulaToken>& tokens) {
    tokens.clear();
    while (true) {
      skipBlanks();
      if (at_ >= text_.size()) break;
      auto token = next();
      if (!token) return std::move(token).error();
      tokens.push_back(std::move(*token));
    }
    return std::nullopt;
  }

 private:
  using Result = Expected<FormulaToken, FormulaSyntaxError>;

  std::string_view text_;
  std::size_t at_ = 0;

  // The code point at byte offset `i` and its length; U+0000 past the end.
  char32_t peek(std::size_t i, std::size_t* length = nullptr) const {
    if (i >= text_.size()) {
      if (length) *length = 0;
      return 0;
    }
    auto byte = static_cast<unsigned char>(text_[i]);
    if (byte < 0x80) {
      if (length) *length = 1;
      return byte;
    }
    std::size_t end = i;
    // Text::decodeNext advances `end` past the decoded code point, so the length is the number of
    // bytes it consumed.
    char32_t c = Text::decodeNext(text_, end);
    if (length) *length = end - i;
    return c;
  }
  // At the end of the text the length is 0, so the offset is returned unchanged.
  std::size_t advance(std::size_t i) const {
    std::size_t length = 0;
    peek(i, &length);
    return i + length;
  }

  // Skips space, tab, CR, LF and U+00A0, which is written as two bytes in UTF-8. Other Unicode
  // spaces are not skipped and fall through to next().
  void skipBlanks() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++at_;
      } else if (static_cast<unsigned char>(c) == 0xC2 && at_ + 1 < text_.size() &&
                 static_cast<unsigned char>(text_[at_ + 1]) == 0xA0) {
        at_ += 2;  // no-break space
      } else {
        break;
      }
    }
  }

  static FormulaToken make(FormulaToken::Kind kind, FormulaToken::Payload payload, std::size_t begin,
                           std::size_t end) {
    return FormulaToken{kind, std::move(payload), {begin, end}};
  }

  // Called only at a non-blank position before the end. "<" joins a following "=" or ">", so "<>"
  // is a single token of length 2, while ">" joins only "=".
  Result next() {
    using Kind = FormulaToken::Kind;
    std::size_t start = at_;
    std::size_t length = 0;
    char32_t c = peek(at_, &length);
    auto single = [&](Kind kind) {
      at_ += 1;
      return make(kind, std::monostate{}, start, at_);
    };
    auto op = [&](std::size_t size) {
      at_ += size;
      // Operator tokens carry their spelling as payload, which the parser maps back through
      // binaryOperator.
      return make(Kind::op, std::string(text_.substr(start, size)), start, at_);
    };
    switch (c) {
      case '"':
        return quotedText();
      case '#':
        return errorLiteral(start, start);
      case '\'':
        return quotedSheet();
      case '%':
      case '&':
      case '*':
      case '+':
      case '-':
      case '/':
      case '=':
      case '^':
        return op(1);
      case '(':
        return single(Kind::openParen);
      case ')':
        return single(Kind::closeParen);
      case ',':
        return single(Kind::comma);
      case ':':
        return single(Kind::colon);
      case '{':
        return single(Kind::openBrace);
      case '}':
        return single(Kind::closeBrace);
      case ';':
        return single(Kind::semicolon);
      case '<': {
        char32_t after = peek(at_ + 1);
        return op(after == '=' || after == '>' ? 2 : 1);
      }
      case '>':
        return op(peek(at_ + 1) == '=' ? 2 : 1);
      default:
        break;
    }
    // References are tried before numbers and names, so "A1" is a reference and "1:3" is a
    // whole-row range, while "A1B" fails the boundary test and is read as a name.
    if (auto reference = scanReference(at_, std::nullopt)) {
      auto [token, end] = std::move(*reference);
      at_ = end;
      return make(Kind::reference, std::move(token), start, end);
    }
    // A leading "." starts a number, as in ".5".
    if (c == '.' || isDigit(c)) return number();
    if (isNameStart(c)) return name();
    // The whole code point is quoted, not just its first byte.
    return Unexpected{FormulaSyntaxError::unexpectedCharacter(std::string(text_.substr(start, length)))};
  }

  // A doubled quote inside the text stands for one quote: "a""b" gives a"b. With no closing quote
  // the error is unterminatedText.
  Result quotedText() {
    std::size_t start = at_;
    std::string collected;
    std::size_t i = at_ + 1;
    while (true) {
      std::size_t quote = text_.find('"', i);
      if (quote == std::string_view::npos) return Unexpected{FormulaSyntaxError::unterminatedText()};
      collected.append(text_.substr(i, quote - i));
      if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
        collected += '"';
        i = quote + 2;
        continue;
      }
      at_ = quote + 1;
      return make(FormulaToken::Kind::text, std::move(collected), start, at_);
    }
  }

  // An error literal at `hash` (a "#"); the token starts at `tokenStart`,
  // which is earlier when a sheet prefix stands in front.
  Result errorLiteral(std::size_t tokenStart, std::size_t hash) {
    // Up to 16 characters, upper-cased, tested against the literals in order.
    std::size_t end = hash;
    // Looks at up to 16 code points from the "#" and upper-cases them, so "#n/a" matches "#N/A".
    for (int count = 0; count < 16 && end < text_.size(); ++count) end = advance(end);
    std::string_view window = text_.substr(hash, end - hash);
    std::string upper = Text::isASCII(window) ? asciiUpper(window) : Text::uppercased(window);
    // The first literal that matches wins. Text after the literal is not checked, so "#N/AX" gives
    // the error #N/A followed by a name X.
    for (std::string_view literal : errorLiterals) {
      if (upper.compare(0, literal.size(), literal) != 0) continue;
      // Consume as many characters as the literal has (all ASCII, one byte each
      // in the literal, but possibly longer in the text).
      std::size_t stop = hash;
      for (std::size_t k = 0; k < literal.size(); ++k) stop = advance(stop);
      at_ = stop;
      return make(FormulaToken::Kind::error, CellError::fromCode(literal), tokenStart, stop);
    }
    // An unknown "#..." is refused, quoting only the "#".
    return Unexpected{FormulaSyntaxError::unexpectedCharacter("#")};
  }

  static std::string asciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return upper;
  }

  // A doubled quote stands for one quote, so 'Bob''s'!A1 names the sheet Bob's. A closing quote
  // not followed by "!" is refused, quoting the name.
  Result quotedSheet() {
    std::size_t start = at_;
    std::string sheet;
    std::size_t i = at_ + 1;
    while (true) {
      std::size_t quote = text_.find('\'', i);
      if (quote == std::string_view::npos) return Unexpected{FormulaSyntaxError::unterminatedText()};
      sheet.append(text_.substr(i, quote - i));
      if (quote + 1 < text_.size() && text_[quote + 1] == '\'') {
        sheet += '\'';
        i = quote + 2;
        continue;
      }
      if (quote + 1 < text_.size() && text_[quote + 1] == '!') {
        return afterSheetPrefix(start, quote + 2, std::move(sheet));
      }
      return Unexpected{FormulaSyntaxError::unexpectedToken("'" + sheet + "'")};
    }
  }

  // The reference (or error literal) after "Sheet!"; `at` is just past the "!".
  Result afterSheetPrefix(std::size_t tokenStart, std::size_t at, std::string sheet) {
    // After a sheet prefix only a reference or an error literal (Sheet1!#REF!) may follow.
    // Anything else, such as Sheet1!Total, is refused, quoting the prefix.
    if (auto reference = scanReference(at, sheet)) {
      auto [token, end] = std::move(*reference);
      at_ = end;
      return make(FormulaToken::Kind::reference, std::move(token), tokenStart, end);
    }
    if (at < text_.size() && text_[at] == '#') return errorLiteral(tokenStart, at);
    // Quoted as written, quotes included, so the user finds it in the formula.
    return Unexpected{FormulaSyntaxError::unexpectedToken(std::string(text_.substr(tokenStart, at - tokenStart)))};
  }

  // Reads digits, an optional fraction, and an exponent only when digits follow it. "1.5E+3" is
  // one number, but "1e" is the number 1 followed by the name "e". Text that Decimal cannot read,
  // or reads as NaN, is refused.
  Result number() {
    std::size_t start = at_;
    std::size_t i = at_;
    while (i < text_.size() && isDigit(text_[i])) ++i;
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      while (i < text_.size() && isDigit(text_[i])) ++i;
    }
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
      if (j < text_.size() && isDigit(text_[j])) {
        while (j < text_.size() && isDigit(text_[j])) ++j;
        i = j;
      }
    }
    std::string_view literal = text_.substr(start, i - start);
    auto value = Decimal::fromString(literal);
    if (!value || value->isNaN())
      return Unexpected{FormulaSyntaxError::unexpectedCharacter(std::string(literal))};
    at_ = i;
    return make(FormulaToken::Kind::number, *value, start, i);
  }

  // Reads a run of name characters, then decides by the next code point. "[" is refused as a
  // structured reference, "(" makes a function token whose range includes the "(", and "!" makes a
  // sheet prefix. Otherwise the run is a name, except TRUE and FALSE in any case, which are
  // booleans.
  Result name() {
    using Kind = FormulaToken::Kind;
    std::size_t start = at_;
    std::size_t i = at_;
    while (i < text_.size()) {
      std::size_t length = 0;
      char32_t c = peek(i, &length);
      if (!isNameCharacter(c)) break;
      i += length;
    }
    std::string written(text_.substr(start, i - start));
    char32_t after = peek(i);
    if (after == '[') {
      return Unexpected{FormulaSyntaxError::unsupported("the structured reference " + written + "[\u2026]")};
    }
    if (after == '(') {
      at_ = i + 1;
      return make(Kind::function, std::move(written), start, at_);
    }
    if (after == '!') return afterSheetPrefix(start, i + 1, std::move(written));
    at_ = i;
    // The length test rules out most names before they are upper-cased for comparison.
    if (written.size() == 4 || written.size() == 5) {
      std::string upper = asciiUpper(written);
      if (upper == "TRUE") return make(Kind::boolean, true, start, i);
      if (upper == "FALSE") return make(Kind::boolean, false, start, i);
    }
    return make(Kind::name, std::move(written), start, i);
  }

  // --- References --------------------------------------------------------

  // A column part at `i`: optional "$" and one to three letters not followed
  // by a fourth, naming a column up to XFD.
  bool columnPart(std::size_t& i, ReferencePoint& point) const {
    std::size_t j = i;
    bool absolute = false;
    if (j < text_.size() && text_[j] == '$') {
      absolute = true;
      ++j;
    }
    std::size_t letters = j;
    while (j < text_.size() && isASCIILetter(static_cast<unsigned char>(text_[j])) && j - letters < 4) ++j;
    std::size_t count = j - letters;
    if (count == 0 || count > 3) return false;
    auto column = CellAddress::columnIndex(text_.substr(letters, count));
    if (!column) return false;
    point.column = *column;
    point.columnAbsolute = absolute;
    i = j;
    return true;
  }

  // A row part at `i`: optional "$" and one to seven digits from 1 to 1,048,576.
  bool rowPart(std::size_t& i, ReferencePoint& point) const {
    std::size_t j = i;
    bool absolute = false;
    if (j < text_.size() && text_[j] == '$') {
      absolute = true;
      ++j;
    }
    std::size_t digits = j;
    int value = 0;
    // Reads at most seven digits, so "12345678" stops at 1234567 and fails the range test. Row 0
    // is refused too. On any failure `i` is left where it was.
    while (j < text_.size() && isDigit(text_[j]) && j - digits < 7) {
      value = value * 10 + (text_[j] - '0');
      ++j;
    }
    if (j == digits || value < 1 || value > maxRows) return false;
    point.row = value - 1;
    point.rowAbsolute = absolute;
    i = j;
    return true;
  }

  // A reference must end where a name could not continue. "(" and "!" also count as continuing, so
  // "LOG10(" stays a function name and "A1!" a sheet prefix.
  bool boundary(std::size_t i) const {
    if (i >= text_.size()) return true;
    char32_t c = peek(i);
    if (c == '(' || c == '!') return false;
    return !isNameCharacter(c);
  }

  // Tries three shapes in order: a cell or cell range, whole columns (A:C), and whole rows (1:3).
  // A lone column or row, such as "A" or "3", is not a reference.
  std::optional<std::pair<ReferenceToken, std::size_t>> scanReference(
      std::size_t at, const std::optional<std::string>& sheet) const {
    // A cell, possibly the first corner of a cell range.
    {
      std::size_t i = at;
      ReferencePoint first;
      if (columnPart(i, first) && rowPart(i, first)) {
        std::size_t afterFirst = i;
        if (i < text_.size() && text_[i] == ':') {
          std::size_t j = i + 1;
          ReferencePoint second;
          // A second corner must be a complete cell. For "A1:C" this fails, so A1 is returned
          // alone and the ":" is left for the parser's dynamic range.
          if (columnPart(j, second) && rowPart(j, second) && boundary(j)) {
            return std::pair{ReferenceToken{sheet, first, second}, j};
          }
        }
        if (boundary(afterFirst)) return std::pair{ReferenceToken{sheet, first, std::nullopt}, afterFirst};
      }
    }
    // Whole columns.
    {
      std::size_t i = at;
      ReferencePoint first, second;
      if (columnPart(i, first) && i < text_.size() && text_[i] == ':') {
        ++i;
        if (columnPart(i, second) && boundary(i)) return std::pair{ReferenceToken{sheet, first, second}, i};
      }
    }
    // Whole rows.
    {
      std::size_t i = at;
      ReferencePoint first, second;
      if (rowPart(i, first) && i < text_.size() && text_[i] == ':') {
        ++i;
        if (rowPart(i, second) && boundary(i)) return std::pair{ReferenceToken{sheet, first, second}, i};
      }
    }
    return std::nullopt;
  }
};

}  // namespace

// Text that is not valid UTF-8 is repaired first. Most kinds quote the text, but unsupported uses
// it bare because it is already a phrase, such as "an array constant".
std::string FormulaSyntaxError::rendering() const {
  // The rendering reaches users, files and AI clients: never invalid UTF-8.
  const std::string valid = Text::isValidUTF8(text) ? text : Text::repairUTF8(text);
  const std::string quoted = Text::quotedLiteral(valid, Text::QuotedIn::sentence);
  switch (kind) {
    case Kind::unexpectedCharacter:
      return "the character " + quoted + " cannot be used there";
    case Kind::unexpectedToken:
      return quoted + " is not expected there";
    case Kind::unsupported:
      return valid + " is not supported";
    case Kind::unterminatedText:
      return "a quoted text or sheet name is not closed";
    case Kind::unexpectedEnd:
      break;
  }
  return "it ends too early (a value, an argument or a closing parenthesis is missing)";
}

// Missing start parts become 0, and missing end parts become the last row or column. "B:D" spans
// every row and columns 1 to 3, and a single cell has no end.
CellRange ReferenceToken::bounds() const {
  int startRow = start.row.value_or(0);
  int startColumn = start.column.value_or(0);
  if (!end) return CellRange(CellAddress(startRow, startColumn));
  int endRow = end->row.value_or(maxRows - 1);
  int endColumn = end->column.value_or(maxColumns - 1);
  return CellRange(CellAddress(startRow, startColumn), CellAddress(endRow, endColumn));
}

CellRange ReferenceToken::bounds(int rows, int columns) const {
  // A zero offset returns the bounds directly, skipping the copy.
  if (rows == 0 && columns == 0) return bounds();
  auto moved = [&](const ReferencePoint& point) {
    ReferencePoint result = point;
    // Only parts that are present and relative move: A1 shifted two rows gives A3, while $A$1
    // stays put. The shifted token drops its sheet, because bounds() does not use it.
    if (result.row && !result.rowAbsolute) *result.row += rows;
    if (result.column && !result.columnAbsolute) *result.column += columns;
    return result;
  };
  ReferenceToken shifted{std::nullopt, moved(start), end ? std::optional(moved(*end)) : std::nullopt};
  return shifted.bounds();
}

// Returns a new vector. The overload below fills a buffer the caller reuses.
Expected<std::vector<FormulaToken>, FormulaSyntaxError> FormulaToken::tokenize(std::string_view text) {
  std::vector<FormulaToken> tokens;
  if (auto failure = Tokenizer(text).run(tokens)) return Unexpected{std::move(*failure)};
  return tokens;
}

std::optional<FormulaSyntaxError> FormulaToken::tokenize(std::string_view text,
                                                         std::vector<FormulaToken>& tokens) {
  return Tokenizer(text).run(tokens);
}

}  // namespace tavlo
