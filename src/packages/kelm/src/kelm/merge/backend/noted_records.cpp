/*
 * Builds informational report records, each with a single leaf. The key path overload splits its
 * address and hands over to the other one, which orders the mods and fills the record.
 */
#include "kelm/merge/backend/noted_records.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace kelm::merge::backend {

model::merge::MergeReportConflictContributor noted_contributor(std::string mod_id, std::uint64_t precedence,
                                                               const ModVersions& versions) {
  // The id is moved into the source, so the result has to take it back from there.
  CandidateSource source = candidate_source(std::move(mod_id), precedence, versions);
  return {std::move(source.mod_id), std::move(source.mod_version), source.precedence};
}

model::merge::MergeReportConflictResolution noted_record(
    std::string address_path, std::string address_key, std::string reason,
    std::vector<model::merge::MergeReportConflictContributor> mods) {
  // Sorting here frees callers from ordering the mods: precedence 1 comes before 2, and equal
  // precedences go by mod id.
  std::ranges::stable_sort(mods, [](const auto& a, const auto& b) {
    return std::tie(a.precedence, a.mod_id) < std::tie(b.precedence, b.mod_id);
  });
  model::merge::LeafConflictDetail leaf;
  leaf.address_path = std::move(address_path);
  leaf.address_key = std::move(address_key);
  leaf.contributors = std::move(mods);
  model::merge::MergeReportConflictResolution record;
  record.reason = std::move(reason);
  record.deferred_reason = model::merge::DeferredUnitReason::Information;
  record.leaf_conflicts.push_back(std::move(leaf));
  return record;
}

model::merge::MergeReportConflictResolution noted_record(
    std::span<const std::string> address, std::string reason,
    std::vector<model::merge::MergeReportConflictContributor> mods) {
  // The address needs at least one component, since end() - 1 and back() are invalid on an empty
  // span. a/b/c gives path "a/b" and key "c"; a lone "a" gives an empty path.
  std::string path = fmt::format("{}", fmt::join(address.begin(), address.end() - 1, "/"));
  return noted_record(std::move(path), address.back(), std::move(reason), std::move(mods));
}

}  // namespace kelm::merge::backend
