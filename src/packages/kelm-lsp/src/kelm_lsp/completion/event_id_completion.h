#pragma once
// The value of `id` in a block that fires an event (`country_event = { id = ` in a mission's
// effect, an option, an on_action): only an event's id can stand there, so completion offers the
// workspace's event ids and nothing else — no localisation keys named after them, no namespace,
// no keys of the block.

#include "kelm_lsp/completion/completion_candidate.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// Whether the cursor, at byte `offset` of `text`, is the value of `id` directly in a
// `country_event` or `province_event` block. Read from the text itself, back from the cursor,
// not from its syntax tree: the block being typed is not closed yet, and the parser's repair of
// the file may set the whole definition around it aside.
bool at_event_id_value(std::string_view text, std::size_t offset);

// The first `limit` event ids, in label order, among the workspace candidates (sorted by label)
// whose label starts with `prefix` (lower-case), any for an empty prefix: a bare `id = ` matches
// thousands, of which the answer shows the first few hundred.
std::vector<const CompletionCandidate*> event_id_candidates(std::span<const CompletionCandidate> workspace,
                                                            std::string_view prefix, std::size_t limit);

}  // namespace kelm_lsp
