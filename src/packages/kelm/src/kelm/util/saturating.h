#pragma once
// Counts and sizes that stop at the largest value instead of wrapping: a total that wrapped would
// read as small and pass a budget check it should fail.

#include <cstdint>
#include <limits>

namespace kelm::util {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return b > kMax - a ? kMax : a + b;
}

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return b != 0 && a > kMax / b ? kMax : a * b;
}

}  // namespace kelm::util
