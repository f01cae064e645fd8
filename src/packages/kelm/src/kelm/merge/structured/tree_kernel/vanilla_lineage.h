#pragma once
// The bridge from a merge unit to the DAG merge of semantic trees: the base game's file checked
// against what the unit expects, the tree join that fits the file, the base game's lineage as the
// root of the merge, and afterwards which mods reached which top-level definition.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag_join/path_inputs.h"
#include "kelm/merge/structured/tree_kernel/merge_evidence.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/structured/tree_kernel/vanilla_base.h"

namespace kelm::merge::resolution::conflict_handler {
class ConflictHandler;
}
namespace kelm::merge::transform {
class EntityTransform;
}

namespace kelm::merge::structured::tree_kernel {

// The base game's partitions as the root of the merge lowered them, and the transform that took
// part, so that later looks at the base game's copy need not lower it again.
struct LoweredBase {
  std::shared_ptr<const transform::EntityTransform> transform;
  std::map<PartitionKey, SharedTree> partitions;
};

struct VanillaLineageOutput {
  std::vector<game::eu4::script::parser::AstStatement> base_statements;
  std::vector<game::eu4::script::parser::AstStatement> merged_statements;
  SemanticMergeComputation computation;
  ContributorsByKey contributors_by_key;
  TraceContributorsByKey dependency_closure;
  LoweredBase lowered_base;
  // The transform the joins lowered whole files with, base game or not.
  std::shared_ptr<const transform::EntityTransform> transform;
  // The pipeline failed after a join had left conflicts open: `computation` is that earlier state
  // and this is the failure, which the unit must still report, since the contributors after it
  // never reached the merge.
  std::optional<std::string> stopped_early;
};

struct PerPathLineageRequest {
  planning::dag_join::VanillaBaselineRequest baseline;
  const game::eu4::content::MergePolicies& policies;
  std::shared_ptr<const transform::EntityTransform> transform;
  VanillaBaseRequirement base_requirement = VanillaBaseRequirement::Required;
};

std::expected<VanillaLineageOutput, std::string> per_path_lineage(
    const PerPathLineageRequest& request, resolution::conflict_handler::ConflictHandler& handler);

std::expected<VanillaLineageOutput, std::string> definition_module_lineage(
    std::shared_ptr<const transform::EntityTransform> transform, const planning::dag::PathDag& dag,
    const std::optional<game::eu4::script::ParsedScriptFile>& vanilla,
    const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& contributors,
    const game::eu4::content::MergePolicies& policies, VanillaBaseRequirement base_requirement,
    resolution::conflict_handler::ConflictHandler& handler);

// The top-level definition key a node of a revision delta belongs to: none for the root, for a
// top-level node that is no keyed assignment, or for anything below such a node. Revision 0 is
// the delta's base tree, `revision` its revised tree; any other number is an error.
std::expected<std::optional<std::string>, std::string> project_delta_node(const PartitionObservation& observation,
                                                                         kernel::RevisionId revision, NodeId node);

// Per touched key, the trace records of the mods that touched it: the mods walked by DAG level,
// then precedence, then id (a mod without level or precedence last).
TraceContributorsByKey mod_dependency_closure(const std::map<std::string, std::set<std::string>>& touched_keys,
                                              const planning::dag::PathDag& dag);

}  // namespace kelm::merge::structured::tree_kernel
