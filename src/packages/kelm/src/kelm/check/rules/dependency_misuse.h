#pragma once
// Declared dependencies that the declaring mod does not use in any way the analysis can see: no
// reference into the dependency, no override of its definitions or localisation keys, and no
// replace_path over its files.

#include <span>
#include <utility>
#include <vector>

#include "kelm/check/rules/check_context.h"
#include "kelm/model/merge/report_findings.h"
#include "kelm/playset/dependency/declared_dependencies.h"

namespace kelm::game::eu4::analysis::rules {

// Only the mods of a declared dependency (playset::dependency::declared_dependencies) need the
// index's evidence, so a caller without them can skip building it.
std::vector<model::merge::DepMisuseFinding> detect_dependency_misuse(const CheckContext& context);

}  // namespace kelm::game::eu4::analysis::rules
