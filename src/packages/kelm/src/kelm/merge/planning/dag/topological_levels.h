#pragma once
// Layers the contributors of one path so that each comes after all of its ancestors in the
// set; the merge joins level by level.

#include <set>
#include <string>
#include <vector>

#include "kelm/merge/planning/dag/path_dag.h"

namespace kelm::merge::planning::dag {

// Levels in order, each sorted by precedence; nodes on a cycle of parents form a final level.
std::vector<std::vector<std::string>> topological_levels(const std::set<std::string>& nodes, const PathDag& dag);

}  // namespace kelm::merge::planning::dag
