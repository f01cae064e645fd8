#include "kelm/merge/structured/tree_kernel/root_lineage.h"

#include <fmt/format.h>

namespace kelm::merge::structured::tree_kernel {

std::expected<std::map<PartitionKey, PartitionLineage>, std::string> vanilla_root_lineage(
    const TreePartitionAdapter& adapter, const FileStatements& vanilla, const policy::ContentFamilyMergePolicy& policy) {
  const PartitionSource source = adapter.prepare(vanilla);
  std::map<PartitionKey, PartitionLineage> out;
  for (PartitionKey& key : partition_keys(source, source)) {
    auto tree = normalize_partition_isolated(source, key, policy);
    if (!tree) return std::unexpected(fmt::format("failed to normalize vanilla root lineage: {}", tree.error().display()));
    PartitionLineage lineage{std::make_shared<const kernel::tree::NormalizedTree>(std::move(*tree)), {}, {}};
    for (NodeId n = 0; n < lineage.tree->size(); ++n) lineage.node_origins.assign(n, {});
    if (!out.try_emplace(std::move(key), std::move(lineage)).second)
      return std::unexpected("vanilla root repeated a semantic partition");
  }
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel
