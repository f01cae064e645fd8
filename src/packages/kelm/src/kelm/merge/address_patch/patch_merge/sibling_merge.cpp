/*
 * Merges the patch lists of sibling mods in two phases: everything is resolved first, then the
 * conflicts are reported. Sets are sorted, agreed renames are applied, look-alike lone insertions
 * are noted, and the sibling rules edit the sets in place before their patches are tabled by
 * address. Near-duplicate groups take their addresses out of that table first, kind clashes are
 * then sought among the rest, and what remains goes through the policies address by address. The
 * first-writer and first-index tables filled during the walk supply the later sorting, and one
 * stats object is passed through the stages.
 */
#include "kelm/merge/address_patch/patch_merge/sibling_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/address_patch/patch_merge/patch_kinds.h"
#include "kelm/merge/address_patch/patch_merge/rename.h"
#include "kelm/merge/address_patch/patch_merge/resolve.h"
#include "kelm/merge/address_patch/patch_merge/sibling_order.h"
#include "kelm/merge/address_patch/patch_merge/sibling_rules.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using game::eu4::content::MergePolicies;
using patch::ClausewitzPatch;
using patch::InsertNode;
using patch::PatchAddress;

// The bound is inclusive: a score of exactly 0.7f still counts as a near-duplicate.
constexpr float kNearDuplicateSimilarity = 0.7f;

// The lone top-level insertion of an assignment that makes up a whole set, if that is all it has.
const InsertNode* lone_top_level_insert(const SiblingPatchSet& set) {
  // An empty set fails this test too, so front() below has an element to read. The returned
  // pointer points into the set and is good only while its patches are left alone.
  if (set.patches.size() != 1) return nullptr;
  const auto* insert = std::get_if<InsertNode>(&set.patches.front());
  if (insert == nullptr || !insert->path.empty() || !insert->statement.is_assignment()) return nullptr;
  return insert;
}

// Both tests must pass: one key contains the other, in either direction, and the values score high
// enough. Equal keys are turned away, since two writers of one key are a matter for the ordinary
// grouping by address. Values for which no score can be given do not count as near-duplicates.
bool near_duplicates(const InsertNode& a, const InsertNode& b) {
  if (a.key == b.key) return false;
  if (a.key.find(b.key) == std::string::npos && b.key.find(a.key) == std::string::npos) return false;
  const auto score = patch::value_similarity(a.statement.value(), b.statement.value());
  return score && *score >= kNearDuplicateSimilarity;
}

// Sets whose lone insertions look alike (a_events beside a_events_fix), joined into groups
// through the pairs they share; each group lists its set indexes in order and names the set the
// marked (earlier) one of its first pair.
struct NearDuplicateSets {
  std::vector<std::size_t> sets;
  std::size_t marked = 0;
  std::string key;  // the marked insertion's
  std::vector<std::string> entries;  // "`{key}` from `{mod}`" per insertion
};

