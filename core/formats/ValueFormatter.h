#pragma once
// Shows a cell value through a number-format code: what the grid draws, what
// TEXT returns, what CSV export and the AI tools report as displayed text.
// Parsed codes come from the shared FormatCodeCache; rendering works on the
// cached tokens and allocates nothing per token. Formatting never fails:
// values that cannot be shown as dates show "########".

#include <optional>
#include <string>
#include <string_view>

#include "core/formats/FormatCode.h"
#include "core/model/Cell.h"
#include "core/model/DateSystem.h"
#include "platform/Decimal.h"

namespace tavlo {

struct FormattedValue {
  std::string text;
  std::optional<FormatColor> color;  // the chosen section's colour

  friend bool operator==(const FormattedValue&, const FormattedValue&) = default;
};

namespace ValueFormatter {

// Booleans show "TRUE"/"FALSE", errors their code, empty cells "", texts
// through the text section (if any), numbers through the section chosen for them.
FormattedValue format(const CellValue& value, std::string_view code, DateSystem dateSystem);
FormattedValue format(const CellValue& value, const FormatCode& code, DateSystem dateSystem);
// A number alone, without building a cell value.
FormattedValue formatNumber(const Decimal& value, const FormatCode& code, DateSystem dateSystem);

// The General text of a number: plain digits from 1e-9 up to 1e15, else
// scientific ("1E+15", "-2.5E-10"). Formulas pass 15 significant digits.
std::string general(const Decimal& value, int significantDigits);
void appendGeneral(std::string& out, const Decimal& value, int significantDigits);

// True when the first section of the code shows dates.
bool isDateFormat(std::string_view code);
// The "%" count of the first section (0 unless it is a number section).
int percentCount(std::string_view code);

// The steps, for callers that already hold a section.
void renderNumber(std::string& out, const Decimal& value, const FormatSection& section, bool showsMinus);
void renderDate(std::string& out, const Decimal& value, const FormatSection& section, DateSystem dateSystem);
void renderText(std::string& out, std::string_view text, const FormatSection& section);

}  // namespace ValueFormatter
}  // namespace tavlo

template <>
struct std::hash<tavlo::FormattedValue> {
  std::size_t operator()(const tavlo::FormattedValue& value) const noexcept {
    std::size_t seed = std::hash<std::string>{}(value.text);
    tavlo::hashCombine(seed, value.color.has_value());
    if (value.color) tavlo::hashCombine(seed, std::hash<tavlo::FormatColor>{}(*value.color));
    return seed;
  }
};
