#pragma once
// Script fields that name a localisation key no localisation file defines, and keys a
// localisation file defines twice.

#include <functional>
#include <string_view>

#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::analysis {

RuleFindings check_missing_localisation(const model::semantic::SemanticIndex& index);
// The same with the keys that `defined` holds in place of the index's own localisation.
RuleFindings check_missing_localisation(const model::semantic::SemanticIndex& index,
                                        const std::function<bool(std::string_view)>& defined);
RuleFindings check_duplicate_localisation(const model::semantic::SemanticIndex& index);

// Files whose fields of these names are not localisation keys: graphics, map, interface and
// GUI definitions.
bool is_localisation_exempt_path(std::string_view path);

// Whether the missing-localisation rule looks at scalar assignments of `key` (exact,
// case-sensitive): it reads no other.
bool is_localisation_reference_key(std::string_view key);

}  // namespace kelm::game::eu4::analysis
