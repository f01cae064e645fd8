/*
 * Turns rows into a PathDag directly, with no mods or contributors behind it. Parents aren't
 * checked against the nodes, so a row may name an id that has no node.
 */
#pragma once
// Small per-path graphs written as (id, precedence, parents) rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelm/merge/planning/dag/path_dag.h"

namespace kelm::merge::planning::testing {

struct NodeSpec {
  std::string id;
  std::optional<std::uint64_t> precedence;
  std::vector<std::string> parents;
};

inline dag::PathDag make_path_dag(const std::vector<NodeSpec>& specs, std::vector<std::string> replacers = {}) {
  dag::PathDag dag;
  dag.path = "common/test.txt";
  for (const auto& spec : specs) {
    dag.nodes.push_back(spec.id);
    dag.node_set.insert(spec.id);
    // A row without precedence or parents gets no key in that map, rather than a zero or an empty
    // list.
    if (spec.precedence) dag.precedence[spec.id] = *spec.precedence;
    if (!spec.parents.empty()) dag.parents[spec.id] = spec.parents;
  }
  dag.replacers.insert(replacers.begin(), replacers.end());
  return dag;
}

}  // namespace kelm::merge::planning::testing
