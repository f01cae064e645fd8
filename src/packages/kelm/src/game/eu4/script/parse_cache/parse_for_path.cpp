#include "game/eu4/script/parse_cache/parse_for_path.h"

#include "game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::script::parse_cache {

// The schema checks of the editor services that count a candidate's diagnostics arrive with
// those services; until a caller passes that scorer, every candidate scores the same.
const parser::CandidateScorer& uniform_scorer() {
  static const parser::CandidateScorer scorer = [](const std::vector<parser::AstStatement>&) -> std::uint64_t {
    return 0;
  };
  return scorer;
}

std::pair<parser::AstFile, std::vector<parser::ParseDiagnostic>> parse_clausewitz_for_path(
    std::string_view path, std::string_view text, const parser::CandidateScorer* scorer) {
  const parser::ScriptSyntax syntax = parser::script_syntax_for_path_text(path);
  parser::ParsedStatements parsed = parser::parse_unrecovered_statements(syntax, text);
  if (syntax == parser::ScriptSyntax::Clausewitz && parsed.has_unrepaired_error()) {
    if (auto recovered = parser::recover_statements(text, parsed.diagnostics, scorer ? scorer : &uniform_scorer()))
      parsed = std::move(*recovered);
  }
  return {parser::AstFile{std::string(path), std::move(parsed.statements)}, std::move(parsed.diagnostics)};
}

}  // namespace kelm::game::eu4::script::parse_cache
