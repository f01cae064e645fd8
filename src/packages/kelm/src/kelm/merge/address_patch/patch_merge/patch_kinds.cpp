/*
 * Finds nodes that several mods change in incompatible ways through different addresses. A first
 * pass gathers the address entries under the node they act on; a second keeps the nodes with at
 * least two entries, two patch kinds and two mods. Each kept node counts as one conflict and
 * collects the contributions of all its addresses.
 */
#include "kelm/merge/address_patch/patch_merge/patch_kinds.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace kelm::merge::address_patch::patch_merge {
namespace {

using patch::PatchAddress;

// The node a patch of a keyed kind acts on, whatever its address key says.
const PatchAddress* node_of(const patch::ClausewitzPatch& p, PatchAddress& scratch) {
  // The address is built in `scratch`, so the returned pointer is good only until the next call
  // with the same scratch. List items, block items and renames give null and take no part in the
  // check.
  return std::visit(
      [&](const auto& q) -> const PatchAddress* {
        using T = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<T, patch::SetValue> || std::is_same_v<T, patch::RemoveNode> ||
                      std::is_same_v<T, patch::InsertNode> || std::is_same_v<T, patch::ReplaceBlock>) {
          scratch = {q.path, q.key};
          return &scratch;
        } else {
          return nullptr;
        }
      },
      p);
}

}  // namespace

std::vector<AddressGroup> check_patch_kinds(std::span<const AddressEntry> contributions, SiblingMergeStats& stats) {
  // Nodes in the order their first address was met, so the groups come out in a fixed order.
  std::vector<std::pair<PatchAddress, std::vector<std::size_t>>> nodes;
  std::unordered_map<PatchAddress, std::size_t, patch::PatchAddressHash> node_index;
  PatchAddress scratch;
  for (std::size_t i = 0; i < contributions.size(); ++i) {
    const auto& [address, list] = contributions[i];
    if (list.empty()) continue;
    // The first patch stands for the whole entry when the node is chosen.
    const PatchAddress* node = node_of(list.front().patch, scratch);
    if (node == nullptr) continue;
    // Offers the next free position; a node already met keeps its old one, so `slot->second` is
    // the right index in both cases.
    const auto [slot, inserted] = node_index.try_emplace(*node, nodes.size());
    if (inserted) nodes.emplace_back(*node, std::vector<std::size_t>{});
    nodes[slot->second].second.push_back(i);
  }

  std::vector<AddressGroup> groups;
  for (auto& [node, entries] : nodes) {
    if (entries.size() < 2) continue;
    // A set drops repeats and sorts, so the message names each kind once in a fixed order.
    std::set<std::string_view> kinds;
    std::set<std::string_view> mods;
    for (std::size_t i : entries)
      for (const PatchContribution& c : contributions[i].second) {
        kinds.insert(patch::patch_kind_name(c.patch));
        mods.insert(c.mod_id);
      }
    if (kinds.size() < 2 || mods.size() < 2) continue;
    ++stats.conflicts;
    AddressGroup group{node.path, node.key, {}, {}, {}};
    for (std::size_t i : entries) {
      group.addresses.push_back(contributions[i].first);
      group.contributions.insert(group.contributions.end(), contributions[i].second.begin(),
                                 contributions[i].second.end());
    }
    std::ranges::sort(group.addresses);
    // Equal precedence is settled by mod id; one mod's own patches keep their order because the
    // sort is stable.
    std::ranges::stable_sort(group.contributions, {}, [](const PatchContribution& c) {
      return std::tie(c.precedence, c.mod_id);
    });
    group.message =
        fmt::format("sibling mods produced incompatible patch kinds at the same key: {}", fmt::join(kinds, ", "));
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace kelm::merge::address_patch::patch_merge
