#pragma once
// What completion offers where neither an annotation nor the rules answer: the built-in
// candidates and the workspace's, chosen by how much of a word is typed and whether the line
// assigns a flag.

#include "kelm_lsp/completion/completion_candidate.h"

#include <span>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// `prefix` is the typed word, lower-cased in ASCII. An empty prefix offers only the workspace's
// flags in a flag context and only keywords, literals and snippets elsewhere; one character
// offers no workspace candidate outside a flag context, as a single letter would match most of
// them. The candidates point into `builtin` and `workspace`, built-in ones first, unsorted.
std::vector<const CompletionCandidate*> fallback_candidates(std::span<const CompletionCandidate> builtin,
                                                            std::span<const CompletionCandidate> workspace,
                                                            std::string_view prefix, bool flag_context);

// ASCII letters compare without case; `prefix` must be lower-case already.
bool label_starts_with(std::string_view label, std::string_view prefix);

}  // namespace kelm_lsp
