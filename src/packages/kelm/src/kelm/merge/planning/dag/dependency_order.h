#pragma once
// The order in which contributors of one path are traced and credited: by their level in the
// path's dependency DAG (contributors outside it last), then by precedence, then by name.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "kelm/merge/planning/dag/path_dag.h"

namespace kelm::merge::planning::dag {

class DependencyOrder {
 public:
  explicit DependencyOrder(const PathDag& dag);

  // The contributor's topological level; the largest value for one outside the DAG.
  std::uint64_t level(const std::string& mod) const;
  bool operator()(const std::string& a, const std::string& b) const;

 private:
  const PathDag* dag_;
  std::unordered_map<std::string, std::uint64_t> level_of_;
};

}  // namespace kelm::merge::planning::dag
