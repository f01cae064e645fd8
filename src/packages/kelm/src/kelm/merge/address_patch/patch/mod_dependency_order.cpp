/*
 * Sorts the mods in place with the planner's dependency comparator; mods that compare equal keep
 * their given order.
 */
#include "kelm/merge/address_patch/patch/mod_dependency_order.h"

#include <algorithm>

#include "kelm/merge/planning/dag/dependency_order.h"

namespace kelm::merge::address_patch::patch {

void sort_mods_for_dependency_closure(std::vector<std::string>& mods, const planning::dag::PathDag& dag) {
  std::ranges::stable_sort(mods, planning::dag::DependencyOrder(dag));
}

}  // namespace kelm::merge::address_patch::patch
