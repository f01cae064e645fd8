#pragma once
// The merge base of a join: the lowest common ancestors of the joined nodes in the per-path
// dependency graph, with the joined nodes in the order every protocol sees them.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kelm/merge/planning/dag/path_dag.h"

namespace kelm::merge::planning::dag_join {

struct SharedAncestry {
  std::vector<std::string> parents;                  // precedence order, each once
  std::vector<std::string> lowest_common_ancestors;  // precedence order
  bool final_join = false;

  friend bool operator==(const SharedAncestry&, const SharedAncestry&) = default;
};

// Precedence ascending (a node without one last), then id bytewise.
bool precedes(const dag::PathDag& dag, const std::string& left, const std::string& right);

// Fails only when the ancestors of `nodes` lie on a cycle.
std::expected<SharedAncestry, std::string> resolve_shared_ancestry(std::span<const std::string> nodes,
                                                                   const dag::PathDag& dag, bool final_join);

}  // namespace kelm::merge::planning::dag_join
