#pragma once
// The order of game paths in discovered documents and document records: component by
// component, each component by its bytes, a path before the longer paths it begins. Unlike a
// plain byte comparison this puts "a/b" before "a-b".

#include <compare>
#include <string_view>

namespace kelm::game::eu4::script {

// Equivalent to comparing the '/'-separated components lexicographically: the separator
// orders before every other byte.
[[nodiscard]] constexpr std::strong_ordering compare_path_components(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x == '/') return std::strong_ordering::less;
    if (y == '/') return std::strong_ordering::greater;
    return x <=> y;
  }
  return a.size() <=> b.size();
}

[[nodiscard]] constexpr bool path_components_less(std::string_view a, std::string_view b) {
  return compare_path_components(a, b) < 0;
}

}  // namespace kelm::game::eu4::script
