#pragma once
// The orders the sibling merge emits in. An address comes where its earliest writer (smallest
// position, then mod id, then place in that mod's list) put it, so a merged file keeps the
// layout the mods gave it; everything else breaks ties by the patch sort key.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/patch_contribution.h"

namespace kelm::merge::address_patch::patch_merge {

inline constexpr std::uint64_t kUnwritten = std::numeric_limits<std::uint64_t>::max();

// The earliest patch at one address among all siblings.
struct FirstWriter {
  std::string mod_id;
  std::uint64_t precedence = kUnwritten;
  std::uint64_t index = kUnwritten;  // the patch's place in its sibling's list
  friend bool operator==(const FirstWriter&, const FirstWriter&) = default;
};
// Precedence, then mod id, then index: the smaller writer is the earlier one.
bool writes_before(const FirstWriter& a, const FirstWriter& b);

using FirstWriterTable = std::unordered_map<patch::PatchAddress, FirstWriter, patch::PatchAddressHash>;

// Keeps the earlier of the stored writer and `writer` for the address.
void record_first_writer(FirstWriterTable& table, const patch::PatchAddress& address, FirstWriter writer);

// The smallest index of one mod's patches at one address.
struct FirstIndexKey {
  patch::PatchAddress address;
  std::uint64_t precedence = 0;
  std::string mod_id;
  friend bool operator==(const FirstIndexKey&, const FirstIndexKey&) = default;
};
struct FirstIndexKeyHash {
  std::size_t operator()(const FirstIndexKey& key) const;
};
using FirstIndexTable = std::unordered_map<FirstIndexKey, std::uint64_t, FirstIndexKeyHash>;

// The contributions that concern one node seen at several addresses, and those addresses.
struct AddressGroup {
  patch::PatchPath path;
  std::string key;
  std::vector<PatchContribution> contributions;
  std::vector<patch::PatchAddress> addresses;
  std::string message;  // why the group cannot be settled address by address
  friend bool operator==(const AddressGroup&, const AddressGroup&) = default;
};

// (precedence, mod id, index, path, key) of the address's first writer; an unwritten address
// takes the largest precedence and index and the empty mod id, so it sorts last.
using TargetSortKey = std::tuple<std::uint64_t, std::string, std::uint64_t, patch::PatchPath, std::string>;
TargetSortKey patch_target_sort_key(const patch::PatchAddress& address, const FirstWriterTable& first_writers);
// The earliest first writer over the group's addresses, then the group's own path and key.
TargetSortKey patch_group_sort_key(const AddressGroup& group, const FirstWriterTable& first_writers);

// One address with its contributions, as the grouping collects them.
using AddressEntry = std::pair<patch::PatchAddress, std::vector<PatchContribution>>;

// Stable sorts. Addresses by their target sort key. Within a group: precedence, mod id, the mod's first index at the entry's own
// address (unrecorded last), then the patch sort key.
void sort_address_entries(std::vector<AddressEntry>& entries, const FirstWriterTable& first_writers);
void sort_group_contributions(std::vector<PatchContribution>& contributions, const FirstIndexTable& first_indexes,
                              const game::eu4::content::MergePolicies& policies);
void sort_address_groups(std::vector<AddressGroup>& groups, const FirstWriterTable& first_writers);
// The patches of a block merge: by the first writer of each one's address, then by the patch
// sort key.
void sort_block_merge_patches(std::vector<patch::ClausewitzPatch>& patches, const FirstWriterTable& first_writers,
                              const game::eu4::content::MergePolicies& policies);

}  // namespace kelm::merge::address_patch::patch_merge
