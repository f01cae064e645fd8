#pragma once
// Rules the sibling merge applies to the siblings' patch lists before it groups them by
// address: patches are dropped or rewritten per sibling, the lists otherwise keep their order.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/sibling_patch_set.h"

namespace kelm::merge::address_patch::patch_merge {

// A patch that writes something, by its author and the key path of the node it writes into.
struct WriterPath {
  std::string mod_id;
  patch::PatchPath path;
  friend auto operator<=>(const WriterPath&, const WriterPath&) = default;
};

// Every patch but the three removals, in set and list order.
std::vector<WriterPath> collect_writer_paths(const std::vector<SiblingPatchSet>& sets);

// Drops each `RemoveNode` when another mod writes inside the removed node (at or below its
// full path), adding one to `dropped` per removal.
void apply_edit_wins_over_remove(std::vector<SiblingPatchSet>& sets, const std::vector<WriterPath>& writer_paths,
                                 std::uint64_t& dropped);

// The mods that remove a non-block list item, per address of the removal.
using RemovingMods = std::unordered_map<patch::PatchAddress, std::set<std::string>, patch::PatchAddressHash>;
RemovingMods collect_list_item_removers(const std::vector<SiblingPatchSet>& sets,
                                        const game::eu4::content::MergePolicies& policies);
// The number of distinct mod ids among the sets.
std::size_t count_sibling_mods(const std::vector<SiblingPatchSet>& sets);
// Keeps a removal of a non-block list item only when every sibling mod removes it.
void keep_shared_list_item_removals(std::vector<SiblingPatchSet>& sets, const RemovingMods& removing_mods,
                                    std::size_t sibling_mods, const game::eu4::content::MergePolicies& policies);

using ListAppendAddresses = std::unordered_set<patch::PatchAddress, patch::PatchAddressHash>;
// The (path, key) of every `AppendListItem`, from its own members.
ListAppendAddresses collect_list_append_addresses(const std::vector<SiblingPatchSet>& sets);
// An assignment inserted where another patch appends list items becomes an append of its value.
void insert_as_list_append(std::vector<SiblingPatchSet>& sets, const ListAppendAddresses& list_appends);

// The sets at the marked indexes keep their mod and position but lose their patches.
void clear_marked_sibling_sets(std::vector<SiblingPatchSet>& sets, const std::unordered_set<std::size_t>& marked);

}  // namespace kelm::merge::address_patch::patch_merge
