/*
 * Turns two occurrence lists of one key into the removals and appends that lead from the
 * baseline's list to the mod's. Values become small class ids, match_occurrences pairs equal ids
 * in order, and emit_list_changes writes a patch for what stays unpaired. The ids mean something
 * only within one comparison, so both sides must be numbered by the same table.
 * reconcile_root_list_items repeats the matching with exact digests and has to run after the loose
 * diff, because it filters its candidates by the patches already there.
 */
#include "kelm/merge/address_patch/patch/list_item_diff.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "kelm/merge/address_patch/patch/loose_value_classes.h"
#include "kelm/game/eu4/script/canonical_encoding.h"

namespace kelm::merge::address_patch::patch {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Longest common subsequence of the two middles by a table filled from the end.
void match_by_table(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::size_t offset,
                    Pairs& pairs) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t width = m + 1;
  // Cell (i, j) is the length of the longest common subsequence of a from i on and b from j on.
  // The extra row and column stay zero, so the fill can read i + 1 and j + 1 without a bounds
  // test.
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    if (a[i] == b[j] && at(i, j) == at(i + 1, j + 1) + 1) {
      pairs.emplace_back(offset + i++, offset + j++);
    } else if (at(i + 1, j) < at(i, j + 1)) {
      // Only a strictly better remainder skips a mod element. For a = {1, 2} and b = {2, 1}, at(1,
      // 0) and at(0, 1) are both 1, so the base advances and the pair kept is (1, 0); another tie
      // rule would change which occurrences are patched.
      ++j;
    } else {
      ++i;
    }
  }
}

// Each base element takes the first equal mod element after the last one taken.
void match_greedily(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::size_t offset,
                    Pairs& pairs) {
  // The result can be shorter than the longest match: for a = {3, 1, 2} and b = {1, 2, 3}, the 3
  // takes position 2 and leaves nothing for 1 and 2, so one pair is found where two were possible.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> positions;
  for (std::size_t j = b.size(); j-- > 0;) positions[b[j]].push_back(j);  // back = smallest
  std::size_t next = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto found = positions.find(a[i]);
    if (found == positions.end()) continue;
    // Positions before `next` would cross a pair already taken. Since `next` only grows, they can
    // be dropped for good, and each mod position is pushed and popped at most once over the whole
    // pass.
    std::vector<std::size_t>& queue = found->second;
    while (!queue.empty() && queue.back() < next) queue.pop_back();
    if (queue.empty()) continue;
    pairs.emplace_back(offset + i, offset + queue.back());
    next = queue.back() + 1;
    queue.pop_back();
  }
}

// The pointers reach into the statements, which must outlive the result.
std::vector<const AstValue*> values_of(Occurrences occurrences) {
  std::vector<const AstValue*> values;
  values.reserve(occurrences.size());
  for (const AstStatement* s : occurrences) values.push_back(&s->value());
  return values;
}

// `position` is the index in the base list, while `ordinal` counts only the earlier loosely equal
// values.
RemoveListItem removal(const PatchPath& path, std::string_view key, const AstValue& value, std::uint64_t ordinal,
                       std::uint64_t position) {
  return RemoveListItem{path, std::string(key), value, ListItemOccurrence{ordinal, position}};
}

// `slot` is a base position, the kept occurrence the new one goes in front of, or the base length
// for the end; `position` is the index in the mod list.
AppendListItem append(const PatchPath& path, std::string_view key, const AstValue& value, std::uint64_t ordinal,
                      std::uint64_t slot, std::uint64_t position) {
  return AppendListItem{path, std::string(key), value, ListItemTarget{ordinal, ListItemInsertion{slot, position}}};
}

