#include "kelm/merge/planning/dag/dependency_order.h"

#include <limits>
#include <set>
#include <tuple>

#include "kelm/merge/planning/dag/topological_levels.h"

namespace kelm::merge::planning::dag {

DependencyOrder::DependencyOrder(const PathDag& dag) : dag_(&dag) {
  const std::set<std::string> nodes(dag.nodes.begin(), dag.nodes.end());
  std::uint64_t level = 0;
  for (const auto& members : topological_levels(nodes, dag)) {
    for (const std::string& mod : members) level_of_[mod] = level;
    ++level;
  }
}

std::uint64_t DependencyOrder::level(const std::string& mod) const {
  const auto found = level_of_.find(mod);
  return found == level_of_.end() ? std::numeric_limits<std::uint64_t>::max() : found->second;
}

bool DependencyOrder::operator()(const std::string& a, const std::string& b) const {
  return std::forward_as_tuple(level(a), dag_->precedence_of(a), a) <
         std::forward_as_tuple(level(b), dag_->precedence_of(b), b);
}

}  // namespace kelm::merge::planning::dag
