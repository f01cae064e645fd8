#pragma once
// The interface through which the merge run hands one structured merge unit to a merge backend,
// the request it builds for the unit and the three outcomes a backend returns: merged text with
// its side records, unresolved conflicts, or an error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/merge/backend/stale_targets.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/merge/backend/unit_conflicts.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/provenance_names.h"
#include "kelm/merge/output/materialize/unit_analysis.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag_join/path_inputs.h"
#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/resolution/conflict_view.h"
#include "kelm/merge/structured/tree_kernel/file_selection.h"
#include "kelm/merge/structured/tree_kernel/merge_evidence.h"
#include "kelm/merge/structured/tree_kernel/vanilla_base.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/model/merge/merge_trace.h"
#include "kelm/project/applied_dep_override.h"
#include "kelm/project/project_config.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::check::runtime {
class VerifiedAstStore;
}
namespace kelm::merge::planning::dag_join {
class PlaysetNames;
}

namespace kelm::merge::transform {
class EntityTransform;
}

namespace kelm::merge::backend {

struct MergeBackendInfo {
  std::string_view name;
  bool capability_a = false;
  bool capability_b = false;
  friend bool operator==(const MergeBackendInfo&, const MergeBackendInfo&) = default;
};

struct MergeBackendCodes {
  std::uint8_t code_a = 0;
  std::uint8_t code_b = 0;
  friend bool operator==(const MergeBackendCodes&, const MergeBackendCodes&) = default;
};

using DependencyPairCount = output::materialize::DependencyPairCount;

// The playset's mod graph and the values that travel with it to the path DAG builder and to the
// rule scope of the rule-based conflict handler. Borrowed.
struct UnitModDag {
  const planning::dag::ModDag& graph;
  const planning::dag::ReplacePathPolicy& replace_policy;
  // Dependency edges the run ignores.
  std::span<const project::AppliedDepOverride> overrides;
};

// A per-path unit: its contributors in contributor order. Borrowed.
struct FileUnitInput {
  std::span<const planning::dag_join::UnitContributor> contributors;
};

// A definition-module unit: the module's path DAG, its base-game file and one parsed file per DAG
// node, and the files each definition is read from, which resolution rules may name. Borrowed.
struct DefinitionModuleUnitInput {
  const planning::dag_join::PathInputs* module = nullptr;
  const resolution::conflict_handler::DefinitionSourceFiles* definition_files = nullptr;
};

using BackendUnitInput = std::variant<FileUnitInput, DefinitionModuleUnitInput>;

// What the merge run hands a backend for one unit; everything is borrowed for the call.
struct BackendUnitRequest {
  std::string unit_path;
  BackendUnitInput input;
  const game::eu4::content::ContentFamilyDescriptor& family;
  UnitModDag mod_dag;
  std::span<const project::DepOverride> ignored_dependency_pairs;
  const project::ResolutionMap& resolutions;
  const ModVersions& mod_versions;
  const ModNames& mod_names;
  const project::EmitConfig& emit_options;
  const check::runtime::VerifiedAstStore& ast_store;
  std::shared_ptr<const transform::EntityTransform> transform;
  bool gui_scroll_merge = false;
  bool provenance = false;
  structured::tree_kernel::VanillaBaseRequirement base_requirement =
      structured::tree_kernel::VanillaBaseRequirement::Required;
  // A directory above the unit that a merged descriptor replaces: the game loads no base-game
  // file there, so nothing may be pruned as equal to the base game.
  bool base_hidden = false;
  resolution::conflict_handler::ConflictHandler* handler = nullptr;
  std::optional<std::filesystem::path> project_path;
  // What the playset loads from a unit's folder; null where nobody asks.
  const planning::dag_join::PlaysetNames* playset_names = nullptr;
};

// The files a definition-module unit's definitions are read from; null for a per-path unit.
const resolution::conflict_handler::DefinitionSourceFiles* definition_files_of(const BackendUnitRequest& request);

struct BackendMerged {
  std::string text;
  std::vector<DependencyPairCount> dependency_pair_counts;
  std::vector<StaleVanillaTargetDescriptor> stale_vanilla_targets;
  std::vector<model::merge::HandlerResolutionRecord> handler_resolutions;
  std::unordered_map<std::string, structured::tree_kernel::FileSelection> chosen_files;
  std::unordered_set<std::string> kept_files;
  std::uint64_t pruned = 0;
  structured::tree_kernel::ContributorsByKey contributors_by_key;
  model::merge::MergeTraceDefinitions evidence;
  output::materialize::ProvenanceLocalisationMap provenance;
  bool semantic_noop = false;
  // Values computed from several mods' changes, for the report; their paths are the caller's.
  std::vector<model::merge::MergeReportConflictResolution> merged_values;
};

struct BackendUnresolved {
  std::string message;
  std::vector<UnitConflictDescriptor> conflicts;
  std::vector<model::merge::HandlerResolutionRecord> handler_resolutions;
  std::vector<resolution::conflict_view::ConflictView> candidate_views;
  bool all_deferred_by_rules = false;
  // Every conflict is kelm's own failure to write what it merged, not a disagreement of the mods.
  bool kelm_failure = false;
  // The unit with every merged definition and, for each conflicting one, the version the playset
  // loads; absent when the conflicting definitions cannot be told apart (whole files then).
  std::optional<BackendMerged> fallback;
  std::vector<model::merge::ConflictFallback> fallbacks;
};

using BackendUnitResult = std::variant<BackendMerged, BackendUnresolved, error::MergeError>;

class MergeBackend {
 public:
  virtual ~MergeBackend() = default;
  virtual MergeBackendInfo info() const = 0;
  virtual MergeBackendCodes codes() const = 0;
  virtual BackendUnitResult analyze(const BackendUnitRequest& request) const = 0;
};

// Adds each count into the row of the same mod id and dependency (byte equality), clamped to
// 4,294,967,295; a count without a row is dropped.
void add_stage_counts(std::vector<DependencyPairCount>& rows, std::vector<DependencyPairCount> counts);

}  // namespace kelm::merge::backend
