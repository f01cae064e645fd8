#pragma once
// The uncached parse of one game or mod file, as the parse cache runs it on a miss.

#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "kelm/game/eu4/script/parser/recovery/recovery.h"

namespace kelm::game::eu4::script::parse_cache {

// The recovery pass over a first pass of `text` with an unrepaired diagnostic, scored by `scorer`
// or, when null, by `recovery_scorer_for_path(path)`; a result replaces `parsed`.
void recover_for_path(std::string_view path, std::string_view text, parser::ParsedStatements& parsed,
                      const parser::CandidateScorer* scorer);

// Lua syntax when the path's extension is "lua" (any ASCII case), otherwise Clausewitz. In
// Clausewitz syntax a first pass with an unrepaired diagnostic runs the recovery pass once with
// `scorer`, by default `recovery_scorer_for_path(path)`; a result replaces the first pass.
// The file holds a copy of `path`.
std::pair<parser::AstFile, std::vector<parser::ParseDiagnostic>> parse_clausewitz_for_path(
    std::string_view path, std::string_view text, const parser::CandidateScorer* scorer = nullptr);

}  // namespace kelm::game::eu4::script::parse_cache
