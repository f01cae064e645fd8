#pragma once
// The culture correspondence of one culture module: the dependency-ordered pipeline walks the
// mods' module documents with the culture observation, and the observations give the
// correspondence.

#include <optional>
#include <string_view>
#include <unordered_map>

#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/transform/culture/correspondence/build_correspondence.h"
#include "kelm/merge/transform/culture/dag/culture_observation.h"

namespace kelm::merge::transform::culture::dag {

// The code of every finding the parent view makes itself.
inline constexpr std::string_view kUnresolvedParentView = "unresolved_culture_parent_view";

struct CultureParentViewInputs {
  std::string_view path;  // the module's game path
  const planning::dag::PathDag& dag;
  const game::eu4::script::ParsedScriptFile* base = nullptr;  // none without a base-game document
  const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& documents;  // by mod id
  const game::eu4::content::MergePolicies& merge_policies;
  const ReviewedCultureMapping& reviewed;
};

// None for a path that is no culture document; otherwise the correspondence of the module, or
// the findings that stop one (a parent that is no hierarchy and a failed run give one finding
// each, without location).
std::optional<correspondence::BuiltCorrespondence> culture_parent_view(const CultureParentViewInputs& inputs);

}  // namespace kelm::merge::transform::culture::dag
