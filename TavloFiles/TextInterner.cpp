#include "TavloFiles/TextInterner.h"

namespace tavlo {

SharedText TextInterner::text(std::string_view text) {
  if (text.size() > maxLength) return SharedText(text);
  if (const auto found = texts_.find(text); found != texts_.end()) return found->second;
  SharedText shared(text);
  if (texts_.size() < maxEntries) texts_.emplace(shared.view(), shared);
  return shared;
}

}  // namespace tavlo
