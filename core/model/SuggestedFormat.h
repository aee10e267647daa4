#pragma once
// A number format that typed text suggests for its cell ("5%" suggests a
// percentage, "1,234" a grouped number): a built-in id or a custom code.

#include <cstdint>
#include <string>
#include <utility>

namespace tavlo {

struct SuggestedFormat {
  enum class Kind : std::uint8_t { builtin, custom };
  Kind kind = Kind::builtin;
  int id = 0;        // builtin
  std::string code;  // custom

  static SuggestedFormat builtin(int id) { return SuggestedFormat{Kind::builtin, id, {}}; }
  static SuggestedFormat custom(std::string code) {
    return SuggestedFormat{Kind::custom, 0, std::move(code)};
  }

  friend bool operator==(const SuggestedFormat& a, const SuggestedFormat& b) {
    return a.kind == b.kind && (a.kind == Kind::builtin ? a.id == b.id : a.code == b.code);
  }
};

}  // namespace tavlo
