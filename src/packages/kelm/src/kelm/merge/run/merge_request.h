#pragma once
// What the analysis driver hands one merge run: the request with its settings, the places the
// run writes and reads, the transformations in force and withheld, and the unit analysis that
// the worker pool calls.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm/merge/output/materialize/unit_analysis.h"
#include "kelm/merge/output/materialize/unit_output.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/run/run_progress.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/project/applied_dep_override.h"
#include "kelm/project/project_config.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::planning::dag_join {
class PlaysetNames;
}

namespace kelm::merge::run {

struct MergeRequest {
  model::merge::MergeReportScope scope = model::merge::MergeReportScope::FullProductMerge;
  std::set<std::string, std::less<>> retained_paths;  // retained_path_evaluation only
  std::optional<std::uint64_t> memory_budget_bytes;   // replaces the measured budget
  std::vector<project::AppliedDepOverride> dep_overrides;
  project::ResolutionMap resolutions;
  output::FrozenPayloads frozen_payloads;
  resolution::conflict_handler::ConflictHandler* handler = nullptr;  // required
  // Where answers given at a prompt are appended; present only with an interactive handler.
  std::optional<std::filesystem::path> resolution_persist_path;
  analyze::CancellationToken cancel;
  std::size_t workers = 1;
  model::merge::MergeBackendId backend = model::merge::MergeBackendId::GumtreePcsNway;
  bool game_base = true;
  bool include_base = false;
  bool gui_scroll_merge = false;
  bool force = false;
  bool ignore_replace_path = false;
  bool provenance = false;
  // Units that did not merge may be analysed again on the calling thread, where an
  // interactive handler can ask.
  bool reanalyse_on_caller = false;
  project::EmitConfig emit;
};

// Whether the backend keeps definitions it could not read with confidence only when asked to:
// with such a backend `--force` keeps them; the address-patch backend always reports them.
bool force_keeps_unreadable_definitions(model::merge::MergeBackendId backend);

struct RunPaths {
  std::filesystem::path staging_root;
  std::filesystem::path output_directory;  // as the user named it
  std::optional<std::filesystem::path> prior_output_root;
  std::filesystem::path source_playset;
};

struct TransformState {
  std::span<const transform::PreparedTransformation> transformations;  // in force
  std::span<const transform::PreparedTransformation> withheld;
};

// What the units' analysis reads beside its plan entry; shared by every worker.
struct UnitAnalysisInputs {
  const input::resolve::InputInventory& inventory;
  const MergeRequest& request;
  std::string cache_key;
  std::span<const project::AppliedDepOverride> dropped_dependencies;
  const std::map<std::string, std::string, std::less<>>& mod_versions;
  const std::map<std::string, std::string, std::less<>>& mod_names;
  const planning::dag::ModDag& mod_dag;
  // Directories the merged descriptor replaces: the game loads no base-game file below them.
  const std::set<std::string>& replaced_directories;
  std::span<const transform::PreparedTransformation> transformations;  // in force
  // The run's memory budget: a unit whose merge alone would need more is not merged.
  std::uint64_t memory_budget = std::numeric_limits<std::uint64_t>::max();
  // What the playset loads from the folders whose files share their names.
  const planning::dag_join::PlaysetNames* playset_names = nullptr;
};

// The analysis of one unit, called by the worker pool: `on_worker` is false on the calling
// thread. It may throw; the run turns that into the unit's `panicked` outcome.
struct UnitAnalyzer {
  std::function<output::materialize::UnitAnalysis(const model::merge::MergePlanEntry& entry,
                                                  const UnitAnalysisInputs& inputs, bool on_worker)>
      analyse;
  std::function<std::uint64_t(const model::merge::MergePlanEntry& entry, const UnitAnalysisInputs& inputs)>
      memory_estimate;
};

struct ProgressSink {
  ProgressObserver* observer = nullptr;
  ProgressClock::time_point started{};
};

}  // namespace kelm::merge::run
