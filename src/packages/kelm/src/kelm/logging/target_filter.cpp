/*
 * Picks a target's level by scanning the entries for the longest matching prefix, then compares
 * the event with it.
 */
#include "kelm/logging/target_filter.h"

#include "kelm/logging/level.h"

namespace kelm::logging {

TargetFilter& TargetFilter::with(std::string_view target_prefix, Level level) {
  entries_.emplace_back(std::string(target_prefix), level);
  return *this;
}

Level TargetFilter::level_for(std::string_view target) const {
  Level chosen = default_level_;
  std::size_t longest = 0;
  bool matched = false;
  for (const auto& [prefix, level] : entries_) {
    if (!target.starts_with(prefix)) continue;
    // The strict comparison lets the earlier of two equal prefixes win. `matched` lets an empty
    // prefix, of size 0, still replace the default.
    if (!matched || prefix.size() > longest) {
      chosen = level;
      longest = prefix.size();
      matched = true;
    }
  }
  return chosen;
}

bool TargetFilter::passes(Level level, std::string_view target) const {
  return logging::passes(level, level_for(target));
}

}  // namespace kelm::logging