// The removals and appends a matching leaves, each candidate offered to `take` first.
template <typename Take>
void emit_list_changes(const PatchPath& path, std::string_view key, Occurrences base, Occurrences mod,
                       const Pairs& pairs, Take&& take, std::vector<ClausewitzPatch>& out) {
  // Ordinals are counted over the full lists, kept occurrences included: if the second of two
  // equal values is removed, its ordinal is 1 although the first one stays. They follow loose
  // equality even when the pairs came from exact digests.
  const std::vector<std::uint64_t> base_ordinals = identity_ordinals(values_of(base));
  const std::vector<std::uint64_t> mod_ordinals = identity_ordinals(values_of(mod));
  std::vector<bool> base_kept(base.size(), false);
  std::vector<bool> mod_kept(mod.size(), false);
  for (const auto& [i, j] : pairs) {
    base_kept[i] = true;
    mod_kept[j] = true;
  }
  for (std::size_t r = 0; r < base.size(); ++r) {
    if (base_kept[r]) continue;
    ClausewitzPatch patch = removal(path, key, base[r]->value(), base_ordinals[r], r);
    if (take(patch)) out.push_back(std::move(patch));
  }
  std::size_t next_pair = 0;  // the first pair whose mod position is past t
  for (std::size_t t = 0; t < mod.size(); ++t) {
    while (next_pair < pairs.size() && pairs[next_pair].second <= t) ++next_pair;
    if (mod_kept[t]) continue;
    // Pairs ascend on both sides, so `next_pair` never has to move back. With pairs (0, 0) and (1,
    // 2), an unmatched mod value at t = 1 gets slot 1, in front of the second base occurrence; one
    // at t = 3 has no later pair and gets base.size().
    const std::uint64_t slot = next_pair < pairs.size() ? pairs[next_pair].first : base.size();
    ClausewitzPatch patch = append(path, key, mod[t]->value(), mod_ordinals[t], slot, t);
    if (take(patch)) out.push_back(std::move(patch));
  }
}

// One class id per value across both lists, by loose equality.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> loose_class_ids(Occurrences base, Occurrences mod) {
  // Both lists go through one table, so an id shared by `a` and `b` means loosely equal values.
  LooseValueClasses classes;
  std::vector<std::uint32_t> a;
  std::vector<std::uint32_t> b;
  for (const AstStatement* s : base) a.push_back(classes.class_of(s->value()));
  for (const AstStatement* s : mod) b.push_back(classes.class_of(s->value()));
  return {std::move(a), std::move(b)};
}

}  // namespace

// Trimming the equal ends first keeps the table small when only a few occurrences in the middle
// changed.
Pairs match_occurrences(std::span<const std::uint32_t> base, std::span<const std::uint32_t> mod) {
  const std::size_t n = base.size();
  const std::size_t m = mod.size();
  Pairs pairs;
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && base[prefix] == mod[prefix]) {
    pairs.emplace_back(prefix, prefix);
    ++prefix;
  }
  // The suffix may not reach into the prefix, or an element would be paired twice: for base {1, 1}
  // and mod {1} the prefix takes the only mod element and the suffix stays 0.
  std::size_t suffix = 0;
  while (n - suffix > prefix && m - suffix > prefix && base[n - 1 - suffix] == mod[m - 1 - suffix]) ++suffix;
  const auto middle_a = base.subspan(prefix, n - suffix - prefix);
  const auto middle_b = mod.subspan(prefix, m - suffix - prefix);
  if (!middle_a.empty() && !middle_b.empty()) {
    // The test counts the extra row and column too, so middles of 4095 by 4095 elements give
    // exactly 4096 * 4096 = 2^24 cells and still use the table.
    if ((middle_a.size() + 1) * (middle_b.size() + 1) <= kMaxListTableCells)
      match_by_table(middle_a, middle_b, prefix, pairs);
    else
      match_greedily(middle_a, middle_b, prefix, pairs);
  }
  // `suffix` was counted from the end, so it is walked downwards to keep the pairs ascending,
  // which emit_list_changes relies on for its slots.
  for (std::size_t s = suffix; s-- > 0;) pairs.emplace_back(n - 1 - s, m - 1 - s);
  return pairs;
}

std::vector<ClausewitzPatch> diff_list_occurrences(const PatchPath& path, std::string_view key, Occurrences base,
                                                   Occurrences mod) {
  const auto [a, b] = loose_class_ids(base, mod);
  std::vector<ClausewitzPatch> out;
  emit_list_changes(path, key, base, mod, match_occurrences(a, b), [](const ClausewitzPatch&) { return true; }, out);
  return out;
}

void remove_whole_list(const PatchPath& path, std::string_view key, Occurrences base,
                       std::vector<ClausewitzPatch>& out) {
  const std::vector<std::uint64_t> ordinals = identity_ordinals(values_of(base));
  for (std::size_t r = 0; r < base.size(); ++r) out.push_back(removal(path, key, base[r]->value(), ordinals[r], r));
}

