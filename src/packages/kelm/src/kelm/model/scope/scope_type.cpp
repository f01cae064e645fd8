/*
 * Formats scope values as debugging text; the known form wraps the plain scope's text, so a change
 * to that shows in both.
 */
#include "kelm/model/scope/scope_type.h"

#include <fmt/format.h>

namespace kelm::model::scope {

std::string debug_string(ScopeType scope) { return fmt::format("ScopeType({})", scope.value); }

std::string debug_string(MaybeScope scope) {
  if (!scope.is_known()) return "Unknown";
  return fmt::format("Known({})", debug_string(scope.scope));
}

}  // namespace kelm::model::scope
