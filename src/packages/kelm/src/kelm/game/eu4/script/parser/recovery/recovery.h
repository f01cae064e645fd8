#pragma once
// The recovery pass: when a first parse of Clausewitz text left a diagnostic without a repair,
// find per definition a single one-token edit that makes it readable, with evidence that it is
// the right one, or leave the unreadable part out with a diagnostic that says so.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/parsed_statements.h"

namespace kelm::game::eu4::script::parser {

// Scores the statements of a trial parse; smaller is better. Only compared, never interpreted.
using CandidateScorer = std::function<std::uint64_t(const std::vector<AstStatement>&)>;

// None when the pass cannot produce a consistent result; the first parse then stands.
std::optional<ParsedStatements> recover_statements(std::string_view text,
                                                   const std::vector<ParseDiagnostic>& first_pass,
                                                   const CandidateScorer* scorer);

// When the first parse stands, its missing closing brace at the end of the text is moved to the
// opening brace of the block that the indentation shows ending early, which is where the modder
// has to look; without such a block it stays at the end.
void locate_unclosed_block(std::string_view text, std::vector<ParseDiagnostic>& diagnostics);

}  // namespace kelm::game::eu4::script::parser
