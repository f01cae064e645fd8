/*
 * Reports conditions that the merge turned into alternatives no single copy had. It counts the
 * alternatives of each block in the merged statements, keeps the addresses with two or more, and
 * looks those up in the base game's copy and in each mod's. A block with more alternatives than
 * its widest copy gets one kind of record. A block that did not grow, but equals no copy and was
 * changed by two or more mods, gets the other kind. All sides are read with the same policies and
 * block-kind memo, and are matched up by address.
 */
#include "kelm/merge/backend/combined_alternatives.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>

#include "kelm/merge/backend/noted_records.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"

namespace kelm::merge::backend {
namespace {

using structured::merge::Alternative;
using structured::merge::AlternativeCounts;
using structured::merge::AlternativeSets;
using Address = std::vector<std::string>;

// An address the copy does not hold counts as 0, so a copy without the block does not raise the
// widest count.
std::size_t count_at(const AlternativeCounts& counts, const Address& path) {
  const auto found = counts.find(path);
  return found == counts.end() ? 0 : found->second;
}

// Null means the copy has no entry at the address, which the callers keep apart from an entry that
// differs. The pointer goes into `sets`, so it is good only as long as that map stands.
const std::vector<Alternative>* set_at(const AlternativeSets& sets, const Address& path) {
  const auto found = sets.find(path);
  return found == sets.end() ? nullptr : &found->second;
}

// One mod's copy as the comparison sees it: the counts come from its whole file, the sets are
// asked for at the joined addresses alone.
struct ModCounts {
  std::string mod_id;
  AlternativeCounts counts;
  AlternativeSets sets;
};

// A mod that wrote one condition (no alternatives) and added conditions to it: where the merged
// block holds other alternatives beside it, those conditions no longer hold for the whole block.
std::vector<std::string> narrowed_guards(const Alternative& own, const std::vector<Alternative>* base,
                                         const std::vector<Alternative>& merged, const std::string& mod) {
  std::vector<std::string> out;
  // Only a base block with a single alternative shows which conditions the mod added. Without a
  // base block, or with several alternatives in it, `before` is null and each condition of the mod
  // is looked at.
  const Alternative* before = base != nullptr && base->size() == 1 ? &base->front() : nullptr;
  for (const std::string& condition : own) {
    // A condition the base already had was not added by this mod. The binary searches here and
    // below need the conditions of an alternative to be in sorted order.
    if (before != nullptr && std::ranges::binary_search(*before, condition)) continue;
    const auto holding = std::ranges::count_if(
        merged, [&](const Alternative& alternative) { return std::ranges::binary_search(alternative, condition); });
    // A condition found in no alternative was not carried over as written, and one found in all of
    // them still guards the whole block. With 3 merged alternatives, a count of 1 or 2 is
    // reported, 0 and 3 are not.
    if (holding == 0 || static_cast<std::size_t>(holding) == merged.size()) continue;
    out.push_back(fmt::format("{}'s `{}` now holds for {} of the {} alternatives only", mod, condition, holding,
                              merged.size()));
  }
  return out;
}

struct Joined {
  Address address;
  std::vector<std::string> mods;  // the mods whose copies of the block differ from the base game's
  // Empty, or a text that brings its own leading space and parentheses, so that it can be put
  // straight after the record's last word.
  std::string detail;
};

// A merged disjunction that neither the base game nor any mod wrote, where two or more mods
// changed the block: each mod's change holds in the merge, but not the condition any of them meant.
std::optional<Joined> joined_without_growth(const Address& address, const std::vector<Alternative>& merged,
                                            const std::vector<Alternative>* base, std::span<const ModCounts> mods) {
  // A merged block equal to the base game's, or further down to one mod's copy, is a condition
  // somebody wrote, so there is nothing to report.
  if (base != nullptr && *base == merged) return std::nullopt;
  Joined out{address, {}, {}};
  std::vector<std::string> guards;
  for (const ModCounts& mod : mods) {
    const auto* own = set_at(mod.sets, address);
    if (own == nullptr) continue;
    if (*own == merged) return std::nullopt;
    // A copy left as the base has it is not a change. Without a base block, each mod that holds
    // the block counts as having changed it.
    if (base != nullptr && *own == *base) continue;
    out.mods.push_back(mod.mod_id);
    if (own->size() == 1) std::ranges::move(narrowed_guards(own->front(), base, merged, mod.mod_id), std::back_inserter(guards));
  }
  if (out.mods.size() < 2) return std::nullopt;
  out.detail = guards.empty() ? std::string() : fmt::format(" ({})", fmt::join(guards, "; "));
  return out;
}

std::vector<model::merge::MergeReportConflictContributor> contributors_of(const std::vector<std::string>& mods,
                                                                          const PrecedenceLookup& precedence_of,
                                                                          const ModVersions& versions) {
  std::vector<model::merge::MergeReportConflictContributor> out;
  for (const std::string& mod : mods) out.push_back(noted_contributor(mod, precedence_of(mod), versions));
  return out;
}

// Names each mod whose copy holds the block at all, whether it changed the block or not; the
// overload for `Joined` names only the mods whose copies differ from the base game's.
model::merge::MergeReportConflictResolution record_for(const Address& address, std::size_t merged,
                                                       std::size_t widest, std::span<const ModCounts> mods,
                                                       const PrecedenceLookup& precedence_of,
                                                       const ModVersions& versions) {
  std::vector<std::string> named;
  for (const ModCounts& mod : mods)
    if (count_at(mod.counts, address) != 0) named.push_back(mod.mod_id);
  return noted_record(address,
                      fmt::format("joined the mods' different conditions at {} as alternatives: {} alternatives "
                                  "where each copy had at most {}; the merged condition holds when any of them does",
                                  fmt::join(address, "/"), merged, widest),
                      contributors_of(named, precedence_of, versions));
}

model::merge::MergeReportConflictResolution record_for(const Joined& joined, std::size_t merged,
                                                       const PrecedenceLookup& precedence_of,
                                                       const ModVersions& versions) {
  return noted_record(joined.address,
                      fmt::format("joined {}'s different changes of the conditions at {} as alternatives of an OR "
                                  "that no mod wrote: the merged condition holds when any of its {} alternatives "
                                  "does{}",
                                  fmt::join(joined.mods, "'s and "), fmt::join(joined.address, "/"), merged,
                                  joined.detail),
                      contributors_of(joined.mods, precedence_of, versions));
}

}  // namespace

std::vector<model::merge::MergeReportConflictResolution> combined_alternative_records(
    std::span<const game::eu4::script::parser::AstStatement> merged, const game::eu4::script::ParsedScriptFile* base,
    std::span<const std::string> mods, const ContributorFileLookup& file_of, const PrecedenceLookup& precedence_of,
    const ModVersions& versions, std::string_view path, const game::eu4::content::MergePolicies& policies) {
  std::vector<model::merge::MergeReportConflictResolution> out;
  // One mod alone has no other mod's condition to be joined with, so nothing needs counting.
  if (mods.size() < 2) return out;
  structured::trigger_cases::BlockKindMemo kinds{std::string(path)};
  const AlternativeCounts merged_counts = structured::merge::count_alternatives(merged, policies, kinds);
  std::vector<Address> joined_blocks;
  // A block with fewer than two alternatives is no disjunction, and the empty address names no
  // block. The sets below are gathered only for the addresses kept here.
  for (const auto& [address, count] : merged_counts)
    if (count >= 2 && !address.empty()) joined_blocks.push_back(address);
  if (joined_blocks.empty()) return out;
  const AlternativeCounts base_counts =
      base != nullptr ? structured::merge::count_alternatives(base->ast.statements, policies, kinds) : AlternativeCounts{};
  const AlternativeSets merged_sets = structured::merge::alternatives_at(merged, policies, kinds, joined_blocks);
  const AlternativeSets base_sets = base != nullptr ? structured::merge::alternatives_at(
                                                          base->ast.statements, policies, kinds, joined_blocks)
                                                    : AlternativeSets{};
  std::vector<ModCounts> mod_counts;
  // A mod whose file lookup gives null is left out: it neither raises the widest count nor counts
  // as having changed a block.
  for (const std::string& mod : mods)
    if (const auto* file = file_of(mod))
      mod_counts.push_back({mod, structured::merge::count_alternatives(file->ast.statements, policies, kinds),
                            structured::merge::alternatives_at(file->ast.statements, policies, kinds, joined_blocks)});
  for (const Address& address : joined_blocks) {
    const std::size_t count = merged_counts.at(address);
    // With 1 alternative in the base and 1 and 2 in two mods, the widest is 2: a merged count of 3
    // is reported as growth, while a merged count of 2 goes on to the comparison of the sets.
    std::size_t widest = count_at(base_counts, address);
    for (const ModCounts& mod : mod_counts) widest = std::max(widest, count_at(mod.counts, address));
    if (count > widest) {
      out.push_back(record_for(address, count, widest, mod_counts, precedence_of, versions));
      // Growth already explains the block, so an address gets one record at most.
      continue;
    }
    const auto* merged_set = set_at(merged_sets, address);
    if (merged_set == nullptr) continue;
    if (auto joined = joined_without_growth(address, *merged_set, set_at(base_sets, address), mod_counts))
      out.push_back(record_for(*joined, count, precedence_of, versions));
  }
  return out;
}

}  // namespace kelm::merge::backend
