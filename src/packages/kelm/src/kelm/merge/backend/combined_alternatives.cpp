#include "kelm/merge/backend/combined_alternatives.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "kelm/merge/backend/noted_records.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"

namespace kelm::merge::backend {
namespace {

using structured::merge::AlternativeCounts;

std::size_t count_at(const AlternativeCounts& counts, const std::vector<std::string>& path) {
  const auto found = counts.find(path);
  return found == counts.end() ? 0 : found->second;
}

struct ModCounts {
  std::string mod_id;
  AlternativeCounts counts;
};

model::merge::MergeReportConflictResolution record_for(const std::vector<std::string>& address, std::size_t merged,
                                                       std::size_t widest, std::span<const ModCounts> mods,
                                                       const PrecedenceLookup& precedence_of,
                                                       const ModVersions& versions) {
  std::vector<model::merge::MergeReportConflictContributor> contributors;
  for (const ModCounts& mod : mods)
    if (count_at(mod.counts, address) != 0)
      contributors.push_back(noted_contributor(mod.mod_id, precedence_of(mod.mod_id), versions));
  return noted_record(address,
                      fmt::format("joined the mods' different conditions at {} as alternatives: {} alternatives "
                                  "where each copy had at most {}; the merged condition holds when any of them does",
                                  fmt::join(address, "/"), merged, widest),
                      std::move(contributors));
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> combined_alternative_records(
    std::span<const game::eu4::script::parser::AstStatement> merged, const game::eu4::script::ParsedScriptFile* base,
    std::span<const std::string> mods, const ContributorFileLookup& file_of, const PrecedenceLookup& precedence_of,
    const ModVersions& versions, std::string_view path, const game::eu4::content::MergePolicies& policies) {
  std::vector<model::merge::MergeReportConflictResolution> out;
  if (mods.size() < 2) return out;
  structured::trigger_cases::BlockKindMemo kinds{std::string(path)};
  const AlternativeCounts merged_counts = structured::merge::count_alternatives(merged, policies, kinds);
  if (std::ranges::none_of(merged_counts, [](const auto& entry) { return entry.second >= 2; })) return out;
  const AlternativeCounts base_counts =
      base != nullptr ? structured::merge::count_alternatives(base->ast.statements, policies, kinds) : AlternativeCounts{};
  std::vector<ModCounts> mod_counts;
  for (const std::string& mod : mods)
    if (const auto* file = file_of(mod))
      mod_counts.push_back({mod, structured::merge::count_alternatives(file->ast.statements, policies, kinds)});
  for (const auto& [address, count] : merged_counts) {
    if (count < 2 || address.empty()) continue;
    std::size_t widest = count_at(base_counts, address);
    for (const ModCounts& mod : mod_counts) widest = std::max(widest, count_at(mod.counts, address));
    if (count > widest) out.push_back(record_for(address, count, widest, mod_counts, precedence_of, versions));
  }
  return out;
}

}  // namespace kelm::merge::backend