// Compares the candidates pairwise and joins matches with a union-find over set indexes. If set 0
// matches 1 and 1 matches 2, all three form one group even when 0 and 2 do not match directly. The
// indexes refer to positions in `sets`, so the vector must not be reordered or resized while the
// result is in use.
std::vector<NearDuplicateSets> find_near_duplicate_sets(const std::vector<SiblingPatchSet>& sets) {
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < sets.size(); ++i)
    if (lone_top_level_insert(sets[i]) != nullptr) candidates.push_back(i);
  // Sized by all sets rather than by candidates, so set indexes can be used directly.
  std::vector<std::size_t> parent(sets.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  // Halves the path as it climbs, pointing the nodes it visits at their grandparents to keep later
  // lookups short.
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<bool> paired(sets.size(), false);
  std::vector<std::size_t> marks;
  for (std::size_t a = 0; a < candidates.size(); ++a)
    for (std::size_t b = a + 1; b < candidates.size(); ++b) {
      const std::size_t i = candidates[a], j = candidates[b];
      if (!near_duplicates(*lone_top_level_insert(sets[i]), *lone_top_level_insert(sets[j]))) continue;
      // With equal precedence and mod id neither set is less, so the mark falls on `j`.
      const bool i_first =
          std::tie(sets[i].precedence, sets[i].mod_id) < std::tie(sets[j].precedence, sets[j].mod_id);
      marks.push_back(i_first ? i : j);
      paired[i] = paired[j] = true;
      parent[root(j)] = root(i);
    }
  // Roots are looked up only after all pairs are joined, because a root can change with a later
  // join. Walking the candidates in ascending order keeps both the groups and the sets inside them
  // in index order.
  std::unordered_map<std::size_t, std::size_t> group_of_root;
  std::vector<NearDuplicateSets> groups;
  for (std::size_t i : candidates) {
    if (!paired[i]) continue;
    const auto [slot, inserted] = group_of_root.try_emplace(root(i), groups.size());
    // The mark starts one past the last index, so the first min() below always replaces it. Each
    // group has at least one mark, as a set gets here only by being in a pair.
    if (inserted) groups.push_back({{}, sets.size(), {}, {}});
    groups[slot->second].sets.push_back(i);
  }
  for (std::size_t m : marks) {
    NearDuplicateSets& group = groups[group_of_root.at(root(m))];
    // With marks 0 and 1 in one group the smallest index, 0, names it.
    group.marked = std::min(group.marked, m);
  }
  // Keys and mod ids are copied into strings here, so the message keeps the wording of the
  // insertions as they were before the sibling rules edit the sets.
  for (NearDuplicateSets& group : groups) {
    group.key = lone_top_level_insert(sets[group.marked])->key;
    for (std::size_t i : group.sets)
      group.entries.push_back(fmt::format("`{}` from `{}`", lone_top_level_insert(sets[i])->key, sets[i].mod_id));
  }
  return groups;
}

