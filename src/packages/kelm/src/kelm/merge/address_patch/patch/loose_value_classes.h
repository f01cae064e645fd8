#pragma once
// Values sorted into classes of loose equality as they come: the one way the address-patch merge
// asks "is this loosely equal to an earlier value?" without comparing every pair. Values hash
// into buckets first, so a search compares only with the values of its bucket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/value_comparison.h"

namespace kelm::merge::address_patch::patch {

// Holds pointers to the values it was shown: they must outlive it.
class LooseValueClasses {
 public:
  // The class of `value`: that of the first earlier value loosely equal to it, else a new one
  // (classes count from 0 in order of first appearance).
  std::uint32_t class_of(const AstValue& value);
  // The class of an earlier value loosely equal to `value`, or none, adding nothing.
  std::optional<std::uint32_t> find(const AstValue& value) const;
  std::uint32_t size() const { return next_; }

 private:
  std::unordered_map<std::size_t, std::vector<std::pair<const AstValue*, std::uint32_t>>> buckets_;
  std::uint32_t next_ = 0;
};

// For each value, how many earlier values of the list are loosely equal to it.
std::vector<std::uint64_t> identity_ordinals(const std::vector<const AstValue*>& values);

}  // namespace kelm::merge::address_patch::patch
