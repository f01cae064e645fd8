/*
 * Tells from the raw text whether the cursor stands at the `id` value of an event block, and picks
 * the matching event ids from the workspace candidates. The completion handler asks the first
 * question before it calls the second, and turns the returned pointers into its answer.
 */
#include "kelm_lsp/completion/event_id_completion.h"

#include "kelm_lsp/completion/fallback_candidates.h"
#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/workspace/workspace_candidates.h"
#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "kelm/game/eu4/script/reference/keyword_tests.h"

namespace kelm_lsp {

bool at_event_id_value(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset > text.size()) return false;
  // The search starts one byte before the cursor, so a line break right at the cursor does not
  // count as the start of its line. Offset 0 has returned already, as `offset - 1` would wrap.
  const std::size_t newline = text.rfind('\n', offset - 1);
  const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
  const auto key = kelm::game::eu4::editor::schema::interpret::key_before_equals(text.substr(from, offset - from));
  if (!key || *key != "id") return false;
  const auto block = enclosing_block_key(text, offset);
  return block && kelm::game::eu4::script::reference::is_event_key(*block);
}

std::vector<const CompletionCandidate*> event_id_candidates(std::span<const CompletionCandidate> workspace,
                                                            std::string_view prefix, std::size_t limit) {
  std::vector<const CompletionCandidate*> out;
  for (const CompletionCandidate& c : workspace) {
    // Stopping at the limit gives the first labels in order only because `workspace` comes sorted.
    if (out.size() == limit) break;
    if (c.detail == kEventIdDetail && label_starts_with(c.label, prefix)) out.push_back(&c);
  }
  return out;
}

}  // namespace kelm_lsp