// The contributions table: entries in the order the grouping walk first met their addresses.
class ContributionTable {
 public:
  // The index stores positions rather than pointers, because `entries_` may reallocate as it
  // grows. A repeated address appends to its existing entry and keeps its place.
  void add(const PatchAddress& address, PatchContribution contribution) {
    const auto [slot, inserted] = index_.try_emplace(address, entries_.size());
    if (inserted) entries_.emplace_back(address, std::vector<PatchContribution>{});
    entries_[slot->second].second.push_back(std::move(contribution));
  }
  // The pointer is valid until the next add() or take_remaining().
  const std::vector<PatchContribution>* find(const PatchAddress& address) const {
    const auto found = index_.find(address);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  // Drops the addresses; their contributions are answered through a group.
  void remove(const std::vector<PatchAddress>& addresses) {
    // The entry stays in place and only its position is noted, as erasing it would shift the
    // positions held in `index_`. Unknown or already removed addresses are skipped, and find()
    // gives null for a removed one from here on.
    for (const PatchAddress& address : addresses) {
      const auto found = index_.find(address);
      if (found == index_.end()) continue;
      removed_.push_back(found->second);
      index_.erase(found);
    }
  }
  // Moves the entries out, so this must be the last use of the table; the index is not updated to
  // match.
  std::vector<AddressEntry> take_remaining() {
    std::vector<bool> gone(entries_.size(), false);
    for (std::size_t i : removed_) gone[i] = true;
    std::vector<AddressEntry> remaining;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (!gone[i]) remaining.push_back(std::move(entries_[i]));
    return remaining;
  }

 private:
  std::vector<AddressEntry> entries_;
  std::unordered_map<PatchAddress, std::size_t, patch::PatchAddressHash> index_;
  std::vector<std::size_t> removed_;
};

// Gathers what was written at the addresses of the group's insertions, including contributions
// from sets outside the group that wrote to the same address. The path stays empty because the
// insertions are top-level.
AddressGroup near_duplicate_group(const NearDuplicateSets& found, const std::vector<SiblingPatchSet>& sets,
                                  const ContributionTable& table, const MergePolicies& policies) {
  AddressGroup group{{}, found.key, {}, {}, {}};
  for (std::size_t i : found.sets) {
    // The sets were matched before the sibling rules ran, so a set may have lost its patch since.
    if (sets[i].patches.empty()) continue;
    PatchAddress address = patch::patch_address(sets[i].patches.front(), policies);
    // Two sets of one group can insert the same key, for example both beside a longer one. The
    // table entry already holds both contributions, so adding it twice would double them.
    if (std::ranges::find(group.addresses, address) != group.addresses.end()) continue;
    if (const auto* contributions = table.find(address))
      group.contributions.insert(group.contributions.end(), contributions->begin(), contributions->end());
    group.addresses.push_back(std::move(address));
  }
  std::ranges::sort(group.addresses);
  group.message = fmt::format("sibling mods inserted near-duplicate definitions: {}", fmt::join(found.entries, ", "));
  return group;
}

bool keyed_by_child_field(const MergePolicies& policies) {
  return std::holds_alternative<game::eu4::content::key_source::ContainerChildFieldValue>(
             policies.nested_merge_key_source) ||
         std::holds_alternative<game::eu4::content::key_source::ChildFieldValue>(policies.nested_merge_key_source);
}

// Edits the sets in place, so it must run before the grouping walk. List insertions are converted
// first, and the later rules therefore see the converted patches.
void apply_sibling_rules(std::vector<SiblingPatchSet>& sets, const MergePolicies& policies, SiblingMergeStats& stats) {
  insert_as_list_append(sets, collect_list_append_addresses(sets));
  if (keyed_by_child_field(policies) && policies.list != game::eu4::content::ListMergePolicy::Replace &&
      sets.size() >= 2)
    keep_shared_list_item_removals(sets, collect_list_item_removers(sets, policies), count_sibling_mods(sets),
                                   policies);
  if (policies.edit_wins_over_remove) {
    std::uint64_t dropped = 0;
    apply_edit_wins_over_remove(sets, collect_writer_paths(sets), dropped);
    // The grouping walk counts the patches still in the sets; those dropped here are added now so
    // that the total includes them.
    stats.patches += dropped;
    stats.edit_over_remove += dropped;
  }
}

// The tables of the grouping walk: sets in order, each set's patches in list order.
struct Grouping {
  FirstWriterTable first_writers;
  FirstIndexTable first_indexes;
  ContributionTable table;
};

// Fills three tables in one pass. Patches are copied into the contributions, which leaves `sets`
// intact for near_duplicate_group() to read afterwards.
Grouping group_patches(const std::vector<SiblingPatchSet>& sets, const MergePolicies& policies,
                       SiblingMergeStats& stats) {
  Grouping g;
  for (const SiblingPatchSet& set : sets)
    for (std::size_t index = 0; index < set.patches.size(); ++index) {
      ++stats.patches;
      const ClausewitzPatch& p = set.patches[index];
      PatchAddress address = patch::patch_address(p, policies);
      record_first_writer(g.first_writers, address, {set.mod_id, set.precedence, index});
      const auto [slot, inserted] = g.first_indexes.try_emplace({address, set.precedence, set.mod_id}, index);
      // Within one set the index only rises, so the first one stands. The minimum matters when two
      // sets share precedence and mod id: indexes 4 and then 1 leave 1.
      if (!inserted) slot->second = std::min(slot->second, static_cast<std::uint64_t>(index));
      g.table.add(address, {set.mod_id, p, set.precedence});
    }
  return g;
}

// Takes the grouped addresses out of `entries` and returns the groups in their order: the
// near-duplicate insertions and the kind clashes.
std::vector<AddressGroup> take_groups(const std::vector<NearDuplicateSets>& near_duplicates,
                                      const std::vector<SiblingPatchSet>& sets, Grouping& g,
                                      std::vector<AddressEntry>& entries, const MergePolicies& policies,
                                      SiblingMergeStats& stats) {
  std::vector<AddressGroup> groups;
  for (const NearDuplicateSets& found : near_duplicates) {
    // Removing the addresses right after building the group keeps them out of the kind check
    // below, and a later group that shares an address finds no contributions there.
    groups.push_back(near_duplicate_group(found, sets, g.table, policies));
    g.table.remove(groups.back().addresses);
    ++stats.conflicts;
  }
  entries = g.table.take_remaining();
  for (AddressGroup& group : check_patch_kinds(entries, stats)) groups.push_back(std::move(group));
  for (AddressGroup& group : groups) sort_group_contributions(group.contributions, g.first_indexes, policies);
  sort_address_groups(groups, g.first_writers);
  std::unordered_set<PatchAddress, patch::PatchAddressHash> grouped;
  for (const AddressGroup& group : groups) grouped.insert(group.addresses.begin(), group.addresses.end());
  // Addresses of kind clashes were still in `entries` when the check ran. Erasing them keeps an
  // address from being both resolved by policy and reported with its group.
  std::erase_if(entries, [&](const AddressEntry& entry) { return grouped.contains(entry.first); });
  return groups;
}

}  // namespace

