/*
 * Each add helper folds a value into a running seed through hashCombine, so that two values equal
 * under the matching same comparison also hash alike. Optional values fold in their presence flag
 * before the value, so an absent value and a present one hash apart.
 */
#pragma once
// Equality and hashing helpers shared by the model's value types: texts compare
// by canonical equivalence (as users see them), doubles numerically (0.0 equals
// -0.0; a NaN equals nothing).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Hash.h"
#include "platform/Text.h"

namespace tavlo::ValueHash {

inline bool sameText(std::string_view a, std::string_view b) {
  return Text::canonicallyEqual(a, b);
}

inline bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two absent texts count as the same, while one absent and one present never do.
  return a.has_value() == b.has_value() && (!a || Text::canonicallyEqual(*a, *b));
}

inline void addText(std::size_t& seed, std::string_view text) {
  hashCombine(seed, Text::canonicalHash(text));
}

inline void addOptionalText(std::size_t& seed, const std::optional<std::string>& text) {
  hashCombine(seed, text.has_value());
  if (text) addText(seed, *text);
}

inline void addDouble(std::size_t& seed, double value) {
  // -0.0 is mapped to 0.0 before taking the bits, because the two compare equal and so must hash
  // alike.
  hashCombine(seed, std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
}

inline void addDouble(std::size_t& seed, const std::optional<double>& value) {
  hashCombine(seed, value.has_value());
  if (value) addDouble(seed, *value);
}

template <class T>
void add(std::size_t& seed, const std::optional<T>& value) {
  hashCombine(seed, value.has_value());
  // The static_cast requires T to convert to std::uint64_t, which suits integers and enums,
  // including scoped ones.
  if (value) hashCombine(seed, static_cast<std::uint64_t>(*value));
}

template <class T>
void add(std::size_t& seed, const T& value) {
  hashCombine(seed, static_cast<std::uint64_t>(value));
}

}  // namespace tavlo::ValueHash
