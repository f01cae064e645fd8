/*
 * Turns the lineage recorded by the tree merge into per-node origin sets, and cuts and lowers
 * final statements into partitions with the same keys. The provenance passes use both halves
 * together: partition_statements yields the partitions, normalize_partition makes a fresh tree of
 * each, and that tree is compared with the final tree held in the lineage view before node ids are
 * looked up in it.
 */
#include "kelm/merge/output/materialize/provenance_lineage.h"

#include <fmt/format.h>

#include "kelm/util/debug_quoted.h"

namespace kelm::merge::output::materialize {

namespace tree_kernel = structured::tree_kernel;

std::string debug_partition(const Partition& partition) {
  if (partition.is_file()) return "FileNode";
  return fmt::format("Definition({})", util::debug_quoted(partition.name));
}

std::string debug_partition_set(const std::set<Partition>& partitions) {
  std::string out = "{";
  const char* separator = "";
  for (const Partition& p : partitions) {
    out += separator + debug_partition(p);
    separator = ", ";
  }
  return out + "}";
}

SemanticLineage provenance_lineage(const std::map<tree_kernel::PartitionKey, tree_kernel::PartitionLineage>& lineage) {
  SemanticLineage out;
  for (const auto& [key, entry] : lineage) {
    // A partition without a final tree has no nodes to describe and gets no entry in the view.
    if (!entry.tree) continue;
    PartitionLineage view{entry.tree, NormalizedTree::kRoot, {}, {}};
    for (const auto& [node, origins] : entry.node_origins) {
      std::set<Origin>& into = view.origins[node];
      // The default Origin has no mod id and so means the base game. Readers can then take an
      // absent node as an error instead of guessing.
      if (origins.empty()) into.insert(Origin{});
      for (const auto& o : origins) into.insert(Origin{o.mod_id, o.precedence});
    }
    for (const auto& [node, contributors] : entry.node_contributors) {
      // Sources are copied as recorded, without the base-game substitute that empty origin sets
      // get above.
      std::set<Origin>& into = view.sources[node];
      for (const auto& [id, precedence] : contributors) into.insert(Origin{id, precedence});
    }
    out.emplace(key, std::move(view));
  }
  return out;
}

std::map<Partition, std::vector<AstStatement>> partition_statements(std::span<const AstStatement> statements,
                                                                    bool definitions) {
  std::map<Partition, std::vector<AstStatement>> out;
  for (const AstStatement& s : statements) {
    // One deciding statement makes the whole file a single partition: a top-level item when
    // cutting by definition, otherwise the first statement that is not a comment. A comment-only
    // file thus yields no partition.
    if (definitions ? !s.is_item() : s.is_comment()) continue;
    out[Partition::file()].assign(statements.begin(), statements.end());
    return out;
  }
  // Repeated keys share a partition in file order: a, b, a gives two statements for a and one for
  // b.
  for (const AstStatement& s : statements)
    if (s.is_assignment()) out[Partition::definition(std::string(s.key()))].push_back(s);
  return out;
}

std::expected<NormalizedTree, kernel::tree::AstAdapterError> normalize_partition(std::string_view game_path,
                                                                                 const Partition& partition,
                                                                                 std::span<const AstStatement> statements,
                                                                                 const NormalizationContext& context) {
  const tree_kernel::FileStatements file{std::string(game_path), {statements.begin(), statements.end()}};
  // The source points at the local file, which has to stay alive until the lowering below returns.
  tree_kernel::PartitionSource source{context.transform, &file, std::nullopt};
  if (!partition.is_file()) source.definitions = tree_kernel::index_definitions(file);
  // The policy is dereferenced unchecked, so the context must carry one.
  return tree_kernel::normalize_partition_isolated(source, partition, *context.policy);
}

}  // namespace kelm::merge::output::materialize