// Sums counter by counter, so a counter added to the struct needs a line here or it is lost from
// combined totals.
void SiblingMergeStats::add(SiblingMergeStats& into, const SiblingMergeStats& from) {
  into.patches += from.patches;
  into.single_writer += from.single_writer;
  into.identical += from.identical;
  into.policy_resolved += from.policy_resolved;
  into.conflicts += from.conflicts;
  into.edit_over_remove += from.edit_over_remove;
}

std::expected<void, error::MergeError> report_conflict(SiblingMergeOutcome& outcome, const HandlerContext& context,
                                                       std::size_t& i, std::size_t n, const PatchAddress& address,
                                                       std::vector<PatchContribution> contributions,
                                                       std::string message) {
  // `i` is left untouched on this path, since no position is shown.
  if (context.handler == nullptr) {
    outcome.unresolved.push_back({address.path, address.key, std::move(contributions), std::move(message)});
    return {};
  }
  // Raised before the call, so the handler sees positions from 1 to `n`. The caller keeps one `i`
  // across its conflicts.
  ++i;
  context.handler->set_position(i, n);
  return ask_conflict_handler(outcome, *context.handler, context.file, address, std::move(contributions),
                              std::move(message));
}

// No conflict is reported until all addresses are resolved, because the handler is told the total
// with the first question.
std::expected<SiblingMergeOutcome, error::MergeError> merge_sibling_patches(std::vector<SiblingPatchSet> sets,
                                                                            const MergePolicies& policies,
                                                                            const HandlerContext& context) {
  SiblingMergeOutcome outcome;
  SiblingMergeStats& stats = outcome.stats;
  // Makes the result independent of the order the sets came in, except that sets equal in
  // precedence and mod id keep their given order.
  std::ranges::stable_sort(sets, {}, [](const SiblingPatchSet& s) { return std::tie(s.precedence, s.mod_id); });
  // Renames are settled before any key is compared or any address computed, so patches that use an
  // old name group with those that use the new one.
  if (const RenameTable renames = collect_agreed_renames(sets); !renames.empty())
    for (SiblingPatchSet& set : sets)
      for (ClausewitzPatch& p : set.patches) p = rewrite_patch_with_renames(std::move(p), renames);
  // Runs before the rules, so whether an insertion stands alone is judged by the mod's whole list
  // and not by what the rules leave of it.
  const std::vector<NearDuplicateSets> near_duplicates = find_near_duplicate_sets(sets);
  apply_sibling_rules(sets, policies, stats);

  Grouping grouping = group_patches(sets, policies, stats);
  std::vector<AddressEntry> entries;
  std::vector<AddressGroup> groups = take_groups(near_duplicates, sets, grouping, entries, policies, stats);
  sort_address_entries(entries, grouping.first_writers);

  std::vector<AddressResolution> outcomes;
  outcomes.reserve(entries.size());
  // Starts from the groups, which are all conflicts, and grows with each entry the policies cannot
  // settle. With 2 groups and 1 such entry, `n` is 3: the entry is shown as 1 of 3 and the groups
  // as 2 and 3.
  std::size_t n = groups.size();
  for (AddressEntry& entry : entries) {
    outcomes.push_back(resolve_address_group(std::move(entry.first), std::move(entry.second), policies, stats));
    if (std::holds_alternative<resolution::Conflict>(outcomes.back())) ++n;
  }

  std::size_t i = 0;
  // Walks in the sorted entry order, which the resolved list keeps. A handler error returns at
  // once, and later conflicts are not asked about.
  for (AddressResolution& r : outcomes) {
    auto* c = std::get_if<resolution::Conflict>(&r);
    if (c == nullptr) {
      outcome.resolved.push_back(std::move(r));
      continue;
    }
    if (auto reported = report_conflict(outcome, context, i, n, {std::move(c->path), std::move(c->key)},
                                        std::move(c->contributions), std::move(c->message));
        !reported)
      return std::unexpected(std::move(reported.error()));
  }
  for (AddressGroup& group : groups)
    if (auto reported = report_conflict(outcome, context, i, n, {std::move(group.path), std::move(group.key)},
                                        std::move(group.contributions), std::move(group.message));
        !reported)
      return std::unexpected(std::move(reported.error()));
  return outcome;
}

}  // namespace kelm::merge::address_patch::patch_merge
