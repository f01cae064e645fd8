#pragma once
// Declared dependencies that the declaring mod does not use in any way the analysis can see: no
// reference into the dependency, no override of its definitions or localisation keys, and no
// replace_path over its files.

#include <span>
#include <utility>
#include <vector>

#include "kelm/check/rules/check_context.h"
#include "kelm/model/merge/report_findings.h"

namespace kelm::game::eu4::analysis::rules {

using DeclaredDependency = std::pair<const input::resolve::ResolvedMod*, const input::resolve::ResolvedMod*>;

// The dependencies that enabled mods declare on other enabled mods, as (declaring, dependency).
// Only these need the index's evidence, so a caller without them can skip building it.
std::vector<DeclaredDependency> declared_dependencies(std::span<const input::resolve::ResolvedMod> mods);

std::vector<model::merge::DepMisuseFinding> detect_dependency_misuse(const CheckContext& context);

}  // namespace kelm::game::eu4::analysis::rules
