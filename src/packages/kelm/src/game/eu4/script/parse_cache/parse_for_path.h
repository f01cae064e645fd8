#pragma once
// The uncached parse of one game or mod file, as the parse cache runs it on a miss.

#include <string_view>
#include <utility>
#include <vector>

#include "game/eu4/script/parser/ast.h"
#include "game/eu4/script/parser/diagnostic.h"
#include "game/eu4/script/parser/recovery/recovery.h"

namespace kelm::game::eu4::script::parse_cache {

// The scorer used when a caller passes none: every candidate scores the same, which leaves ties
// between readings to the recovery pass's own tie-breaks.
const parser::CandidateScorer& uniform_scorer();

// Lua syntax when the path's extension is "lua" (any ASCII case), otherwise Clausewitz. In
// Clausewitz syntax a first pass with an unrepaired diagnostic runs the recovery pass once with
// `scorer` (a null scorer scores every candidate the same); a result replaces the first pass.
// The file holds a copy of `path`.
std::pair<parser::AstFile, std::vector<parser::ParseDiagnostic>> parse_clausewitz_for_path(
    std::string_view path, std::string_view text, const parser::CandidateScorer* scorer = nullptr);

}  // namespace kelm::game::eu4::script::parse_cache
