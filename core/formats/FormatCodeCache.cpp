/*
 * Parses a format code once and shares the result, looking up first and then re-checking under the
 * lock after parsing outside it.
 */
#include "core/formats/FormatCodeCache.h"

namespace tavlo {

FormatCodeCache& FormatCodeCache::shared() {
  // Deliberately leaked: formatting may still run while static objects are destroyed.
  static FormatCodeCache* const instance = new FormatCodeCache();  // NOLINT
  return *instance;
}

std::shared_ptr<const FormatCode> FormatCodeCache::sections(std::string_view code) {
  {
    std::lock_guard lock(mutex_);
    // The transparent hash and std::equal_to<> let a string_view probe the map without building a
    // std::string.
    if (auto it = storage_.find(code); it != storage_.end()) return it->second;
  }
  auto parsed = std::make_shared<const FormatCode>(code);
  std::lock_guard lock(mutex_);
  // Another thread may have stored this code during parsing; its entry wins and this parse is
  // dropped.
  if (auto it = storage_.find(code); it != storage_.end()) return it->second;
  if (storage_.size() >= capacity) storage_.clear();
  storage_.emplace(std::string(code), parsed);
  return parsed;
}

std::size_t FormatCodeCache::size() const {
  std::lock_guard lock(mutex_);
  return storage_.size();
}

}  // namespace tavlo
