#pragma once
// The repairs of one parsed text as text edits: those the parser chose itself, and the fixes of
// definitions that recovery had to isolate.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "kelm/game/eu4/script/parser/repair_text_edit.h"
#include "kelm/model/document/isolation.h"

namespace kelm::repair {

struct TextFix {
  std::string title;
  game::eu4::script::parser::RepairTextEdit edit;
  std::uint64_t span_start = 0;
  std::uint64_t span_end = 0;
  bool from_repair = false;  // false: from the diagnostic's isolation
  game::eu4::script::parser::ParseDiagnosticCode code{};
};

// "{verb} at {line}:{column}" per proposal.
std::vector<std::string> describe_repairs(std::span<const model::document::RepairProposal> proposals);

// The fix of an isolated definition: its dropped lines deleted, else its first proposal.
std::optional<std::pair<game::eu4::script::parser::RepairTextEdit, std::string>> isolation_fix(
    std::string_view text, const game::eu4::script::parser::ParseDiagnostic& diagnostic);

// The text with every edit applied, highest start first; edits with one start keep their list
// order. None when two edits meet: a byte replaced twice, or an insertion at the start of or
// inside a replaced range, since applying them would cut bytes another edit was placed on.
// Insertions at one point do not meet.
std::optional<std::string> apply_repair_edits(std::string_view text,
                                              std::vector<game::eu4::script::parser::RepairTextEdit> edits);

// At most one fix per diagnostic, in diagnostic order.
std::vector<TextFix> text_fixes(std::string_view text,
                                std::span<const game::eu4::script::parser::ParseDiagnostic> diagnostics);

}  // namespace kelm::repair
