/*
 * Turns open conflicts into what a unit reports about them. Descriptors and summary lines are
 * built separately but both follow the order of the conflicts, so equal positions in the two lists
 * concern the same conflict. The candidates of a descriptor are the distinct writers among the
 * conflict's contributions.
 */
#include "kelm/merge/address_patch/patch_merge/unresolved_patch_conflicts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using backend::CandidateSource;

// Reported for a mod that has no entry in the version map.
constexpr std::string_view kUnknownVersion = "unknown";

std::vector<CandidateSource> candidate_sources(std::span<const PatchContribution> contributions,
                                               const ModVersions& mod_versions) {
  std::vector<CandidateSource> sources;
  for (const PatchContribution& c : contributions) {
    const auto version = mod_versions.find(c.mod_id);
    sources.push_back({c.mod_id, std::string(version == mod_versions.end() ? kUnknownVersion : version->second),
                       c.precedence});
  }
  // Sorting comes first because `std::unique` only drops neighbours, and it uses the same two
  // fields as `same_writer`. Contributions from b at 2, a at 1 and b at 2 leave a, then b; one mod
  // at two precedences stays twice.
  std::ranges::stable_sort(sources, [](const CandidateSource& a, const CandidateSource& b) {
    return std::tie(a.precedence, a.mod_id) < std::tie(b.precedence, b.mod_id);
  });
  const auto same_writer = [](const CandidateSource& a, const CandidateSource& b) {
    return a.mod_id == b.mod_id && a.precedence == b.precedence;
  };
  sources.erase(std::unique(sources.begin(), sources.end(), same_writer), sources.end());
  return sources;
}

}  // namespace

std::vector<backend::UnitConflictDescriptor> describe_unresolved_patch_conflicts(
    model::game_path::GamePath unit_path, std::span<const resolution::Conflict> conflicts,
    const ModVersions& mod_versions) {
  std::vector<backend::UnitConflictDescriptor> descriptors;
  descriptors.reserve(conflicts.size());
  for (const resolution::Conflict& conflict : conflicts) {
    // The path parts a and b give "a/b"; an empty path gives an empty address.
    std::string address = fmt::format("{}", fmt::join(conflict.path, "/"));
    // Computed before the descriptor is built, because `address` is moved into it there.
    std::string id = project::compute_conflict_id(unit_path.as_str(), address, conflict.key);
    descriptors.push_back(
        {.address = std::move(address),
         .key = conflict.key,
         .conflict_id = std::move(id),
         .candidates = candidate_sources(conflict.contributions, mod_versions),
         .schema_verdict = game::eu4::cwt::schema_conflict_verdict(unit_path, conflict.path, conflict.message)});
  }
  return descriptors;
}

std::vector<std::string> conflict_summary_lines(std::span<const resolution::Conflict> conflicts) {
  std::vector<std::string> lines;
  lines.reserve(conflicts.size());
  for (const resolution::Conflict& conflict : conflicts) lines.push_back(fmt::format("{}: {}", conflict.key, conflict.message));
  return lines;
}

std::vector<patch::AstStatement> vanilla_assignments_with_key(std::span<const patch::AstStatement> statements,
                                                              std::string_view key) {
  // The kind is tested before the key, so `key()` is only called on assignments.
  std::vector<patch::AstStatement> matches;
  for (const patch::AstStatement& statement : statements)
    if (statement.is_assignment() && statement.key() == key) matches.push_back(statement);
  return matches;
}

}  // namespace kelm::merge::address_patch::patch_merge