// The slot is 0 throughout, the same value emit_list_changes gives for an empty base, whose size
// is 0.
void append_whole_list(const PatchPath& path, std::string_view key, Occurrences mod, std::vector<ClausewitzPatch>& out) {
  const std::vector<std::uint64_t> ordinals = identity_ordinals(values_of(mod));
  for (std::size_t t = 0; t < mod.size(); ++t) out.push_back(append(path, key, mod[t]->value(), ordinals[t], 0, t));
}

namespace {

// (key, value digest, identity ordinal, is append) → how many such list patches the list holds.
using RootPatchTable = std::map<std::tuple<std::string, std::string, std::uint64_t, bool>, std::size_t>;

// Counts instead of a set, so that each listed patch can cancel one candidate only. Patches with a
// path lie below the top level and are left out, and the flag keeps a removal apart from an append
// of the same value.
RootPatchTable root_patch_table(const std::vector<ClausewitzPatch>& patches) {
  RootPatchTable table;
  for (const ClausewitzPatch& patch : patches) {
    if (const auto* r = std::get_if<RemoveListItem>(&patch); r && r->path.empty())
      ++table[{r->key, value_digest(r->value), r->source_occurrence.identity_ordinal, false}];
    if (const auto* a = std::get_if<AppendListItem>(&patch); a && a->path.empty())
      ++table[{a->key, value_digest(a->value), a->target_occurrence.identity_ordinal, true}];
  }
  return table;
}

using RootGroups = std::map<std::string_view, std::pair<std::vector<const AstStatement*>, std::vector<const AstStatement*>>>;

// The new id is computed before the insertion, so it is the number of digests known so far; a
// known digest keeps its id. The caller passes the same `ids` for both sides to make them
// comparable.
std::vector<std::uint32_t> digest_class_ids(Occurrences occurrences, std::unordered_map<std::string, std::uint32_t>& ids) {
  std::vector<std::uint32_t> out;
  for (const AstStatement* s : occurrences)
    out.push_back(ids.try_emplace(statement_digest(*s), static_cast<std::uint32_t>(ids.size())).first->second);
  return out;
}

}  // namespace

void reconcile_root_list_items(std::span<const AstStatement> base, std::span<const AstStatement> mod,
                               std::vector<ClausewitzPatch>& patches) {
  // The map's keys are views of the statements' keys, and the map also puts the keys in sorted
  // order.
  RootGroups groups;
  for (const AstStatement& s : base)
    if (s.is_assignment()) groups[s.key()].first.push_back(&s);
  for (const AstStatement& s : mod)
    if (s.is_assignment()) groups[s.key()].second.push_back(&s);
  RootPatchTable table;
  bool table_built = false;
  const PatchPath root;
  for (const auto& [key, sides] : groups) {
    const auto& [a, b] = sides;
    if (a.size() < 2 && b.size() < 2) continue;
    // Built at the first repeated key, before this function appends anything, so the table holds
    // the earlier passes' patches and none of its own.
    if (!table_built) {
      table = root_patch_table(patches);
      table_built = true;
    }
    std::unordered_map<std::string, std::uint32_t> ids;
    const std::vector<std::uint32_t> base_ids = digest_class_ids(a, ids);
    const std::vector<std::uint32_t> mod_ids = digest_class_ids(b, ids);
    auto not_yet_listed = [&](const ClausewitzPatch& candidate) {
      const bool is_append = std::holds_alternative<AppendListItem>(candidate);
      const auto entry = is_append ? std::tuple{std::get<AppendListItem>(candidate).key,
                                                value_digest(std::get<AppendListItem>(candidate).value),
                                                std::get<AppendListItem>(candidate).target_occurrence.identity_ordinal,
                                                true}
                                   : std::tuple{std::get<RemoveListItem>(candidate).key,
                                                value_digest(std::get<RemoveListItem>(candidate).value),
                                                std::get<RemoveListItem>(candidate).source_occurrence.identity_ordinal,
                                                false};
      const auto found = table.find(entry);
      if (found == table.end() || found->second == 0) return true;
      // Using up the count lets a second candidate with the same key, digest and ordinal through
      // if only one was listed. Slots and positions are not compared.
      --found->second;
      return false;
    };
    emit_list_changes(root, key, a, b, match_occurrences(base_ids, mod_ids), not_yet_listed, patches);
  }
}

}  // namespace kelm::merge::address_patch::patch
