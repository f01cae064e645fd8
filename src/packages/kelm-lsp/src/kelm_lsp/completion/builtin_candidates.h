#pragma once
// The completion candidates every server offers whatever the workspace: the catalogue's
// keywords, scope aliases, triggers and effects, the boolean literals and two snippets.

#include "kelm_lsp/completion/completion_candidate.h"

#include <vector>

namespace kelm_lsp {

// Sorted by rank, then label bytewise, with an entry of the same label and rank as the one
// before it removed: a name that is both a trigger and an effect stays once, as a trigger.
std::vector<CompletionCandidate> builtin_completion_candidates();

}  // namespace kelm_lsp
