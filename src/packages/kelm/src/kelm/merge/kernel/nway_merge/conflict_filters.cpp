/*
 * Erases conflicts and evidence in place from the lists an N-way merge has gathered. The three
 * conflict passes run over one list, and a later pass sees just what the earlier ones left, so a
 * conflict dropped as covered can no longer supersede or enclose another. Evidence goes through
 * the same ancestor test on its own list. The last filter compares whole trees instead of classes
 * and therefore needs the finished merged tree.
 */
#include "kelm/merge/kernel/nway_merge/conflict_filters.h"

#include <algorithm>

namespace kelm::merge::kernel::nway_merge {

namespace {

using conflict::Conflict;
using conflict::ConflictKind;

std::set<ClassId> member_classes(const Conflict& c, const class_mapping::RevisionClassMapping& mapping) {
  std::set<ClassId> out;
  for (const RevisionNode& n : c.members) out.insert(mapping.class_of(n));
  return out;
}

void drop_covered(std::vector<Conflict>& conflicts, const Selections& selections, const std::set<ClassId>& covered,
                  const class_mapping::RevisionClassMapping& mapping) {
  if (covered.empty()) return;
  // One member outside the covered content keeps the conflict. The emptiness check is needed
  // because all_of is true for an empty range, which would erase conflicts that name no members.
  std::erase_if(conflicts, [&](const Conflict& c) {
    return !c.members.empty() && std::ranges::all_of(c.members, [&](const RevisionNode& n) {
      return has_selected_ancestor_in(mapping.class_of(n), selections, covered);
    });
  });
}

void drop_superseded_by_value_slots(std::vector<Conflict>& conflicts,
                                    const class_mapping::RevisionClassMapping& mapping) {
  // The slots point at paths inside the conflicts, so the list must stay unchanged until the flags
  // in drop are complete.
  std::vector<std::pair<const std::vector<std::string>*, std::set<ClassId>>> slots;
  for (const Conflict& c : conflicts)
    if (c.kind == ConflictKind::ValueSlot) slots.emplace_back(&c.path, member_classes(c, mapping));
  if (slots.empty()) return;
  std::vector<char> drop(conflicts.size(), 0);
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    const Conflict& c = conflicts[i];
    if (c.kind == ConflictKind::ValueSlot) continue;
    std::set<ClassId> classes = member_classes(c, mapping);
    // The location's class counts like a member's, so a conflict that touches the slot through its
    // location alone still matches. An unmapped location adds nothing.
    if (c.location)
      if (const auto k = mapping.find_class_of(*c.location)) classes.insert(*k);
    for (const auto& [path, slot_classes] : slots)
      if (*path == c.path && std::ranges::any_of(classes, [&](ClassId k) { return slot_classes.contains(k); }))
        drop[i] = 1;
  }
  // The counter is captured by reference, so copies of the predicate share it and it walks drop in
  // step with the conflicts.
  std::size_t i = 0;
  std::erase_if(conflicts, [&](const Conflict&) { return drop[i++] != 0; });
}

// Relies on preorder ids, where a node's descendants directly follow it: outer 4 with 3
// descendants covers 5 to 7, but neither 4 itself nor 8.
bool strictly_below(const tree::NormalizedTree& base, RevisionNode inner, RevisionNode outer) {
  if (inner.revision != kBaseRevision || outer.revision != kBaseRevision || !base.contains(outer.node)) return false;
  return inner.node > outer.node && inner.node <= outer.node + base.descendant_count(outer.node);
}

void drop_nested_deletions(std::vector<Conflict>& conflicts, const tree::NormalizedTree& base) {
  // Copied out before the erase moves the conflicts. A nested deletion that is itself erased thus
  // still encloses deeper ones, and comparing sets ignores the order of the origins.
  std::vector<std::pair<RevisionNode, std::set<conflict::RevisionOrigin>>> deletions;
  for (const Conflict& c : conflicts)
    if (c.kind == ConflictKind::DeleteModify && c.location)
      deletions.emplace_back(*c.location, std::set(c.origins.begin(), c.origins.end()));
  if (deletions.size() < 2) return;
  std::erase_if(conflicts, [&](const Conflict& c) {
    if (c.kind != ConflictKind::DeleteModify || !c.location) return false;
    const std::set<conflict::RevisionOrigin> sources(c.origins.begin(), c.origins.end());
    return std::ranges::any_of(deletions, [&](const auto& d) {
      return strictly_below(base, *c.location, d.first) && d.second == sources;
    });
  });
}

}  // namespace

void drop_covered_evidence(std::vector<nway_policy::MergeEvidence>& evidence, const Selections& selections,
                           const std::set<ClassId>& covered) {
  if (covered.empty()) return;
  std::erase_if(evidence, [&](const nway_policy::MergeEvidence& e) {
    return has_selected_ancestor_in(e.class_id, selections, covered);
  });
}

void filter_conflicts(std::vector<Conflict>& conflicts, const Selections& selections, const std::set<ClassId>& covered,
                      const class_mapping::RevisionClassMapping& mapping, const tree::NormalizedTree& base) {
  drop_covered(conflicts, selections, covered, mapping);
  drop_superseded_by_value_slots(conflicts, mapping);
  drop_nested_deletions(conflicts, base);
}

void drop_ambiguities_of_a_sole_change(std::vector<Conflict>& conflicts, const tree::NormalizedTree& base,
                                       const nway_policy::RevisionList& revisions, const tree::NormalizedTree& merged) {
  const tree::Digest& base_root = base.digest(base.root());
  const tree::Digest* changed = nullptr;
  for (const auto& [t, r] : revisions) {
    if (t->digest(t->root()) == base_root) continue;
    // A second changed revision ends the check, even when its tree equals the first one's.
    if (changed) return;
    changed = &t->digest(t->root());
  }
  // The pointer stays null when no revision differs from the base, and then nothing is dropped.
  if (changed && *changed == merged.digest(merged.root()))
    std::erase_if(conflicts, [](const Conflict& c) { return c.kind == ConflictKind::AmbiguousMatch; });
}

}  // namespace kelm::merge::kernel::nway_merge
