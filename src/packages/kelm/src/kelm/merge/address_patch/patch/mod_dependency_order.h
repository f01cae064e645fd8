#pragma once
// The order in which the mods of a unit are walked when their dependency closures are built:
// ancestors before descendants, so each mod's ancestor set is complete when it is reached.

#include <string>
#include <vector>

#include "kelm/merge/planning/dag/path_dag.h"

namespace kelm::merge::address_patch::patch {

// Stable sort by the mod's topological level in `dag`, then its precedence there, then its id;
// a mod without a level or precedence goes after those with one.
void sort_mods_for_dependency_closure(std::vector<std::string>& mods, const planning::dag::PathDag& dag);

}  // namespace kelm::merge::address_patch::patch
