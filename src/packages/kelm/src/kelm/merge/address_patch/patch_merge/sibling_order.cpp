/*
 * Turns tables of earliest writers and indexes into sort keys and reorders address entries,
 * groups, contributions and patches by them. The tables have to be filled before a sort runs,
 * since the sorts only read them and treat a missing address as unwritten. Each sort builds one
 * key per item, in item order, and hands items and keys to one shared helper that does the
 * reordering.
 */
#include "kelm/merge/address_patch/patch_merge/sibling_order.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "kelm/merge/address_patch/patch/patch_sort_key.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using patch::PatchAddress;
using patch::PatchSortKey;

auto writer_key(const FirstWriter& writer) { return std::tie(writer.precedence, writer.mod_id, writer.index); }

// A default writer carries the largest precedence and index. It is static so that callers can keep
// a reference or pointer to it after the lookup returns.
const FirstWriter& unwritten() {
  static const FirstWriter none;
  return none;
}

const FirstWriter& first_writer_of(const PatchAddress& address, const FirstWriterTable& first_writers) {
  const auto found = first_writers.find(address);
  return found == first_writers.end() ? unwritten() : found->second;
}

TargetSortKey target_key(const FirstWriter& writer, const patch::PatchPath& path, const std::string& key) {
  return {writer.precedence, writer.mod_id, writer.index, path, key};
}

// Sorts `items` stably by keys computed once per item.
template <typename Item, typename Key>
void stable_sort_by_keys(std::vector<Item>& items, std::vector<Key> keys) {
  // Indexes are sorted instead of items, so that `keys[i]` stays paired with `items[i]`
  // throughout. Keys 3, 1, 3 give the order 1, 0, 2: the two equal keys keep their relative
  // places.
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace

bool writes_before(const FirstWriter& a, const FirstWriter& b) { return writer_key(a) < writer_key(b); }

void record_first_writer(FirstWriterTable& table, const PatchAddress& address, FirstWriter writer) {
  // `writer` is passed as a copy here, so it is still whole for the comparison and the move below.
  // A stored (2, "a", 5) gives way to (2, "a", 3), so the result does not depend on the order of
  // the calls.
  const auto [slot, inserted] = table.try_emplace(address, writer);
  if (!inserted && writes_before(writer, slot->second)) slot->second = std::move(writer);
}

std::size_t FirstIndexKeyHash::operator()(const FirstIndexKey& key) const {
  std::size_t seed = patch::PatchAddressHash{}(key.address);
  seed = (seed ^ std::hash<std::string_view>{}(key.mod_id)) * 0x100000001b3ULL;
  return seed ^ std::hash<std::uint64_t>{}(key.precedence);
}

TargetSortKey patch_target_sort_key(const PatchAddress& address, const FirstWriterTable& first_writers) {
  return target_key(first_writer_of(address, first_writers), address.path, address.key);
}

TargetSortKey patch_group_sort_key(const AddressGroup& group, const FirstWriterTable& first_writers) {
  // Starting from the unwritten writer gives a group without any recorded address the last place.
  // With addresses first written at precedence 4 and 2, the group takes the writer at 2.
  const FirstWriter* earliest = &unwritten();
  for (const PatchAddress& address : group.addresses) {
    const auto found = first_writers.find(address);
    if (found != first_writers.end() && writes_before(found->second, *earliest)) earliest = &found->second;
  }
  return target_key(*earliest, group.path, group.key);
}

void sort_address_entries(std::vector<AddressEntry>& entries, const FirstWriterTable& first_writers) {
  std::vector<TargetSortKey> keys;
  keys.reserve(entries.size());
  for (const AddressEntry& entry : entries) keys.push_back(patch_target_sort_key(entry.first, first_writers));
  stable_sort_by_keys(entries, std::move(keys));
}

void sort_group_contributions(std::vector<PatchContribution>& contributions, const FirstIndexTable& first_indexes,
                              const game::eu4::content::MergePolicies& policies) {
  using Key = std::tuple<std::uint64_t, std::string, std::uint64_t, PatchSortKey>;
  std::vector<Key> keys;
  keys.reserve(contributions.size());
  for (const PatchContribution& c : contributions) {
    // Looked up at the contribution's own address, because one group can span several. A missing
    // index only puts it behind the same mod's recorded ones, as precedence and mod id compare
    // first.
    const auto found = first_indexes.find({patch::patch_address(c.patch, policies), c.precedence, c.mod_id});
    keys.emplace_back(c.precedence, c.mod_id, found == first_indexes.end() ? kUnwritten : found->second,
                      patch::patch_sort_key(c.patch));
  }
  stable_sort_by_keys(contributions, std::move(keys));
}

void sort_address_groups(std::vector<AddressGroup>& groups, const FirstWriterTable& first_writers) {
  std::vector<TargetSortKey> keys;
  keys.reserve(groups.size());
  for (const AddressGroup& group : groups) keys.push_back(patch_group_sort_key(group, first_writers));
  stable_sort_by_keys(groups, std::move(keys));
}

void sort_block_merge_patches(std::vector<patch::ClausewitzPatch>& patches, const FirstWriterTable& first_writers,
                              const game::eu4::content::MergePolicies& policies) {
  using Key = std::tuple<std::uint64_t, std::string, std::uint64_t, PatchSortKey>;
  std::vector<Key> keys;
  keys.reserve(patches.size());
  for (const patch::ClausewitzPatch& p : patches) {
    // This is the first writer of the address, not necessarily the patch's author, so patches at
    // one address share the first three key parts and the patch sort key decides among them.
    const FirstWriter& writer = first_writer_of(patch::patch_address(p, policies), first_writers);
    keys.emplace_back(writer.precedence, writer.mod_id, writer.index, patch::patch_sort_key(p));
  }
  stable_sort_by_keys(patches, std::move(keys));
}

}  // namespace kelm::merge::address_patch::patch_merge
