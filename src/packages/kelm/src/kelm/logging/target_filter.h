#pragma once
// Per-target level filter: a default level plus (target prefix, level) entries. The entry with
// the longest prefix of an event's target decides; without one the default applies.

#include "kelm/logging/log.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm::logging {

class TargetFilter {
 public:
  explicit TargetFilter(Level default_level) : default_level_(default_level) {}

  TargetFilter& with(std::string_view target_prefix, Level level);

  Level level_for(std::string_view target) const;
  bool passes(Level level, std::string_view target) const;

 private:
  Level default_level_;
  std::vector<std::pair<std::string, Level>> entries_;
};

}  // namespace kelm::logging
