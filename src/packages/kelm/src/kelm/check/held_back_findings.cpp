#include "kelm/check/held_back_findings.h"

#include <algorithm>
#include <iterator>

namespace kelm::check {

bool missing_dependency_may_cause(std::string_view rule_id) {
  // Names and localisation keys it may define; definitions that overlap only while the game's
  // file it may replace is read; modifiers it may define.
  static constexpr std::string_view kRules[] = {"unresolved-call-target", "missing-localisation", "cross-mod-overshadow",
                                                "mergeable-overlap", "unresolved-modifier-reference"};
  return std::ranges::find(kRules, rule_id) != std::end(kRules);
}

}  // namespace kelm::check
