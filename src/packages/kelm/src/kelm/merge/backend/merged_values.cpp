/*
 * Reads the final tree of each partition and writes a report record for each node whose override
 * value is not simply the one change its contributions agree on. The address names the place in
 * the report, while the key path inside the partition finds the same value in the base and mod
 * trees of the deltas. The record's contributions then choose one of three wordings: a value kept
 * while other mods only moved it, a value picked from a mod, or a computed one. Trees, deltas and
 * policies are only read, and the finished records go out through noted_record.
 */
#include "kelm/merge/backend/merged_values.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "kelm/merge/backend/noted_records.h"
#include "kelm/merge/kernel/revision_id.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::backend {
namespace {

using structured::tree_kernel::PartitionKey;
using structured::tree_kernel::PartitionLineage;

// The key path the merge recorded for the node wins over its path in the tree. In a non-file
// partition "x", the path a/b becomes x/a/b, while x/a stays as it is because the name already
// leads. A file partition gets no such prefix, so its address can be empty and the caller has to
// check.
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
  // A node without recorded contributors gives an empty list; its record is still written, with a
  // leaf that names no mods.
  const auto* set = lineage.node_contributors.find(node);
  if (set == nullptr) return mods;
  for (const auto& [id, precedence] : *set) mods.push_back(noted_contributor(id, precedence, versions));
  return mods;
}

// Equal texts, or numbers of equal value ("2" and "2.0").
bool same_value(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* a_end = nullptr;
  char* b_end = nullptr;
  const double x = std::strtod(a.c_str(), &a_end);
  const double y = std::strtod(b.c_str(), &b_end);
  // Both texts must be numbers to the last character: an end pointer still at the start means
  // nothing was parsed, and a leftover character means trailing text. So "2" equals "2.0", but "2"
  // and "2x" differ.
  return a_end != a.c_str() && *a_end == '\0' && b_end != b.c_str() && *b_end == '\0' && x == y;
}

// The result is the one change the mods made (however many made it): nothing to choose from.
bool one_change(const kernel::tree::MergedRecord& record) {
  // Reads override_value unchecked, so the caller tests it first. With no contributions all_of is
  // true, and such a node gets no record.
  return std::ranges::all_of(record.contributions, [&](const auto& contribution) {
    return same_value(contribution.second, *record.override_value);
  });
}

// The value the mods that only moved it kept, recorded as the base game's contribution; none when
// every mod that holds the value wrote it.
std::optional<std::string> kept_by_movers(const kernel::tree::MergedRecord& record) {
  const auto base = std::ranges::find(record.contributions, kernel::kBaseRevision,
                                      &std::pair<kernel::RevisionId, std::string>::first);
  return base == record.contributions.end() ? std::nullopt : std::optional(base->second);
}

// The result is one mod's value, chosen among others' changes rather than computed from them.
bool picked(const kernel::tree::MergedRecord& record) {
  // Asked only after one_change has failed, so at least one contribution differs from the result.
  // With contributions 0.15 and 0.2, a result of 0.2 is picked and 0.175 is not.
  return std::ranges::any_of(record.contributions, [&](const auto& contribution) {
    return same_value(contribution.second, *record.override_value);
  });
}

// The value of the first childless node at `key_path` in `tree`; none when there is none.
std::optional<std::string> value_at(const kernel::tree::NormalizedTree& tree, std::span<const std::string> key_path) {
  // Scans the nodes in id order, so when a key repeats at the same path only its first value is
  // seen.
  for (kernel::tree::NodeId node = 0; node < tree.size(); ++node) {
    if (!tree.children(node).empty()) continue;
    const auto value = tree.value(node);
    if (!value) continue;
    const auto path = tree.key_path(node);
    if (std::ranges::equal(path, key_path)) return std::string(*value);
  }
  return std::nullopt;
}

// The source is a delta's node or the literal "base game"; taken_from relies on that literal to
// leave the base game out of the mods it names.
struct SourceValue {
  std::string source;
  std::string value;
};

// The base game's value and each mod's own that differs from it, read in the mods' trees of the
// partition; empty when no mod's value is found.
std::vector<SourceValue> values_by_source(const PartitionKey& partition, std::span<const std::string> key_path,
                                          std::span<const structured::tree_kernel::ContributorDelta> deltas) {
  std::optional<std::string> base;
  std::vector<SourceValue> values;
  for (const auto& delta : deltas) {
    for (const auto& observation : delta.observations) {
      if (observation.partition != partition || !observation.revision_tree) continue;
      // The base value comes from the first matching observation whose base tree holds the path.
      // It has to be read before the comparison below; while it is absent, any value a mod has
      // counts as different. That comparison is by text, so "0.20" is listed against a base of
      // "0.2".
      if (!base && observation.base_tree) base = value_at(*observation.base_tree, key_path);
      if (auto value = value_at(*observation.revision_tree, key_path); value && value != base)
        values.push_back({delta.node, std::move(*value)});
    }
  }
  // The base game is put in front only when some mod's value was found, because an empty list
  // tells values_text and taken_from to use their fallback wording.
  if (!values.empty() && base) values.insert(values.begin(), {"base game", std::move(*base)});
  return values;
}

