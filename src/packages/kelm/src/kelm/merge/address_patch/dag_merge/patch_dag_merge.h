#pragma once
// The address-patch merge of one unit over its mods' dependency graph: the DAG walk with the
// patch baseline protocol, then the records a report needs of it: conflicts that siblings left
// and a descendant's own change settled ("downstream_override"), which mods' versions of each
// top-level definition survive, and which mods touched each one.

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/address_patch/dag_merge/definition_provenance.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag_join/path_inputs.h"
#include "kelm/merge/resolution/conflict_handler.h"

namespace kelm::merge::address_patch::dag_merge {

struct PatchDagMergeInput {
  game::eu4::content::MergeKeySource merge_key_source;
  const planning::dag::PathDag& unit;
  std::vector<patch::AstStatement> base_statements;  // empty without a base file
  const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& contributor_lookup;
  game::eu4::content::MergePolicies policies;
  resolution::conflict_handler::ConflictHandler* conflict_handler = nullptr;
  std::string key_text;
  const game::eu4::script::ParsedScriptFile* running_base_template = nullptr;
  // Node id to content hash; empty keeps both caches off.
  std::map<std::string, std::string, std::less<>> content_hashes;
};

struct PatchDagMergeOutput {
  std::vector<patch_merge::SiblingPatchSet> node_patch_sets;
  std::vector<patch::AstStatement> statements;
  std::vector<patch_merge::AddressResolution> resolved;
  std::vector<patch_merge::AddressResolution> unresolved;  // open conflicts of the root
  std::vector<resolution::conflict_view::RuleDecision> decision_records;  // sorted
  std::map<std::string, patch_merge::FileDecision> file_decisions;
  std::set<std::string> kept_files;
  patch_merge::SiblingMergeStats stats;
  ContributorsByKey definition_provenance;
  TraceContributorsByKey trace_contributors;
};

// Fails with the pipeline's text: a dependency cycle, or a handler that aborted.
std::expected<PatchDagMergeOutput, std::string> merge_patch_dag(const PatchDagMergeInput& input);

// The open conflicts among `outcomes`, as `Conflict` values.
std::vector<patch_merge::resolution::Conflict> open_conflicts(std::span<const patch_merge::AddressResolution> outcomes);

// The file form: graph, parsed files and base file from the unit's contributors; content hashes
// of the contributing mods that carry one.
struct FilePatchDagMerge {
  const planning::dag_join::VanillaBaselineRequest& baseline;
  game::eu4::content::MergeKeySource merge_key_source;
  game::eu4::content::MergePolicies policies;
  resolution::conflict_handler::ConflictHandler* conflict_handler = nullptr;
  std::string key_text;
};
std::expected<PatchDagMergeOutput, std::string> merge_file_patch_dag(const FilePatchDagMerge& request);

}  // namespace kelm::merge::address_patch::dag_merge
