/*
 * Gives each value the id of its loose-equality class by searching one hash bucket for a matching
 * representative, and identity_ordinals turns those ids into running counts.
 */
#include "kelm/merge/address_patch/patch/loose_value_classes.h"

namespace kelm::merge::address_patch::patch {

std::optional<std::uint32_t> LooseValueClasses::find(const AstValue& value) const {
  const auto bucket = buckets_.find(loose_value_hash(value));
  if (bucket == buckets_.end()) return std::nullopt;
  for (const auto& [representative, id] : bucket->second)
    if (values_equal(*representative, value, false)) return id;
  return std::nullopt;
}

std::uint32_t LooseValueClasses::class_of(const AstValue& value) {
  // Loosely equal values must hash alike, or one class would get two ids in two buckets.
  auto& bucket = buckets_[loose_value_hash(value)];
  for (const auto& [representative, id] : bucket)
    if (values_equal(*representative, value, false)) return id;
  bucket.emplace_back(&value, next_);
  return next_++;
}

std::vector<std::uint64_t> identity_ordinals(const std::vector<const AstValue*>& values) {
  LooseValueClasses classes;
  std::vector<std::uint64_t> seen;
  std::vector<std::uint64_t> ordinals;
  ordinals.reserve(values.size());
  for (const AstValue* value : values) {
    const std::uint32_t id = classes.class_of(*value);
    // Ids are dense, so one equal to seen.size() is a new class: x, y, x gives ordinals 0, 0, 1.
    if (id == seen.size()) seen.push_back(0);
    ordinals.push_back(seen[id]++);
  }
  return ordinals;
}

}  // namespace kelm::merge::address_patch::patch
