/*
 * Collects the scheme's colour texts from scan events. Opening clrScheme marks the scheme, and a
 * slot element inside it becomes the open slot. An srgbClr or sysClr inside that slot records its
 * val or lastClr under the slot's name, and colors() reads them back in slot order.
 */
#include "TavloFiles/ThemePart.h"

#include <algorithm>

namespace tavlo {

void ThemePart::start(std::string_view name, const XMLAttributes& attributes) {
  if (name == "clrScheme") {
    inScheme = true;
    return;
  }
  if (inScheme && std::find(themeSlotNames.begin(), themeSlotNames.end(), name) != themeSlotNames.end()) {
    slot = std::string(name);
    return;
  }
  // Colour elements outside an open slot, and any other element inside one, are ignored.
  if (!slot) return;
  std::optional<std::string_view> value;
  if (name == "srgbClr") {
    value = attributes["val"];
  } else if (name == "sysClr") {
    value = attributes["lastClr"];
  } else {
    return;
  }
  // A later colour element in the same slot replaces the earlier text.
  if (value) {
    found.insert_or_assign(*slot, std::string(*value));
  } else if (const auto existing = found.find(*slot); existing != found.end()) {
    found.erase(existing);
  }
}

void ThemePart::end(std::string_view name, std::string_view) {
  if (slot && name == *slot) slot.reset();
  if (name == "clrScheme") inScheme = false;
}

std::optional<std::vector<std::string>> ThemePart::colors() const {
  std::vector<std::string> result;
  result.reserve(themeSlotNames.size());
  for (const std::string_view name : themeSlotNames) {
    const auto colour = found.find(name);
    // One slot without a colour makes the whole result none.
    if (colour == found.end()) return std::nullopt;
    result.push_back(colour->second);
  }
  return result;
}

}  // namespace tavlo
