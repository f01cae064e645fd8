#pragma once
// An ordered set of small values kept in one sorted vector, for the sets that a merge holds per
// node or per class by the hundred thousand and that seldom hold more than a few elements: a
// tree-based set pays a node of some 40 bytes per element and 48 bytes even when empty, this one
// 24 bytes and the elements themselves. Inserting moves the later elements, so it suits sets
// that stay small. Iteration, comparison and lookups behave as std::set's.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace kelm::util {

template <class T>
class FlatSet {
 public:
  using value_type = T;
  using key_type = T;
  using size_type = std::size_t;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  FlatSet() = default;
  FlatSet(std::initializer_list<T> values) : FlatSet(values.begin(), values.end()) {}
  template <std::input_iterator It>
  FlatSet(It first, It last) {
    insert(first, last);
  }

  std::pair<const_iterator, bool> insert(const T& value) { return emplace(value); }
  std::pair<const_iterator, bool> insert(T&& value) { return emplace(std::move(value)); }
  template <class... Args>
  std::pair<const_iterator, bool> emplace(Args&&... args) {
    T value(std::forward<Args>(args)...);
    const auto at = lower_bound(value);
    if (at != values_.end() && !(value < *at)) return {at, false};
    return {values_.insert(at, std::move(value)), true};
  }
  template <std::input_iterator It>
  void insert(It first, It last) {
    values_.insert(values_.end(), first, last);
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
  }

  void clear() { values_.clear(); }
  size_type erase(const T& value) {
    const auto at = find(value);
    if (at == end()) return 0;
    values_.erase(at);
    return 1;
  }

  const_iterator find(const T& value) const {
    const auto at = lower_bound(value);
    return at != end() && !(value < *at) ? at : end();
  }
  const_iterator lower_bound(const T& value) const { return std::lower_bound(begin(), end(), value); }
  bool contains(const T& value) const { return find(value) != end(); }

  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  size_type size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }

  friend bool operator==(const FlatSet&, const FlatSet&) = default;
  friend auto operator<=>(const FlatSet& a, const FlatSet& b) { return a.values_ <=> b.values_; }

 private:
  std::vector<T> values_;  // sorted, no two equal
};

}  // namespace kelm::util
