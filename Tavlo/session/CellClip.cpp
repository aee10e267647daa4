/*
 * Turns a clip into JSON and back. encoded builds the text by hand, with each cell's text escaped
 * through JSONValue, so the keys always come out in one fixed order. decode parses with JSONValue,
 * checks the origin against the sheet limits through indexBelow, and refuses the whole clip at the
 * first row or cell of the wrong type.
 */
#include "Tavlo/session/CellClip.h"

#include <string>

#include "core/model/CellAddress.h"
#include "platform/JSONValue.h"

namespace tavlo {

std::string CellClip::encoded() const {
  std::string out = "{\"originRow\":" + std::to_string(originRow) +
                    ",\"originColumn\":" + std::to_string(originColumn) + ",\"rows\":[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += ',';
    out += '[';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += ',';
      out += JSONValue(rows[r][c]).encodedString();
    }
    out += ']';
  }
  out += "]}";
  return out;
}

namespace {
// Accepts an integer in [0, limit) only. A missing key, a value with no integer form, a negative
// number or limit itself all give none: with limit 26, 25 passes and 26 does not.
std::optional<int> indexBelow(const JSONValue* value, int limit) {
  if (!value) return std::nullopt;
  const auto index = value->intValue();
  if (!index || *index < 0 || *index >= limit) return std::nullopt;
  return static_cast<int>(*index);
}
}  // namespace

std::optional<CellClip> CellClip::decode(std::string_view json) {
  JSONValue value;
  try {
    value = JSONValue::decode(json);
  } catch (const JSONValue::DecodingError&) {
    return std::nullopt;
  }
  const auto row = indexBelow(value["originRow"], CellAddress::maxRows);
  const auto column = indexBelow(value["originColumn"], CellAddress::maxColumns);
  const JSONValue* rowsValue = value["rows"];
  const JSONValue::Array* rowList = rowsValue ? rowsValue->arrayValue() : nullptr;
  // All three keys are checked before anything is built. A clip whose rows are [] still decodes,
  // with an empty rows list.
  if (!row || !column || !rowList) return std::nullopt;
  CellClip clip{*row, *column, {}};
  clip.rows.reserve(rowList->size());
  for (const JSONValue& rowValue : *rowList) {
    const JSONValue::Array* texts = rowValue.arrayValue();
    if (!texts) return std::nullopt;
    auto& out = clip.rows.emplace_back();
    out.reserve(texts->size());
    for (const JSONValue& text : *texts) {
      const auto string = text.stringValue();
      if (!string) return std::nullopt;
      out.emplace_back(*string);
    }
  }
  return clip;
}

}  // namespace tavlo
