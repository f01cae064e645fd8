/*
 * Builds the starting lineage of a base file: the adapter cuts it, the partitions are lowered in
 * parallel, and a serial loop collects them in key order. Each parallel task writes only its own
 * slot, so the output maps need no lock.
 */
#include "kelm/merge/structured/tree_kernel/root_lineage.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "kelm/util/parallel_until_first_failure.h"

namespace kelm::merge::structured::tree_kernel {

// Every partition of the base is lowered on its own, side by side; a failure is reported for the
// first partition in key order that fails, whatever the number of threads.
std::expected<std::map<PartitionKey, PartitionLineage>, std::string> vanilla_root_lineage(
    const TreePartitionAdapter& adapter, const FileStatements& vanilla, const policy::ContentFamilyMergePolicy& policy,
    std::map<PartitionKey, SharedPartition>* lowered) {
  const PartitionSource source = adapter.prepare(vanilla);
  // Compared with itself, the source yields its own definition keys, or the whole file if it is
  // not purely definitions.
  std::vector<PartitionKey> keys = partition_keys(source, source);
  std::vector<std::optional<std::expected<SharedPartition, kernel::tree::AstAdapterError>>> partitions(keys.size());
  const auto failed = util::parallel_until_first_failure(keys.size(), [&](std::size_t i) {
    partitions[i].emplace(lower_partition(source, keys[i], policy));
    return partitions[i]->has_value();
  });
  std::map<PartitionKey, PartitionLineage> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Returns before a slot at or past the failure is dereferenced as a success; later slots may
    // never have been filled.
    if (failed && i == *failed)
      return std::unexpected(
          fmt::format("failed to normalize vanilla root lineage: {}", (*partitions[i]).error().display()));
    const SharedPartition& partition = **partitions[i];
    // The tree pointer shares ownership of the whole partition, so the tree is not copied.
    PartitionLineage lineage{SharedTree(partition, &partition->tree), {}, {}};
    // Empty sets are still assigned, because rebuild_file_lineage treats a node without an origins
    // entry as an error.
    for (NodeId n = 0; n < lineage.tree->size(); ++n) lineage.node_origins.assign(n, {});
    if (lowered != nullptr) lowered->insert_or_assign(keys[i], partition);
    if (!out.try_emplace(std::move(keys[i]), std::move(lineage)).second)
      return std::unexpected("vanilla root repeated a semantic partition");
  }
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel
