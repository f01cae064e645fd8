#pragma once
// A statement removed under one key and inserted under another with the same content (exactly,
// or similar enough) was renamed: the pair becomes one Rename, followed, when the content
// changed too, by a ReplaceBlock under the new key.

#include <cstddef>
#include <vector>

#include "kelm/merge/address_patch/patch/keyed_statements.h"

namespace kelm::merge::address_patch::patch {

// Past this many removal-insertion pairs at one path only the exact pass runs: the rest stay
// removals and insertions.
inline constexpr std::size_t kMaxSimilarityPairs = 250'000;
inline constexpr float kRenameSimilarity = 0.55f;

// Rewrites `patches` when it finds renames. `source` keys the top level, `nested` the blocks
// below it, as application will: where a level derives keys, the key is not written by a Rename,
// so every rename there brings the mod's statement as a ReplaceBlock.
void detect_renames(std::vector<ClausewitzPatch>& patches, const MergeKeySource& source, const MergeKeySource& nested);

}  // namespace kelm::merge::address_patch::patch
