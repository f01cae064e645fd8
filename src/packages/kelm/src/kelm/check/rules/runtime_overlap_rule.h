#pragma once
// Findings about same-name definitions from several contributors, from the runtime overlap
// state: overrides that only repeat the base game, overlaps the merge combines by itself, and
// overlaps that change which definition the game uses.

#include <span>
#include <string>
#include <vector>

#include "kelm/check/runtime/runtime_overlap_state.h"
#include "kelm/model/analysis/finding.h"

namespace kelm::game::eu4::analysis {

// The definitions of one group that carry a status other than 0, each with it, in group order.
std::vector<std::pair<const check::runtime::RuntimeDefinition*, check::runtime::OverlapStatus>> overlap_statuses(
    std::span<const check::runtime::RuntimeDefinition* const> group, const check::runtime::RuntimeOverlapState& state);

// "{contributor}:{path}:{line}:{column}" of each definition of the group.
std::vector<std::string> runtime_definition_locations(std::span<const check::runtime::RuntimeDefinition* const> group);

// One finding per (kind, name) group with a classified definition and at least two
// contributors, located at the last classified definition; groups in no particular order.
std::vector<model::analysis::Finding> collect_runtime_overlap_findings(const check::runtime::RuntimeOverlapState& state);

}  // namespace kelm::game::eu4::analysis
