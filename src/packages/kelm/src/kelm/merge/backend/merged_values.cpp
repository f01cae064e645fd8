#include "kelm/merge/backend/merged_values.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kelm::merge::backend {
namespace {

using structured::tree_kernel::LineageContributor;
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
  std::vector<LineageContributor> sorted(set->begin(), set->end());
  std::ranges::sort(sorted, [](const auto& a, const auto& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
  for (const auto& [id, precedence] : sorted) {
    const auto version = versions.find(id);
    mods.push_back({id, version == versions.end() ? std::string("unknown") : version->second, precedence});
  }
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
      model::merge::LeafConflictDetail leaf;
      leaf.address_key = address.back();
      leaf.address_path = fmt::format("{}", fmt::join(address.begin(), address.end() - 1, "/"));
      leaf.contributors = mods_at(partition_lineage, node, versions);
      model::merge::MergeReportConflictResolution resolution;
      resolution.reason = fmt::format("combined the mods' changes to {}: {} -> {}", fmt::join(address, "/"),
                                      fmt::join(values, ", "), *record->override_value);
      resolution.deferred_reason = model::merge::DeferredUnitReason::NeedsUserChoice;
      resolution.leaf_conflicts.push_back(std::move(leaf));
      out.push_back(std::move(resolution));
    }
  }
  return out;
}

}  // namespace kelm::merge::backend
