#pragma once
// The value of `id` in a block that fires an event (`country_event = { id = ` in a mission's
// effect, an option, an on_action): only an event's id can stand there, so completion offers the
// workspace's event ids and nothing else — no localisation keys named after them, no namespace,
// no keys of the block.

#include "kelm_lsp/completion/completion_candidate.h"

#include "kelm/game/eu4/script/parser/ast.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// Whether the cursor (`line` and `byte_column` from 0, `line_prefix` the line before it) is the
// value of `id` directly in a `country_event` or `province_event` block of `statements`.
bool at_event_id_value(std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                       std::string_view line_prefix, std::uint32_t line, std::uint32_t byte_column);

// The event ids among the workspace candidates whose label starts with `prefix` (lower-case),
// every one for an empty prefix.
std::vector<const CompletionCandidate*> event_id_candidates(std::span<const CompletionCandidate> workspace,
                                                            std::string_view prefix);

}  // namespace kelm_lsp
