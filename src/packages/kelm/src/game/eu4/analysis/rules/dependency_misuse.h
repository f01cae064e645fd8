#pragma once
// Declared dependencies that the declaring mod does not use in any way the analysis can see: no
// reference into the dependency, no override of its definitions or localisation keys, and no
// replace_path over its files.

#include <vector>

#include "game/eu4/analysis/rules/check_context.h"
#include "model/merge/report_findings.h"

namespace kelm::game::eu4::analysis::rules {

std::vector<model::merge::DepMisuseFinding> detect_dependency_misuse(const CheckContext& context);

}  // namespace kelm::game::eu4::analysis::rules
