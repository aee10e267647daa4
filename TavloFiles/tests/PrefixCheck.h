#pragma once
// Whether a part reads in a namespace-aware reader: every prefix an element
// or attribute name uses is bound where it stands.

#include <optional>
#include <string>
#include <string_view>

#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo {

// Why such a reader refuses the part; none when it reads.
inline std::optional<std::string> prefixProblem(std::string_view part) {
  PrefixCheckingHandler checker;
  try {
    XMLScanner::scan(part, "part.xml", checker);
  } catch (const XLSXError& error) {
    return error.reason();
  }
  return std::nullopt;
}

}  // namespace tavlo
