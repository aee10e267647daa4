#pragma once
// What a typed, pasted or AI-written text means for a cell: a formula, a
// literal text, a boolean, a date or time, a percentage, a plain or grouped
// number (with the number format the text suggests), or clearing the cell.
// The rules are fixed and independent of the user's locale.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/Cell.h"
#include "core/model/DateSystem.h"
#include "core/model/SuggestedFormat.h"
#include "platform/Decimal.h"

namespace tavlo {

class CellInput {
 public:
  using SuggestedFormat = tavlo::SuggestedFormat;

  struct Number {
    Decimal value;
    std::optional<SuggestedFormat> format;
    friend bool operator==(const Number&, const Number&) = default;
  };

  enum class Kind : std::uint8_t { value, formula, number, clear };

  static CellInput value(CellValue value) {
    return CellInput(Storage(std::in_place_index<0>, std::move(value)));
  }
  // The formula source without its leading "=".
  static CellInput formula(std::string source) {
    return CellInput(Storage(std::in_place_index<1>, std::move(source)));
  }
  static CellInput number(Decimal value, std::optional<SuggestedFormat> format = std::nullopt) {
    return CellInput(Storage(std::in_place_index<2>, Number{value, std::move(format)}));
  }
  static CellInput clear() { return CellInput(Storage(std::in_place_index<3>)); }

  // Every text gives some input; a text no rule reads is a text value holding
  // exactly what was typed. The date system only affects typed dates.
  static CellInput parse(std::string_view text, DateSystem dateSystem);
  // Whether parse reads the text as a formula: an "=" that is a character of
  // its own (not joined to a mark that follows it) and something after it.
  // Everything that asks whether a typed text is a formula asks here.
  static bool isFormula(std::string_view text);

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  const CellValue* asValue() const noexcept { return std::get_if<0>(&storage_); }
  const std::string* asFormula() const noexcept { return std::get_if<1>(&storage_); }
  const Number* asNumber() const noexcept { return std::get_if<2>(&storage_); }
  bool isClear() const noexcept { return kind() == Kind::clear; }

  friend bool operator==(const CellInput&, const CellInput&) = default;

 private:
  struct Clear {
    friend bool operator==(Clear, Clear) = default;
  };
  using Storage = std::variant<CellValue, std::string, Number, Clear>;
  explicit CellInput(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

}  // namespace tavlo
