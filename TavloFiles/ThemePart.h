#pragma once
// Reads the twelve colours of a theme part's colour scheme, which theme
// references in the styles resolve against. Nothing else of the theme is read,
// and the part is never written.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XMLScanHandler.h"

namespace tavlo {

// The scheme slots in the order of Workbook::themeColors.
inline constexpr std::array<std::string_view, 12> themeSlotNames = {
    "dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
    "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};

class ThemePart : public XMLScanHandler {
 public:
  std::map<std::string, std::string, std::less<>> found;  // colour text by slot name
  bool inScheme = false;                                  // inside "clrScheme"
  std::optional<std::string> slot;                        // the slot element that is open

  void start(std::string_view name, const XMLAttributes& attributes) override;
  void end(std::string_view name, std::string_view text) override;

  // The twelve colour texts in slot order, as written; none unless every slot
  // has one, so that a slot is never mixed with a default.
  std::optional<std::vector<std::string>> colors() const;
};

}  // namespace tavlo
