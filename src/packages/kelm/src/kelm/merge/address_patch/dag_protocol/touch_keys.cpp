/*
 * Reduces a patch to the places it acts on, so that patches can be compared by place. The variant
 * picks the kind of key, and that kind decides whether the digest is canonical or taken over the
 * binary record with its spans.
 */
#include "kelm/merge/address_patch/dag_protocol/touch_keys.h"

#include <type_traits>

#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/platform/cache_store/codec.h"

namespace kelm::merge::address_patch::dag_protocol {
namespace {

using Kind = PatchTouchKey::Kind;

// Spans included: two equal items from different places are different pending patches.
std::string block_item_digest(const patch::AstValue& value) {
  const auto bytes = platform::cache_store::encode_record(
      [&](auto& out) { game::eu4::script::parse_cache::write_value(out, value); });
  return blake3_hex(bytes);
}

std::string list_value_digest(const patch::AstValue& value) { return value_digest(value); }

}  // namespace

std::vector<PatchTouchKey> patch_touch_keys(const patch::ClausewitzPatch& patch) {
  return std::visit(
      [](const auto& p) -> std::vector<PatchTouchKey> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, patch::Rename>) {
          return {PatchTouchKey{Kind::Node, p.path, p.old_key, {}, 0}, PatchTouchKey{Kind::Node, p.path, p.new_key, {}, 0}};
        } else if constexpr (std::is_same_v<T, patch::AppendListItem>) {
          // The target ordinal here and the source ordinal in the removal below fill the same
          // field, so appending and removing one value at identity ordinal 1 give equal keys.
          return {PatchTouchKey{Kind::ListItem, p.path, p.key, list_value_digest(p.value),
                                p.target_occurrence.identity_ordinal}};
        } else if constexpr (std::is_same_v<T, patch::RemoveListItem>) {
          return {PatchTouchKey{Kind::ListItem, p.path, p.key, list_value_digest(p.value),
                                p.source_occurrence.identity_ordinal}};
        } else if constexpr (std::is_same_v<T, patch::AppendBlockItem> || std::is_same_v<T, patch::RemoveBlockItem>) {
          // Append and remove share a key for the same value with the same spans. The ordinal
          // stays 0 because spans already tell repeats apart.
          return {PatchTouchKey{Kind::BlockItem, p.path, {}, block_item_digest(p.value), 0}};
        } else {
          return {PatchTouchKey{Kind::Node, p.path, p.key, {}, 0}};
        }
      },
      patch);
}

}  // namespace kelm::merge::address_patch::dag_protocol
