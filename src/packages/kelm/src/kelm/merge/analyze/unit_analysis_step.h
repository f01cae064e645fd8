#pragma once
// The analysis of one merge unit: from its strategy, nothing to do, a localisation merge, or the
// structural merge of a file or of a definition module through the run's merge backend. Never
// fails as a whole; a failure becomes the unit's or the module's outcome.

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/backend/merge_backend.h"
#include "kelm/merge/output/materialize/unit_analysis.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/run/merge_request.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/project/applied_dep_override.h"
#include "kelm/project/project_config.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::planning::dag_join {
class PlaysetNames;
}

namespace kelm::model::merge {

// What every unit of a run shares; all borrowed.
struct UnitContext {
  const kelm::merge::backend::MergeBackend& backend;
  const input::resolve::InputInventory& inventory;
  const kelm::merge::planning::dag::ModDag& mod_dag;
  const kelm::merge::planning::dag::ReplacePathPolicy& replace_policy;
  std::span<const project::AppliedDepOverride> dep_overrides;
  const project::ResolutionMap& resolutions;
  const kelm::merge::backend::ModVersions& mod_versions;
  const kelm::merge::backend::ModNames& mod_names;
  const project::EmitConfig& emit;
  std::span<const kelm::merge::transform::PreparedTransformation> transformations;
  const std::set<std::string>& replaced_directories;
  bool game_base = true;
  bool gui_scroll_merge = false;
  bool provenance = false;
  const kelm::merge::planning::dag_join::PlaysetNames* playset_names = nullptr;
};

// The run's conflict handler, present only on the calling thread.
struct HandlerPart {
  kelm::merge::resolution::conflict_handler::ConflictHandler* handler = nullptr;
  std::optional<std::filesystem::path> project_path;
};

kelm::merge::output::materialize::UnitAnalysis analyze_unit(const UnitContext& context, const MergePlanEntry& unit,
                                                             const HandlerPart& handler = {});

// The run body's unit analysis through `backend`, which must outlive the run.
kelm::merge::run::UnitAnalyzer backend_unit_analyzer(const kelm::merge::backend::MergeBackend& backend);

}  // namespace kelm::model::merge
