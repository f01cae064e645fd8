#include "kelm/merge/backend/merged_values.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "kelm/merge/backend/noted_records.h"

namespace kelm::merge::backend {
namespace {

using structured::tree_kernel::PartitionKey;
using structured::tree_kernel::PartitionLineage;

std::vector<std::string> address_of(const PartitionKey& partition, const kernel::tree::NormalizedTree& tree,
                                    kernel::tree::NodeId node, const kernel::tree::MergedRecord& record) {
  std::vector<std::string> address;
  if (record.override_key_path) {
    address = *record.override_key_path;
  } else {
    for (const std::string_view component : tree.key_path(node)) address.emplace_back(component);
  }
  // A definition's own partition starts below the definition: name it first.
  if (!partition.is_file() && (address.empty() || address.front() != partition.name))
    address.insert(address.begin(), partition.name);
  return address;
}

std::vector<model::merge::MergeReportConflictContributor> mods_at(const PartitionLineage& lineage,
                                                                  kernel::tree::NodeId node,
                                                                  const ModVersions& versions) {
  std::vector<model::merge::MergeReportConflictContributor> mods;
  const auto* set = lineage.node_contributors.find(node);
  if (set == nullptr) return mods;
  for (const auto& [id, precedence] : *set) mods.push_back(noted_contributor(id, precedence, versions));
  return mods;
}

// A result that one mod's value already gives (the others kept the base value) is no value the
// merge made up.
bool some_mod_wrote(const kernel::tree::MergedRecord& record) {
  const double result = std::strtod(record.override_value->c_str(), nullptr);
  return std::ranges::any_of(record.contributions, [&](const auto& contribution) {
    return contribution.second == *record.override_value || std::strtod(contribution.second.c_str(), nullptr) == result;
  });
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> merged_value_records(
    const std::map<PartitionKey, PartitionLineage>& lineage, const ModVersions& versions) {
  std::vector<model::merge::MergeReportConflictResolution> out;
  for (const auto& [partition, partition_lineage] : lineage) {
    if (!partition_lineage.tree) continue;
    const kernel::tree::NormalizedTree& tree = *partition_lineage.tree;
    for (kernel::tree::NodeId node = 0; node < tree.size(); ++node) {
      const kernel::tree::MergedRecord* record = tree.merged_record(node);
      if (record == nullptr || !record->override_value || some_mod_wrote(*record)) continue;
      const std::vector<std::string> address = address_of(partition, tree, node, *record);
      if (address.empty()) continue;
      std::vector<std::string> values;
      for (const auto& [revision, text] : record->contributions) values.push_back(text);
      out.push_back(noted_record(address,
                                 fmt::format("combined the mods' changes to {}: {} -> {}", fmt::join(address, "/"),
                                             fmt::join(values, ", "), *record->override_value),
                                 mods_at(partition_lineage, node, versions)));
    }
  }
  return out;
}

}  // namespace kelm::merge::backend
