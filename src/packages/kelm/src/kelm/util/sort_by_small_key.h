#pragma once
// A stable sort by an unsigned key that is small next to the number of items (a node's height,
// say): a counting sort then does it in linear time. Where the key can reach the item count, a
// comparison sort is cheaper than counting over every possible key, and gives the same order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelm::util {

// Orders `items` by ascending `key_of(item)`, items of one key in their given order.
template <typename T, typename KeyOf>
void stable_sort_by_small_key(std::vector<T>& items, KeyOf key_of) {
  std::size_t top = 0;
  for (const T& item : items) top = std::max<std::size_t>(top, key_of(item));
  if (top >= items.size()) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key_of(a) < key_of(b); });
    return;
  }
  std::vector<std::size_t> next(top + 2, 0);  // where each key's items go
  for (const T& item : items) ++next[static_cast<std::size_t>(key_of(item)) + 1];
  for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
  std::vector<T> sorted(items.size());
  for (T& item : items) sorted[next[static_cast<std::size_t>(key_of(item))]++] = std::move(item);
  items = std::move(sorted);
}

}  // namespace kelm::util
