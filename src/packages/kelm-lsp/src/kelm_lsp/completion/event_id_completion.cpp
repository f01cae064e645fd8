#include "kelm_lsp/completion/event_id_completion.h"

#include "kelm_lsp/completion/fallback_candidates.h"
#include "kelm_lsp/workspace/workspace_candidates.h"
#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "kelm/game/eu4/script/reference/keyword_tests.h"

namespace kelm_lsp {

namespace interpret = kelm::game::eu4::editor::schema::interpret;

bool at_event_id_value(std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                       std::string_view line_prefix, std::uint32_t line, std::uint32_t byte_column) {
  const auto key = interpret::key_before_equals(line_prefix);
  if (!key || *key != "id") return false;
  const auto path = interpret::key_path_at_position(statements, line, byte_column);
  return !path.empty() && kelm::game::eu4::script::reference::is_event_key(path.back());
}

std::vector<const CompletionCandidate*> event_id_candidates(std::span<const CompletionCandidate> workspace,
                                                            std::string_view prefix) {
  std::vector<const CompletionCandidate*> out;
  for (const CompletionCandidate& c : workspace)
    if (c.detail == kEventIdDetail && label_starts_with(c.label, prefix)) out.push_back(&c);
  return out;
}

}  // namespace kelm_lsp
