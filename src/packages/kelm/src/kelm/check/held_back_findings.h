#pragma once
// Findings that a mod's dependency could answer or cause: while a dependency cannot be found,
// such a finding in the mod may be false, so `kelm check <folder>` and the editor hold it back.

#include <string_view>

namespace kelm::check {

// Whether a finding of the rule may be answered by a name, tag, scope or localisation key the
// missing dependency defines, or caused by a file of the game it replaces.
bool missing_dependency_may_cause(std::string_view rule_id);

}  // namespace kelm::check
