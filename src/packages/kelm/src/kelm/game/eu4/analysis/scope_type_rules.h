#pragma once
// Keys whose meaning depends on the scope they stand in: reported where that scope cannot be
// inferred at all, or where a country command stands in a scope that is only a province.

#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/model/semantic/semantic_index.h"

#include <string_view>

namespace kelm::game::eu4::analysis {

RuleFindings check_unknown_scope_type(const model::semantic::SemanticIndex& index);
RuleFindings check_scope_type_mismatch(const model::semantic::SemanticIndex& index);

// Whether either rule looks at key usages of `key` (exact, case-sensitive): they read no other.
bool is_scope_type_rule_key(std::string_view key);

}  // namespace kelm::game::eu4::analysis
