#pragma once
// Combining hashes of several fields into one, for the std::hash
// specialisations of model types. std::hash of an integer is the identity in
// libstdc++, so every combination step mixes its bits.

#include <cstddef>
#include <cstdint>

namespace tavlo {

// The splitmix64 finaliser: every input bit affects every output bit.
constexpr std::uint64_t hashMix(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// Feeds `value` into `seed`; the order of the calls matters.
constexpr void hashCombine(std::size_t& seed, std::uint64_t value) noexcept {
  seed = static_cast<std::size_t>(hashMix(seed + 0x9e3779b97f4a7c15ull + value));
}

}  // namespace tavlo
