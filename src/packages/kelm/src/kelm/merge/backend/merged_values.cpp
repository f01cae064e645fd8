#include "kelm/merge/backend/merged_values.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "kelm/merge/backend/noted_records.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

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

// The value of the first childless node at `key_path` in `tree`; none when there is none.
std::optional<std::string> value_at(const kernel::tree::NormalizedTree& tree, std::span<const std::string> key_path) {
  for (kernel::tree::NodeId node = 0; node < tree.size(); ++node) {
    if (!tree.children(node).empty()) continue;
    const auto value = tree.value(node);
    if (!value) continue;
    const auto path = tree.key_path(node);
    if (std::ranges::equal(path, key_path)) return std::string(*value);
  }
  return std::nullopt;
}

// "base game 0.25; vanillaplus 0.15; national-ideas-revised 0.2": the base game's value and each
// mod's own, read in the mods' trees of the partition; empty when no mod's value is found.
std::string values_by_source(const PartitionKey& partition, std::span<const std::string> key_path,
                             std::span<const structured::tree_kernel::ContributorDelta> deltas) {
  std::optional<std::string> base;
  std::vector<std::string> mods;
  for (const auto& delta : deltas) {
    for (const auto& observation : delta.observations) {
      if (observation.partition != partition || !observation.revision_tree) continue;
      if (!base && observation.base_tree) base = value_at(*observation.base_tree, key_path);
      if (auto value = value_at(*observation.revision_tree, key_path); value && value != base)
        mods.push_back(fmt::format("{} {}", delta.node, *value));
    }
  }
  if (mods.empty()) return {};
  if (base) mods.insert(mods.begin(), fmt::format("base game {}", *base));
  return fmt::format("{}", fmt::join(mods, "; "));
}

// How the merge reached the value, as a modder reads it.
std::string_view reduction_text(game::eu4::content::ScalarMergePolicy reducer) {
  using game::eu4::content::ScalarMergePolicy;
  switch (reducer) {
    case ScalarMergePolicy::Sum: return "sum of the changes";
    case ScalarMergePolicy::Avg: return "average of the changes";
    case ScalarMergePolicy::Max: return "the largest value";
    case ScalarMergePolicy::Min: return "the smallest value";
    default: return "combined";
  }
}

std::string reduction_of(const game::eu4::content::MergePolicies& policies, std::span<const std::string> key_path) {
  const std::vector<std::string_view> path(key_path.begin(), key_path.end());
  return std::string(reduction_text(structured::policy::scalar_reducer_for(policies, path).value_or(policies.scalar)));
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> merged_value_records(
    const std::map<PartitionKey, PartitionLineage>& lineage,
    std::span<const structured::tree_kernel::ContributorDelta> deltas, const game::eu4::content::MergePolicies& policies,
    const ModVersions& versions) {
  std::vector<model::merge::MergeReportConflictResolution> out;
  for (const auto& [partition, partition_lineage] : lineage) {
    if (!partition_lineage.tree) continue;
    const kernel::tree::NormalizedTree& tree = *partition_lineage.tree;
    for (kernel::tree::NodeId node = 0; node < tree.size(); ++node) {
      const kernel::tree::MergedRecord* record = tree.merged_record(node);
      if (record == nullptr || !record->override_value || some_mod_wrote(*record)) continue;
      const std::vector<std::string> address = address_of(partition, tree, node, *record);
      if (address.empty()) continue;
      std::vector<std::string> key_path;
      if (record->override_key_path) key_path = *record->override_key_path;
      else
        for (const std::string_view component : tree.key_path(node)) key_path.emplace_back(component);
      std::string values = values_by_source(partition, key_path, deltas);
      if (values.empty()) {
        std::vector<std::string> texts;
        for (const auto& [revision, text] : record->contributions) texts.push_back(text);
        values = fmt::format("{}", fmt::join(texts, ", "));
      }
      out.push_back(noted_record(address,
                                 fmt::format("combined the mods' changes to {}: {} -> {} ({})", fmt::join(address, "/"),
                                             values, *record->override_value, reduction_of(policies, key_path)),
                                 mods_at(partition_lineage, node, versions)));
    }
  }
  return out;
}

}  // namespace kelm::merge::backend
