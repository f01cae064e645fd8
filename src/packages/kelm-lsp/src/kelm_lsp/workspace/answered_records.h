#pragma once
// What of a workspace's semantic index the language server keeps once the snapshot is built.
// The visibility analysis and the completion candidates read more of the index while the
// snapshot is built (the build joins only that much of each file's records); the requests
// answered from it afterwards read fewer records. The rest is dropped: a
// refresh keeps the previous snapshot answering while it builds the next, so every record the
// snapshot holds is held twice at the build's peak.

#include "kelm/model/semantic/semantic_index.h"

namespace kelm_lsp {

// Drops the key usages, alias usages and localisation duplicates (no request reads them), every
// scope but the roots of the mission files, their series, the blocks inside a series and the
// blocks that name a modifier in their `name` field (the navigation and the symbols read no
// other scope), and every scalar assignment but those the navigation looks for: flags,
// localisation keys, missions, modifiers and `= yes`/`= no` calls of the scripted effects and
// triggers the index defines. The scopes kept are renumbered in order, with their parents where
// those are kept, and so are the scope ids of the kept assignments (one whose scope is gone
// names none). The scope ids that other records carry then name no scope: no request reads them.
// With `calls`, the `= yes`/`= no` calls kept are those of the effects and triggers `calls`
// defines as well: for the records of a few files joined into a whole workspace's index.
void keep_answered_records(kelm::model::semantic::SemanticIndex& index,
                           const kelm::model::semantic::SemanticIndex* calls = nullptr);

// Of one file's records before they are joined, drops the key usages the analysis does not read
// and the scalar assignments it does not read and the snapshot may not keep.
void keep_joined_records(kelm::model::semantic::SemanticIndex& records);

// Whether `keep_answered_records` may keep the assignment of `index` (which still holds its
// scopes), whatever the index defines: flags, localisation keys, missions, modifier names and
// every `= yes`/`= no` (a call, if the index defines its key).
bool may_keep_assignment(const kelm::model::semantic::SemanticIndex& index,
                         const kelm::model::semantic::ScalarAssignment& assignment);

}  // namespace kelm_lsp
