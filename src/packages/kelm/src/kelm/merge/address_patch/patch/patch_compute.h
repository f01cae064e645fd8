#pragma once
// What a mod does to a file, as the patches that turn the baseline's statements into the mod's.
// Statements are matched by merge key, not by position; statements without a key are invisible;
// blocks are compared recursively down to a depth limit; repeated keys are lists of occurrences;
// a removal and an insertion of the same content under another key become a rename.

#include <cstddef>
#include <span>
#include <vector>

#include "kelm/merge/address_patch/patch/keyed_statements.h"

namespace kelm::merge::address_patch::patch {

// Block pairs this deep are replaced whole, however little differs inside.
inline constexpr std::size_t kMaxDiffDepth = 12;

// The keys of one level compared; `nested` keys the statements inside the blocks of this level.
std::vector<ClausewitzPatch> diff_keyed_statements(const std::vector<KeyedStatement>& base,
                                                   const std::vector<KeyedStatement>& mod, const PatchPath& path,
                                                   std::size_t depth, const MergeKeySource& nested);

// A whole file: keyed diff, rename detection, root list reconciliation (under the rules that key
// by assignment), then target-position order. Empty when the keying sees no change.
std::vector<ClausewitzPatch> compute_mod_patches(std::span<const AstStatement> base, std::span<const AstStatement> mod,
                                                 const MergeKeySource& merge_key_source,
                                                 const MergeKeySource& nested_merge_key_source);

// The inside of one block, paths relative to it; unordered, without renames.
std::vector<ClausewitzPatch> diff_block_items(std::span<const AstStatement> base_items,
                                              std::span<const AstStatement> new_items,
                                              const MergeKeySource& nested_merge_key_source);

}  // namespace kelm::merge::address_patch::patch
