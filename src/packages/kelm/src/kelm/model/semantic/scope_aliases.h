#pragma once
// The aliases of one scope node (THIS, ROOT, FROM, PREV, ...) and what each denotes: a handful
// of entries kept as one list in ascending byte order of the alias, so a node pays for one small
// array instead of a tree node per alias. The four aliases the walker writes share their texts
// process-wide.

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/model/scope/scope_type.h"
#include "kelm/util/shared_text.h"

namespace kelm::model::semantic {

class ScopeAliases {
 public:
  using key_type = util::SharedText;
  using mapped_type = scope::MaybeScope;
  using value_type = std::pair<util::SharedText, scope::MaybeScope>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;
  using archived_as_map = void;  // stored like an ordered map: its entries in ascending order

  ScopeAliases() = default;
  ScopeAliases(std::initializer_list<std::pair<std::string_view, scope::MaybeScope>> entries) {
    for (const auto& [alias, value] : entries) (*this)[alias] = value;
  }

  [[nodiscard]] iterator begin() { return entries_.begin(); }
  [[nodiscard]] iterator end() { return entries_.end(); }
  [[nodiscard]] const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const { return entries_.end(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  [[nodiscard]] const_iterator find(std::string_view alias) const {
    const auto it = lower_bound(alias);
    return it != entries_.end() && it->first == alias ? it : entries_.end();
  }
  [[nodiscard]] iterator find(std::string_view alias) {
    const auto it = lower_bound(alias);
    return it != entries_.end() && it->first == alias ? it : entries_.end();
  }
  [[nodiscard]] bool contains(std::string_view alias) const { return find(alias) != entries_.end(); }
  // The value of an alias that must be present; throws std::out_of_range when it is not.
  [[nodiscard]] const scope::MaybeScope& at(std::string_view alias) const {
    const auto it = find(alias);
    if (it == entries_.end()) throw std::out_of_range("scope alias not present");
    return it->second;
  }

  // The entry of `alias`, made Unknown when absent.
  scope::MaybeScope& operator[](std::string_view alias) { return emplace(alias, scope::MaybeScope::unknown()).first->second; }

  // Adds the entry unless the alias has one; returns it and whether it was added.
  std::pair<iterator, bool> emplace(std::string_view alias, scope::MaybeScope value) {
    const auto it = lower_bound(alias);
    if (it != entries_.end() && it->first == alias) return {it, false};
    return {entries_.insert(it, value_type(shared_alias(alias), value)), true};
  }
  // For readers that rebuild the entries in order; `hint` is where the caller expects it.
  iterator emplace_hint(const_iterator hint, value_type entry) {
    if (hint == entries_.end() && (entries_.empty() || entries_.back().first < entry.first)) {
      entries_.push_back(std::move(entry));
      return entries_.end() - 1;
    }
    return emplace(entry.first, entry.second).first;
  }

  friend bool operator==(const ScopeAliases&, const ScopeAliases&) = default;

 private:
  [[nodiscard]] iterator lower_bound(std::string_view alias) {
    return std::lower_bound(entries_.begin(), entries_.end(), alias,
                            [](const value_type& entry, std::string_view key) { return entry.first < key; });
  }
  [[nodiscard]] const_iterator lower_bound(std::string_view alias) const {
    return std::lower_bound(entries_.begin(), entries_.end(), alias,
                            [](const value_type& entry, std::string_view key) { return entry.first < key; });
  }

  // THIS, ROOT, FROM and PREV share one block each; any other alias gets its own.
  static util::SharedText shared_alias(std::string_view alias);

  std::vector<value_type> entries_;
};

}  // namespace kelm::model::semantic
