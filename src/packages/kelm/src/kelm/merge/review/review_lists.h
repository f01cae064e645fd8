#pragma once
// The mod and dependency lists of the merge review: which mods a merge takes, in load order,
// and which of their declared dependencies it honours, overrides or broke to end a cycle.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/project/applied_dep_override.h"

namespace kelm::merge::review {

struct ReviewMod {
  std::string mod_id;
  std::string name;
  std::optional<std::uint64_t> position;
  bool is_base_game = false;
  friend bool operator==(const ReviewMod&, const ReviewMod&) = default;
};

enum class ReviewDependencyStatus : std::uint8_t { Active = 0, Overridden = 1, BrokenCycle = 2 };
// "active", "overridden", "broken_cycle".
std::string_view review_dependency_status_name(ReviewDependencyStatus status);

struct ReviewDependency {
  std::string child;   // the mod that depends
  std::string parent;  // the mod depended on
  ReviewDependencyStatus status = ReviewDependencyStatus::Active;
  friend bool operator==(const ReviewDependency&, const ReviewDependency&) = default;
};

struct ReviewLists {
  std::vector<ReviewMod> mods;
  std::vector<ReviewDependency> dependencies;
};

// Mods by position (none first, ties in run order), each with its declared dependencies in
// order; then every edge dropped to break a cycle, in the diagnostics' order.
ReviewLists build_review_lists(std::span<const std::string> mod_ids,
                               const std::map<std::string, std::string, std::less<>>& names,
                               const planning::dag::ModDag& mod_dag,
                               std::span<const project::AppliedDepOverride> overrides,
                               std::span<const planning::dag::ModDagDiagnostic> diagnostics);

// {"mod_id", "name", "position", "is_base_game"} and {"child", "parent", "status"}, in this
// order; an absent position is null.
void to_json(nlohmann::ordered_json& out, const ReviewMod& mod);
void to_json(nlohmann::ordered_json& out, const ReviewDependency& dependency);

}  // namespace kelm::merge::review
