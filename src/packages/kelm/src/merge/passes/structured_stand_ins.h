#pragma once
// STAND-INS, to be replaced by the structured merge's own pieces when they land: the partitions
// of a merged file, the unit's semantic lineage, the fresh normalisation of one partition and
// the semantic no-op test of two statements. The per-file passes (base-game pruning, provenance
// tooltips) are written against these signatures, so swapping them changes no pass.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/eu4/content/merge_policies.h"
#include "game/eu4/script/parser/ast.h"
#include "merge/kernel/tree/ast_adapter_error.h"
#include "merge/kernel/tree/normalized_tree.h"
#include "merge/kernel/tree/tree_policy.h"

namespace kelm::merge::passes {

using game::eu4::script::parser::AstStatement;
using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;

// The whole file, or one definition: the statements of one top-level assignment key.
struct Partition {
  enum class Kind : std::uint8_t { FileNode, Definition };
  Kind kind = Kind::FileNode;
  std::string name;  // Definition: the key

  static Partition file_node() { return {}; }
  static Partition definition(std::string name) { return {Kind::Definition, std::move(name)}; }

  friend auto operator<=>(const Partition&, const Partition&) = default;
  friend bool operator==(const Partition&, const Partition&) = default;
};

// Debug form: FileNode, or Definition("name").
std::ostream& operator<<(std::ostream& os, const Partition& partition);
// Debug form of a set: {FileNode, Definition("a")}.
std::string debug_partition_set(const std::set<Partition>& partitions);

// Who contributed a node: a mod (absent for the base game) and the order number the lineage
// gives it. Ordered by mod id, the base game first, then by order number.
struct Origin {
  std::optional<std::string> mod_id;
  std::uint64_t order = 0;

  friend auto operator<=>(const Origin&, const Origin&) = default;
  friend bool operator==(const Origin&, const Origin&) = default;
};

using NodeOrigins = std::map<NodeId, std::set<Origin>>;

// The final lineage of one partition: its merged tree and, per node, the origins (base game
// included) and the sources the merge took it from.
struct PartitionLineage {
  NormalizedTree final_tree;
  NodeId root = NormalizedTree::kRoot;
  NodeOrigins origins;
  NodeOrigins sources;
};

using SemanticLineage = std::map<Partition, PartitionLineage>;

// What normalising a partition needs: the unit's tree policy.
struct NormalizationContext {
  const kernel::tree::ClausewitzTreePolicy* policy = nullptr;
};

// The whole file when it holds a top-level item, else one partition per distinct top-level
// assignment key; comments belong to no partition.
std::map<Partition, std::vector<AstStatement>> partition_statements(std::string_view game_path,
                                                                     std::span<const AstStatement> statements);

// The partition's statements, comments left out, lowered under one file root.
std::expected<NormalizedTree, kernel::tree::AstAdapterError> normalize_partition(
    std::span<const AstStatement> statements, const NormalizationContext& context);

// Whether the merged statement means what the base game's does: equal canonical encodings
// (comments inside blocks do not count). Never fails in this form.
std::expected<bool, std::string> compare_review_sources(std::string_view game_path, const AstStatement& base,
                                                        const AstStatement& merged,
                                                        const game::eu4::content::MergePolicies& policies);

}  // namespace kelm::merge::passes
