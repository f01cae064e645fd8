/*
 * Drops or rewrites patches inside the siblings' lists, in place. Most rules come in two steps: a
 * collector reads all sets, then the rule walks them again and consults what was collected. The
 * collecting has to be finished first, because a rule changes the lists as it goes and later sets
 * would otherwise be judged by already altered ones.
 */
#include "kelm/merge/address_patch/patch_merge/sibling_rules.h"

#include <algorithm>

namespace kelm::merge::address_patch::patch_merge {
namespace {

using patch::AppendListItem;
using patch::ClausewitzPatch;
using patch::InsertNode;
using patch::PatchPath;
using patch::RemoveBlockItem;
using patch::RemoveListItem;
using patch::RemoveNode;

// Removals do not count as writes, so one mod's removal inside a node does not stop another mod
// from removing that node.
bool is_removal(const ClausewitzPatch& patch) {
  return std::holds_alternative<RemoveNode>(patch) || std::holds_alternative<RemoveListItem>(patch) ||
         std::holds_alternative<RemoveBlockItem>(patch);
}

// A list-item removal the shared-removal rule decides on: its value is not a block.
const RemoveListItem* scalar_list_removal(const ClausewitzPatch& patch) {
  // Null stands both for other kinds of patch and for a removed block; the shared-removal rule
  // leaves both untouched.
  const auto* removal = std::get_if<RemoveListItem>(&patch);
  return removal != nullptr && !removal->value.is_block() ? removal : nullptr;
}

bool starts_with(const PatchPath& path, const PatchPath& prefix) {
  // The size test must come first, since `std::equal` reads as many elements of `path` as `prefix`
  // has. A path counts as its own prefix.
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Whether a writer other than `mod_id` writes at or below `node`. The writers are sorted by
// path, so those under `node` lie together from the first path not before it.
bool written_inside_by_other(const std::vector<const WriterPath*>& sorted, const PatchPath& node,
                             const std::string& mod_id) {
  // With writers at a, a/b, a/b/c and a/d and the node a/b, the search lands on a/b, the loop goes
  // on to a/b/c and stops at a/d.
  auto it = std::ranges::lower_bound(sorted, node, {}, [](const WriterPath* w) -> const PatchPath& { return w->path; });
  for (; it != sorted.end() && starts_with((*it)->path, node); ++it)
    if ((*it)->mod_id != mod_id) return true;
  return false;
}

template <typename Keep>
void keep_patches(SiblingPatchSet& set, Keep keep) {
  // The predicate runs once per patch, which lets a caller count inside it, and the kept patches
  // stay in order.
  std::erase_if(set.patches, [&](const ClausewitzPatch& patch) { return !keep(patch); });
}

}  // namespace

std::vector<WriterPath> collect_writer_paths(const std::vector<SiblingPatchSet>& sets) {
  std::vector<WriterPath> writers;
  for (const SiblingPatchSet& set : sets)
    for (const ClausewitzPatch& patch : set.patches)
      if (!is_removal(patch)) writers.push_back({set.mod_id, patch::patch_path(patch)});
  return writers;
}

void apply_edit_wins_over_remove(std::vector<SiblingPatchSet>& sets, const std::vector<WriterPath>& writer_paths,
                                 std::uint64_t& dropped) {
  // Pointers are sorted so that the caller's list keeps its order; it must not change while they
  // are in use.
  std::vector<const WriterPath*> sorted;
  sorted.reserve(writer_paths.size());
  for (const WriterPath& writer : writer_paths) sorted.push_back(&writer);
  std::ranges::sort(sorted, {}, [](const WriterPath* w) -> const PatchPath& { return w->path; });

  PatchPath node;
  for (SiblingPatchSet& set : sets)
    keep_patches(set, [&](const ClausewitzPatch& patch) {
      const auto* removal = std::get_if<RemoveNode>(&patch);
      if (removal == nullptr) return true;
      // The removed node is the path plus the key: path a and key b give a/b. A writer path of
      // just a lies above it and does not save it from removal.
      node = removal->path;
      node.push_back(removal->key);
      if (!written_inside_by_other(sorted, node, set.mod_id)) return true;
      ++dropped;
      return false;
    });
}

RemovingMods collect_list_item_removers(const std::vector<SiblingPatchSet>& sets,
                                        const game::eu4::content::MergePolicies& policies) {
  // A set holds each mod once however often it removes the item, so its size can be compared with
  // the number of distinct mods.
  RemovingMods removers;
  for (const SiblingPatchSet& set : sets)
    for (const ClausewitzPatch& patch : set.patches)
      if (scalar_list_removal(patch) != nullptr) removers[patch::patch_address(patch, policies)].insert(set.mod_id);
  return removers;
}

std::size_t count_sibling_mods(const std::vector<SiblingPatchSet>& sets) {
  std::unordered_set<std::string> mods;
  for (const SiblingPatchSet& set : sets) mods.insert(set.mod_id);
  return mods.size();
}

void keep_shared_list_item_removals(std::vector<SiblingPatchSet>& sets, const RemovingMods& removing_mods,
                                    std::size_t sibling_mods, const game::eu4::content::MergePolicies& policies) {
  for (SiblingPatchSet& set : sets)
    keep_patches(set, [&](const ClausewitzPatch& patch) {
      if (scalar_list_removal(patch) == nullptr) return true;
      const auto found = removing_mods.find(patch::patch_address(patch, policies));
      // Comparing sizes means "every mod" only if both come from the same sets. With three mods of
      // which two remove the item, 2 differs from 3 and both removals are dropped; a sibling
      // without patches still counts among the three.
      return found != removing_mods.end() && found->second.size() == sibling_mods;
    });
}

ListAppendAddresses collect_list_append_addresses(const std::vector<SiblingPatchSet>& sets) {
  ListAppendAddresses addresses;
  for (const SiblingPatchSet& set : sets)
    for (const ClausewitzPatch& patch : set.patches)
      if (const auto* append = std::get_if<AppendListItem>(&patch)) addresses.insert({append->path, append->key});
  return addresses;
}

void insert_as_list_append(std::vector<SiblingPatchSet>& sets, const ListAppendAddresses& list_appends) {
  if (list_appends.empty()) return;
  for (SiblingPatchSet& set : sets)
    for (ClausewitzPatch& patch : set.patches) {
      auto* insert = std::get_if<InsertNode>(&patch);
      if (insert == nullptr || !insert->statement.is_assignment()) continue;
      // The address is built from the bare path and key, just as the collector builds its entries;
      // built differently, the two might not match.
      if (!list_appends.contains({insert->path, insert->key})) continue;
      // The append is completed before the assignment below, which destroys the `InsertNode` that
      // `insert` points to.
      AppendListItem append{std::move(insert->path), std::move(insert->key), insert->statement.value(), {}};
      patch = std::move(append);
    }
}

// The marks are positions in `sets`, so a set is emptied rather than erased, which would shift the
// ones after it. A mark past the end has no effect.
void clear_marked_sibling_sets(std::vector<SiblingPatchSet>& sets, const std::unordered_set<std::size_t>& marked) {
  for (std::size_t i = 0; i < sets.size(); ++i)
    if (marked.contains(i)) sets[i].patches.clear();
}

}  // namespace kelm::merge::address_patch::patch_merge
