/*
 * Builds one-member sets, lists members and prints them, splitting the numbers over two 64-bit
 * words.
 */
#include "kelm/model/scope/scope_set.h"

#include <fmt/format.h>

#include "kelm/util/assert.h"

namespace kelm::model::scope {

ScopeSet ScopeSet::from(ScopeType scope) {
  const unsigned n = scope.value;
  // Checked before shifting, as a shift by 64 or more on a 64-bit word is undefined.
  if (n >= kCapacity) {
    const std::string fact = fmt::format("scope index {} exceeds ScopeSet capacity", n);
    ::kelm::util::assertion_failed(fact.c_str(), "scope.value < ScopeSet::kCapacity", __FILE__,
                                   __LINE__);
  }
  ScopeSet set;
  if (n < 64) {
    set.low = std::uint64_t{1} << n;
  } else {
    // Scope 70 sets bit 6 of the high word.
    set.high = std::uint64_t{1} << (n - 64);
  }
  return set;
}

std::vector<ScopeType> ScopeSet::members() const {
  std::vector<ScopeType> out;
  out.reserve(size());
  // Each round takes the lowest set bit, then word & (word - 1) clears it. For {0, 1, 70}, low is
  // 3 and yields 0 and 1; high is 64 and yields 64 + 6.
  for (std::uint64_t word = low; word != 0; word &= word - 1) {
    out.emplace_back(static_cast<std::uint16_t>(std::countr_zero(word)));
  }
  for (std::uint64_t word = high; word != 0; word &= word - 1) {
    out.emplace_back(static_cast<std::uint16_t>(64 + std::countr_zero(word)));
  }
  return out;
}

std::string debug_string(ScopeSet set) {
  std::string out = "ScopeSet[";
  bool first = true;
  for (ScopeType member : set.members()) {
    if (!first) out += ", ";
    first = false;
    out += fmt::to_string(member.value);
  }
  out += ']';
  return out;
}

}  // namespace kelm::model::scope
