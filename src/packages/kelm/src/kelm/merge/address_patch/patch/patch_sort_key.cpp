#include "kelm/merge/address_patch/patch/patch_sort_key.h"

#include "kelm/merge/address_patch/patch/patch_codec.h"

namespace kelm::merge::address_patch::patch {
namespace {

// Indexed by the variant's index.
constexpr std::uint8_t kRankOfVariant[] = {
    4,  // SetValue
    1,  // RemoveNode
    6,  // InsertNode
    7,  // AppendListItem
    2,  // RemoveListItem
    5,  // ReplaceBlock
    8,  // AppendBlockItem
    3,  // RemoveBlockItem
    0,  // Rename
};
static_assert(std::size(kRankOfVariant) == kPatchVariantCount);

std::string sort_key_text(const ClausewitzPatch& patch) {
  return std::visit(
      [](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Rename>) {
          std::string key = p.old_key;
          key += '\0';
          key += p.new_key;
          return key;
        } else if constexpr (std::is_same_v<P, AppendBlockItem> || std::is_same_v<P, RemoveBlockItem>) {
          return {};
        } else {
          return p.key;
        }
      },
      patch);
}

}  // namespace

std::uint8_t patch_kind_rank(const ClausewitzPatch& patch) { return kRankOfVariant[patch.index()]; }

// The encoding cannot fail for a patch held in memory, so the key never needs another form of
// the patch's bytes.
PatchSortKey patch_sort_key(const ClausewitzPatch& patch) {
  return PatchSortKey{patch_path(patch), sort_key_text(patch), patch_kind_rank(patch), encode_patch(patch)};
}

}  // namespace kelm::merge::address_patch::patch
