#pragma once
// The AI sheet marks: one custom property per AI sheet, named after the sheet
// id, whose value is a small JSON object recording who created the sheet and
// who changed it last, and when.

#include <optional>
#include <string>
#include <string_view>

#include "TavloFiles/CustomPropertiesPart.h"
#include "core/model/AIAuthorship.h"

namespace tavlo {

class Workbook;

namespace CustomProperties {

// One mark per AI sheet of the workbook ("Tavlo.AI." + sheet id → value);
// original sheets give none.
Properties aiProperties(const Workbook& workbook);
// The JSON value of one mark: compact, keys sorted, names cut to 30 (client)
// and 40 (model) characters, dates in ISO 8601 UTC without fractions.
std::string authorshipPropertyValue(const AIAuthorship& authorship);
// The record a value holds; none when the value is no AI mark.
std::optional<AIAuthorship> authorship(std::string_view propertyValue);

// "2024-03-05T13:07:09Z"; and back, accepting exactly that form, for an
// instant the clock can hold (1677 to 2262); any other reads as none.
std::string isoDate(AIAuthorship::Date date);
std::optional<AIAuthorship::Date> parseISODate(std::string_view text);

}  // namespace CustomProperties

}  // namespace tavlo