// "base game 0.25; vanillaplus 0.15; national-ideas-revised 0.2", or the record's values alone.
std::string values_text(std::span<const SourceValue> values, const kernel::tree::MergedRecord& record) {
  std::vector<std::string> texts;
  for (const auto& [source, value] : values) texts.push_back(fmt::format("{} {}", source, value));
  // The contributions carry no mod names here, so their bare values are listed, separated by
  // commas.
  if (texts.empty()) {
    for (const auto& [revision, text] : record.contributions) texts.push_back(text);
    return fmt::format("{}", fmt::join(texts, ", "));
  }
  return fmt::format("{}", fmt::join(texts, "; "));
}

// "vanillaplus's value": the mods whose value the merge took; "one mod's value" when the mods'
// own values are unknown.
std::string taken_from(std::span<const SourceValue> values, const std::string& result) {
  std::vector<std::string> mods;
  // Values are compared as numbers where possible, so each mod that wrote the result in some form
  // is named, as in "a's and b's value".
  for (const auto& [source, value] : values)
    if (source != "base game" && same_value(value, result)) mods.push_back(source + "'s");
  if (mods.empty()) return "one mod's value";
  return fmt::format("{} value", fmt::join(mods, " and "));
}

// How the merge reached the value, as a modder reads it.
std::string_view reduction_text(game::eu4::content::ScalarMergePolicy reducer) {
  using game::eu4::content::ScalarMergePolicy;
  switch (reducer) {
    case ScalarMergePolicy::Sum: return "sum of the changes";
    case ScalarMergePolicy::Avg: return "average of the changes";
    case ScalarMergePolicy::Max: return "the largest value";
    case ScalarMergePolicy::Min: return "the smallest value";
    case ScalarMergePolicy::LastWriter: return "the last mod's change";
    default: return "combined";
  }
}

std::string reduction_of(const game::eu4::content::MergePolicies& policies, std::span<const std::string> key_path) {
  const std::vector<std::string_view> path(key_path.begin(), key_path.end());
  // A reducer set for this path goes before the family's general scalar policy.
  return std::string(reduction_text(structured::policy::scalar_reducer_for(policies, path).value_or(policies.scalar)));
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> merged_value_records(
    const std::map<PartitionKey, PartitionLineage>& lineage,
    std::span<const structured::tree_kernel::ContributorDelta> deltas, const game::eu4::content::MergePolicies& policies,
    const ModVersions& versions) {
  // Records follow the map's partition order and then node ids, so equal input gives the same
  // report order.
  std::vector<model::merge::MergeReportConflictResolution> out;
  for (const auto& [partition, partition_lineage] : lineage) {
    if (!partition_lineage.tree) continue;
    const kernel::tree::NormalizedTree& tree = *partition_lineage.tree;
    for (kernel::tree::NodeId node = 0; node < tree.size(); ++node) {
      const kernel::tree::MergedRecord* record = tree.merged_record(node);
      // The order of these tests matters: one_change dereferences override_value, which must be
      // known to exist.
      if (record == nullptr || !record->override_value || one_change(*record)) continue;
      const std::vector<std::string> address = address_of(partition, tree, node, *record);
      // noted_record takes the last component of the address, so an empty one must not reach it.
      if (address.empty()) continue;
      std::vector<std::string> key_path;
      // Built apart from the address because lookups in the source trees and policies use the path
      // without the added partition name.
      if (record->override_key_path) key_path = *record->override_key_path;
      else
        for (const std::string_view component : tree.key_path(node)) key_path.emplace_back(component);
      const std::vector<SourceValue> values = values_by_source(partition, key_path, deltas);
      // Tested before picked, since the base game's contribution here stands for mods that moved
      // the value unchanged; the continue keeps the node to a single record.
      if (const auto kept = kept_by_movers(*record)) {
        out.push_back(noted_record(address,
                                   fmt::format("kept {} for {}: {} -> {}; the other mods kept the base game's {} "
                                               "and only moved it",
                                               taken_from(values, *record->override_value), fmt::join(address, "/"),
                                               values_text(values, *record), *record->override_value, *kept),
                                   mods_at(partition_lineage, node, versions)));
        continue;
      }
      // For values 0.25 in the base game, 0.15 in a and 0.2 in b under Max, this reads "base game
      // 0.25; a 0.15; b 0.2 -> 0.2 (the largest value)".
      const std::string outcome = fmt::format("{} -> {} ({})", values_text(values, *record),
                                              *record->override_value, reduction_of(policies, key_path));
      out.push_back(noted_record(address,
                                 picked(*record)
                                     ? fmt::format("took {} for {}, which the mods changed differently: {}",
                                                   taken_from(values, *record->override_value),
                                                   fmt::join(address, "/"), outcome)
                                     : fmt::format("combined the mods' changes to {}: {}", fmt::join(address, "/"),
                                                   outcome),
                                 mods_at(partition_lineage, node, versions)));
    }
  }
  return out;
}

}  // namespace kelm::merge::backend
