#pragma once
// A formula or a number format code holding a character no saved file can
// hold (Text::isUnwritable). Every save and recovery copy of the workbook would
// fail on it, so it is refused where it enters. what() is the sentence shown
// to the user and the AI.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "core/model/CellAddress.h"

namespace tavlo {

class UnwritableTextError : public std::exception {
 public:
  enum class Kind : std::uint8_t { formula, numberFormat };

  // `character` is the first unwritable one; `cell` the formula's cell.
  UnwritableTextError(Kind kind, char32_t character, std::optional<CellAddress> cell = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  char32_t character() const noexcept { return character_; }
  const std::optional<CellAddress>& cell() const noexcept { return cell_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // Throws for the first unwritable character of the text, if any.
  static void check(Kind kind, std::string_view text, std::optional<CellAddress> cell = std::nullopt);

 private:
  Kind kind_;
  char32_t character_;
  std::optional<CellAddress> cell_;
  std::string what_;
};

}  // namespace tavlo
