/*
 * Sorts mod names by their level in the dependency graph, then by precedence, then by name. The
 * levels are worked out once up front, and the comparison looks them up.
 */
#include "merge/address_patch/patch/mod_dependency_order.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

#include "merge/planning/dag/topological_levels.h"

namespace kelm::merge::address_patch::patch {

void sort_mods_for_dependency_closure(std::vector<std::string>& mods, const planning::dag::PathDag& dag) {
  // A mod that is in no level gets this rank and so sorts after those that have one.
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  std::unordered_map<std::string, std::uint64_t> level_of;
  // The whole graph is levelled, not just `mods`, so a mod's level does not depend on which others
  // are in the list.
  const std::set<std::string> nodes(dag.nodes.begin(), dag.nodes.end());
  std::uint64_t level = 0;
  for (const auto& members : planning::dag::topological_levels(nodes, dag)) {
    for (const std::string& mod : members) level_of[mod] = level;
    ++level;
  }
  const auto rank = [&](const std::string& mod) {
    const auto found = level_of.find(mod);
    return std::make_tuple(found == level_of.end() ? kLast : found->second, dag.precedence_of(mod));
  };
  std::ranges::stable_sort(mods, [&](const std::string& a, const std::string& b) {
    const auto ra = rank(a);
    const auto rb = rank(b);
    return ra != rb ? ra < rb : a < b;
  });
}

}  // namespace kelm::merge::address_patch::patch
