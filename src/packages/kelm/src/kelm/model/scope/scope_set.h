#pragma once
// A set of up to 128 scope types as a 128-bit mask: member n is bit n of `low` (n < 64) or bit
// n - 64 of `high`. The empty set means "no scope determined"; there is no "any scope" value.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kelm/model/scope/scope_type.h"

namespace kelm::model::scope {

struct ScopeSet {
  static constexpr unsigned kCapacity = 128;

  std::uint64_t low = 0;
  std::uint64_t high = 0;

  // The set holding exactly `scope`. A scope numbered 128 or more cannot be held and aborts
  // with "scope index {n} exceeds ScopeSet capacity".
  static ScopeSet from(ScopeType scope);

  // Adds `scope` (same capacity rule as `from`).
  void insert(ScopeType scope) { *this |= from(scope); }

  // False for scopes the mask cannot hold.
  constexpr bool contains(ScopeType scope) const {
    const unsigned n = scope.value;
    if (n >= kCapacity) return false;
    return n < 64 ? ((low >> n) & 1U) != 0 : ((high >> (n - 64)) & 1U) != 0;
  }
  constexpr bool empty() const { return low == 0 && high == 0; }
  constexpr unsigned size() const {
    return static_cast<unsigned>(std::popcount(low) + std::popcount(high));
  }
  constexpr bool is_subset_of(ScopeSet other) const {
    return (low & ~other.low) == 0 && (high & ~other.high) == 0;
  }
  constexpr bool intersects(ScopeSet other) const {
    return (low & other.low) != 0 || (high & other.high) != 0;
  }

  // Members in ascending order.
  std::vector<ScopeType> members() const;

  constexpr ScopeSet& operator|=(ScopeSet other) {
    low |= other.low;
    high |= other.high;
    return *this;
  }
  constexpr ScopeSet& operator&=(ScopeSet other) {
    low &= other.low;
    high &= other.high;
    return *this;
  }
  // Set difference: the members of this set that are not in `other`.
  constexpr ScopeSet& operator-=(ScopeSet other) {
    low &= ~other.low;
    high &= ~other.high;
    return *this;
  }
  friend constexpr ScopeSet operator|(ScopeSet a, ScopeSet b) { return a |= b; }
  friend constexpr ScopeSet operator&(ScopeSet a, ScopeSet b) { return a &= b; }
  friend constexpr ScopeSet operator-(ScopeSet a, ScopeSet b) { return a -= b; }
  friend constexpr bool operator==(ScopeSet, ScopeSet) = default;
};

// "ScopeSet[]", "ScopeSet[0, 1, 70]": the member numbers in ascending order.
std::string debug_string(ScopeSet set);

}  // namespace kelm::model::scope
