#pragma once
// The per-file structured merge that the tree joins call: a base and its revisions lowered to
// normalized trees, merged N ways under the content family's policy and rendered back, with the
// comments carried across as trivia. `normalize_file_input` lowers one input the same way for
// lineage and conflict candidates.
//
// Around the tree merge: trigger-case chains merged case by case, inputs prepared (numbers,
// multi-line strings, trigger predicates), control-flow findings sent to review, and the merged
// statements finished (predicates simplified, redundant ruler fallbacks of event files dropped,
// number widths restored).

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <span>
#include <utility>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/merge/kernel/conflict/exact_conflict_decision.h"
#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/numeric/fraction_digits.h"
#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::structured::merge {

using ScriptFileInput = game::eu4::script::parser::AstFile;

// A rewritten revision's tree before rewriting, and the map from nodes of the rewritten tree to
// nodes of that one.
using RewriteProvenance =
    std::map<kernel::RevisionId, std::pair<kernel::tree::NormalizedTree, std::map<kernel::tree::NodeId, kernel::tree::NodeId>>>;

// The tree a revision was lowered to. Revisions that read like the base share one tree.
using RevisionTrees = std::map<kernel::RevisionId, std::shared_ptr<const kernel::tree::NormalizedTree>>;

struct StructuredMergeOutput {
  ScriptFileInput merged;    // after the output passes
  ScriptFileInput rendered;  // as rendered, before them
  kernel::tree::NormalizedTree base_tree;
  kernel::nway_merge::NWayMergeOutput driver;
  RevisionTrees revision_trees;
  RewriteProvenance rewrite_provenance;
};

// `revisions` are numbered from 1 in list order. `known`: matchings made before the merge, which
// the N-way merge takes where their trees read the same as the ones it lowered.
std::expected<StructuredMergeOutput, kernel::tree::AstAdapterError> merge_file_partition(
    const ScriptFileInput& base, std::span<const ScriptFileInput* const> revisions,
    const game::eu4::content::MergePolicies& policies, bool event_file,
    std::span<const kernel::conflict::ExactConflictDecision> resolutions,
    std::span<const kernel::nway_merge::KnownMatching> known = {});

// The same against the caller's rule pack (which types the numeric fields) and with the transform
// given by the caller rather than chosen by the file's family.
std::expected<StructuredMergeOutput, kernel::tree::AstAdapterError> merge_structured_file(
    const ScriptFileInput& base, std::span<const ScriptFileInput* const> revisions,
    const game::eu4::content::MergePolicies& policies, const game::schema::query::CwtQuery& rules, bool event_file,
    std::span<const kernel::conflict::ExactConflictDecision> resolutions,
    std::shared_ptr<const transform::EntityTransform> transform,
    std::span<const kernel::nway_merge::KnownMatching> known = {});

// The merge of pieces that the trigger-case rewrite cuts out of a file: the merged file when the
// merge succeeded without conflict, else nothing.
std::optional<ScriptFileInput> merge_nested_file(const ScriptFileInput& base,
                                                 std::span<const ScriptFileInput> revisions,
                                                 const game::eu4::content::MergePolicies& policies,
                                                 const game::schema::query::CwtQuery& rules);

// One input lowered to its normalized tree; the widths its numbers lose go into `fraction_digits`.
std::expected<kernel::tree::NormalizedTree, kernel::tree::AstAdapterError> normalize_file_input(
    const ScriptFileInput& input, const game::eu4::content::MergePolicies& policies,
    std::shared_ptr<const transform::EntityTransform> transform, numeric::FractionDigitTable& fraction_digits);

}  // namespace kelm::merge::structured::merge
