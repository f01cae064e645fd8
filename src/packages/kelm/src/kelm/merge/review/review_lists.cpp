/*
 * Turns a run's mod ids and its dependency graph into two flat lists for the review, and writes
 * their rows as JSON. The mods are collected and sorted first, because the dependency rows are
 * then produced by walking the sorted list. Edges removed to break cycles come from the
 * diagnostics and are appended last.
 */
#include "kelm/merge/review/review_lists.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "kelm/util/assert.h"

namespace kelm::merge::review {
namespace {

// Both ids must match, so an override covers a single child and parent pair and not the reverse
// direction.
bool is_overridden(std::span<const project::AppliedDepOverride> overrides, const std::string& child,
                   const std::string& parent) {
  return std::ranges::any_of(overrides, [&](const project::AppliedDepOverride& o) {
    return o.mod_id == child && o.dep_id == parent;
  });
}

}  // namespace

// The switch has no default, so a compiler with that warning enabled can point out a status added
// without a name. The assertion is reached only by a value outside the enumerators.
std::string_view review_dependency_status_name(ReviewDependencyStatus status) {
  switch (status) {
    case ReviewDependencyStatus::Active: return "active";
    case ReviewDependencyStatus::Overridden: return "overridden";
    case ReviewDependencyStatus::BrokenCycle: return "broken_cycle";
  }
  KELM_ASSERT(false, "a review dependency status is one of three variants");
}

ReviewLists build_review_lists(std::span<const std::string> mod_ids,
                               const std::map<std::string, std::string, std::less<>>& names,
                               const planning::dag::ModDag& mod_dag,
                               std::span<const project::AppliedDepOverride> overrides,
                               std::span<const planning::dag::ModDagDiagnostic> diagnostics) {
  ReviewLists lists;
  for (const std::string& id : mod_ids) {
    const auto name = names.find(id);
    const auto position = mod_dag.positions.find(id);
    // A mod without a display name is listed under its id, and one the graph doesn't place gets no
    // position instead of being dropped. Rows for the base game are added later, by
    // build_review_summary.
    lists.mods.push_back({.mod_id = id,
                          .name = name == names.end() ? id : name->second,
                          .position = position == mod_dag.positions.end()
                                          ? std::nullopt
                                          : std::optional<std::uint64_t>(position->second),
                          .is_base_game = false});
  }
  // An empty optional compares less than any value, so positions 2, none, 0 become none, 0, 2. The
  // sort is stable to keep mods that compare equal in the order of mod_ids.
  std::ranges::stable_sort(lists.mods, {}, &ReviewMod::position);

  // Must follow the sort, since the dependency rows take their order from lists.mods.
  for (const ReviewMod& mod : lists.mods)
    for (const std::string& parent : mod_dag.dependencies_of(mod.mod_id))
      lists.dependencies.push_back({mod.mod_id, parent,
                                    is_overridden(overrides, mod.mod_id, parent) ? ReviewDependencyStatus::Overridden
                                                                                 : ReviewDependencyStatus::Active});
  // Diagnostics of other types are passed over. The edge's `from` becomes the child and its `to`
  // the parent.
  for (const auto& diagnostic : diagnostics)
    if (const auto* removed = std::get_if<planning::dag::CycleEdgeRemoved>(&diagnostic))
      lists.dependencies.push_back({removed->from, removed->to, ReviewDependencyStatus::BrokenCycle});
  return lists;
}

void to_json(nlohmann::ordered_json& out, const ReviewMod& mod) {
  out = nlohmann::ordered_json::object();
  out["mod_id"] = mod.mod_id;
  out["name"] = mod.name;
  // The key is written even without a position, so each mod object has the same four keys.
  out["position"] = mod.position ? nlohmann::ordered_json(*mod.position) : nlohmann::ordered_json(nullptr);
  out["is_base_game"] = mod.is_base_game;
}

void to_json(nlohmann::ordered_json& out, const ReviewDependency& dependency) {
  out = nlohmann::ordered_json::object();
  out["child"] = dependency.child;
  out["parent"] = dependency.parent;
  out["status"] = review_dependency_status_name(dependency.status);
}

}  // namespace kelm::merge::review
