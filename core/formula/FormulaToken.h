#pragma once
// The tokens of one formula text (without its leading "="): the one place
// where formula text is split into numbers, texts, references, names and
// operators. The parser builds trees from them; formula rewriting uses their
// kinds and byte ranges to replace references and names in place, so every
// token knows exactly which bytes of the text it came from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/formula/Expected.h"
#include "core/model/Cell.h"
#include "core/model/CellAddress.h"
#include "platform/Decimal.h"

namespace tavlo {

// Why a formula text cannot be read. Shown to users and AI as its rendering, a
// clause in plain words that quotes the text of the cases that carry one:
// the character "@" cannot be used there; it ends too early (...). The text of
// `unsupported` is a phrase of ours naming what is not supported.
struct FormulaSyntaxError {
  enum class Kind : std::uint8_t {
    unexpectedCharacter,
    unexpectedToken,
    unsupported,
    unterminatedText,
    unexpectedEnd
  };
  Kind kind = Kind::unexpectedEnd;
  std::string text;  // empty for unterminatedText and unexpectedEnd

  static FormulaSyntaxError unexpectedCharacter(std::string text) {
    return {Kind::unexpectedCharacter, std::move(text)};
  }
  static FormulaSyntaxError unexpectedToken(std::string text) {
    return {Kind::unexpectedToken, std::move(text)};
  }
  static FormulaSyntaxError unsupported(std::string text) { return {Kind::unsupported, std::move(text)}; }
  static FormulaSyntaxError unterminatedText() { return {Kind::unterminatedText, {}}; }
  static FormulaSyntaxError unexpectedEnd() { return {Kind::unexpectedEnd, {}}; }

  std::string rendering() const;

  friend bool operator==(const FormulaSyntaxError&, const FormulaSyntaxError&) = default;
};

// One end of an A1 reference. A row or column that is absent means "every":
// a whole-column reference has no rows, a whole-row reference no columns.
struct ReferencePoint {
  std::optional<int> row;     // zero-based
  std::optional<int> column;  // zero-based
  bool rowAbsolute = false;
  bool columnAbsolute = false;

  friend bool operator==(const ReferencePoint&, const ReferencePoint&) = default;
};

// An A1 reference as written: cell, cell range, whole columns or whole rows,
// on the formula's own sheet (no sheet) or on a named one (quotes removed,
// letter case kept). Range corners stay as written; `bounds` orders them.
struct ReferenceToken {
  std::optional<std::string> sheet;
  ReferencePoint start;
  std::optional<ReferencePoint> end;

  // The rectangle covered: absent rows and columns span the whole sheet.
  CellRange bounds() const;
  // The rectangle covered by the same text copied `rows` down and `columns`
  // right: relative parts move, "$" parts stay. The caller keeps the result
  // on the sheet (a formula whose own text names it always is).
  CellRange bounds(int rows, int columns) const;

  friend bool operator==(const ReferenceToken&, const ReferenceToken&) = default;
};

struct FormulaToken {
  enum class Kind : std::uint8_t {
    number,     // payload Decimal
    text,       // payload std::string, doubled quotes collapsed
    boolean,    // payload bool
    error,      // payload CellError
    reference,  // payload ReferenceToken
    function,   // payload std::string: the name as written; the range includes "("
    name,       // payload std::string, as written
    op,         // payload std::string: + - * / ^ & = % < > <= >= <>
    openParen,
    closeParen,
    comma,
    colon,
    openBrace,
    closeBrace,
    semicolon,
  };
  using Payload = std::variant<std::monostate, Decimal, std::string, bool, CellError, ReferenceToken>;

  // Half-open UTF-8 byte range of the token in the formula text.
  struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  Kind kind = Kind::comma;
  Payload payload;
  Range range;

  const Decimal& number() const { return std::get<Decimal>(payload); }
  const std::string& string() const { return std::get<std::string>(payload); }
  bool boolean() const { return std::get<bool>(payload); }
  const CellError& error() const { return std::get<CellError>(payload); }
  const ReferenceToken& reference() const { return std::get<ReferenceToken>(payload); }

  // The tokens in text order; whitespace between tokens belongs to none. An
  // empty or blank text gives no tokens. The first failure ends the run.
  static Expected<std::vector<FormulaToken>, FormulaSyntaxError> tokenize(std::string_view text);
  // The same into a caller's buffer (cleared first), for callers that
  // tokenize many texts; returns the failure, if any.
  static std::optional<FormulaSyntaxError> tokenize(std::string_view text, std::vector<FormulaToken>& tokens);

  friend bool operator==(const FormulaToken& a, const FormulaToken& b) {
    return a.kind == b.kind && a.payload == b.payload && a.range == b.range;
  }
};

}  // namespace tavlo
