/*
 * Appends elements to a list unless an equal one is there, and answers single membership tests.
 * Both extend_unique overloads share one template, which picks the matching element_hash for its
 * type and indexes the list by hash. The hash only narrows the search; operator== decides, so a
 * collision costs time but drops nothing.
 */
#include "kelm/merge/address_patch/dag_protocol/extend_unique.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "kelm/merge/address_patch/patch/patch_codec.h"
#include "kelm/platform/cache_store/codec.h"

namespace kelm::merge::address_patch::dag_protocol {
namespace {

namespace cs = platform::cache_store;
using patch::ClausewitzPatch;
using patch_merge::AddressResolution;

// Views the bytes in place as characters. The result is used only within one call, so it need not
// be stable between runs.
std::size_t hash_bytes(const cs::Bytes& bytes) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::size_t element_hash(const ClausewitzPatch& patch) { return hash_bytes(patch::encode_patch(patch)); }

template <typename Out>
void write_resolution(Out& out, const AddressResolution& resolution) {
  // The alternative's index goes first, so that different kinds of resolution start with different
  // bytes.
  out.variant(static_cast<std::uint32_t>(resolution.index()));
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, patch_merge::resolution::Patch>) {
          patch::write_patch(out, r.patch);
        } else if constexpr (std::is_same_v<T, patch_merge::resolution::PolicyPatch>) {
          out.text(r.policy);
          cs::write_sequence(out, r.contributors, [](auto& o, const std::string& s) { o.text(s); });
          patch::write_patch(out, r.patch);
        } else {
          cs::write_sequence(out, r.path, [](auto& o, const std::string& s) { o.text(s); });
          out.text(r.key);
          cs::write_sequence(out, r.contributions, [](auto& o, const patch_merge::PatchContribution& c) {
            o.text(c.mod_id);
            o.u64(c.precedence);
            patch::write_patch(o, c.patch);
          });
          out.text(r.message);
        }
      },
      resolution);
}

std::size_t element_hash(const AddressResolution& resolution) {
  return hash_bytes(cs::encode_record([&](auto& out) { write_resolution(out, resolution); }));
}

template <typename T>
void extend_unique_by_hash(std::vector<T>& list, std::span<const T> items) {
  if (items.empty()) return;
  std::unordered_multimap<std::size_t, std::size_t> buckets;
  buckets.reserve(list.size() + items.size());
  // The index stores positions, not pointers, because push_back may move the list's elements.
  for (std::size_t i = 0; i < list.size(); ++i) buckets.emplace(element_hash(list[i]), i);
  for (const T& item : items) {
    const std::size_t hash = element_hash(item);
    const auto [first, last] = buckets.equal_range(hash);
    if (std::any_of(first, last, [&](const auto& entry) { return list[entry.second] == item; })) continue;
    // The size before the push is the position the item will take. Indexing it at once also drops
    // repeats within the items: [a] extended by [b, a, b] becomes [a, b].
    buckets.emplace(hash, list.size());
    list.push_back(item);
  }
}

}  // namespace

void extend_unique(std::vector<ClausewitzPatch>& list, std::span<const ClausewitzPatch> items) {
  extend_unique_by_hash(list, items);
}

void extend_unique(std::vector<AddressResolution>& list, std::span<const AddressResolution> items) {
  extend_unique_by_hash(list, items);
}

// A plain scan that encodes and hashes nothing.
bool contains_patch(std::span<const ClausewitzPatch> list, const ClausewitzPatch& item) {
  return std::ranges::find(list, item) != list.end();
}

}  // namespace kelm::merge::address_patch::dag_protocol
