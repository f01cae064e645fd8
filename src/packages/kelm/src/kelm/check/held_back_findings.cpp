#include "kelm/check/held_back_findings.h"

#include <algorithm>
#include <iterator>

namespace kelm::check {

bool missing_dependency_may_cause(std::string_view rule_id) {
  static constexpr std::string_view kRules[] = {"unresolved-call-target", "missing-localisation"};
  return std::ranges::find(kRules, rule_id) != std::end(kRules);
}

}  // namespace kelm::check
