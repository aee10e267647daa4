#pragma once
// The custom-properties part ("docProps/custom.xml") that carries the AI sheet
// marks: read into a map of string properties, written new, or updated by
// replacing its AI marks while every other property stays as written.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XMLScanHandler.h"

namespace tavlo {

// Reads the string-valued properties of a custom-properties part (value
// elements "lpwstr", "lpstr" or "bstr" in any prefix); others are not read.
class CustomPropertiesPart : public XMLScanHandler {
 public:
  std::map<std::string, std::string> values;  // property name → text
  std::optional<std::string> current;         // the property being read

  void start(std::string_view name, const XMLAttributes& attributes) override;
  void end(std::string_view name, std::string_view text) override;
  bool keepsText(std::string_view name) const override;
};

namespace CustomProperties {

// AI marks are properties named this prefix followed by the sheet id.
inline constexpr std::string_view aiPropertyPrefix = "Tavlo.AI.";
inline constexpr std::string_view formatID = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

using Properties = std::map<std::string, std::string>;

// The property elements of the marks, ordered by sheet id and numbered from
// `firstPID`, with `prefix` on "property" and `vtPrefix` on "lpwstr".
std::string propertyElements(const Properties& marks, std::int64_t firstPID, std::string_view prefix,
                             std::string_view vtPrefix);
// A complete new custom-properties part holding the marks.
std::vector<std::uint8_t> customPropertiesPart(const Properties& marks);
// The existing part with its AI marks replaced by `marks`; none when it does
// not split into fragments.
std::optional<std::vector<std::uint8_t>> mergingAIProperties(const Properties& marks,
                                                             std::span<const std::uint8_t> existing);

}  // namespace CustomProperties

}  // namespace tavlo
