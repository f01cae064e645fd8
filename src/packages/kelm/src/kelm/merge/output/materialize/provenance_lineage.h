#pragma once
// The unit's semantic lineage as the provenance passes read it: per partition of the merged file,
// its final normalized tree and, per node, the origins (base game included) and the sources the
// merge took it from. Built from the lineage the tree merge records while it joins, and the final
// statements cut and lowered the way that merge cuts and lowers them, so the two can be compared
// node for node.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/partition.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::output::materialize {

using game::eu4::script::parser::AstStatement;
using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;
using Partition = structured::tree_kernel::PartitionKey;

// Debug form: FileNode, or Definition("name").
std::string debug_partition(const Partition& partition);
// Debug form of a set: {FileNode, Definition("a")}.
std::string debug_partition_set(const std::set<Partition>& partitions);

// Who contributed a node: a mod (absent for the base game) and the order number the lineage
// gives it (the mod's precedence).
struct Origin {
  std::optional<std::string> mod_id;
  std::uint64_t order = 0;

  friend auto operator<=>(const Origin&, const Origin&) = default;
  friend bool operator==(const Origin&, const Origin&) = default;
};

using NodeOrigins = std::map<NodeId, std::set<Origin>>;

struct PartitionLineage {
  std::shared_ptr<const NormalizedTree> final_tree;
  NodeId root = NormalizedTree::kRoot;
  NodeOrigins origins;
  NodeOrigins sources;
};

using SemanticLineage = std::map<Partition, PartitionLineage>;

// What lowering a partition of the final file needs: the unit's family policy and the transform
// the unit's joins lowered whole files with.
struct NormalizationContext {
  const structured::policy::ContentFamilyMergePolicy* policy = nullptr;
  std::shared_ptr<const transform::EntityTransform> transform;
  // The merge cut the unit's files into definitions (a definition module), else it took them whole.
  bool definitions = true;
};

// The view of the merge's own lineage. A node whose origin set is empty came from the base game
// unchanged (the root of the merge gives base-game nodes no contributor), so it names the base game.
SemanticLineage provenance_lineage(
    const std::map<structured::tree_kernel::PartitionKey, structured::tree_kernel::PartitionLineage>& lineage);

// The partitions of the final statements as the merge cuts a file: with `definitions`, one per
// distinct top-level assignment key unless the file holds a top-level item; else the whole file.
// Comments belong to no definition.
std::map<Partition, std::vector<AstStatement>> partition_statements(std::span<const AstStatement> statements,
                                                                    bool definitions);

// One partition's statements lowered as the merge lowers that partition.
std::expected<NormalizedTree, kernel::tree::AstAdapterError> normalize_partition(
    std::string_view game_path, const Partition& partition, std::span<const AstStatement> statements,
    const NormalizationContext& context);

}  // namespace kelm::merge::output::materialize
