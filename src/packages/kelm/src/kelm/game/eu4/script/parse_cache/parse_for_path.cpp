/*
 * Parses a script with the syntax its path selects and, for Clausewitz text left with an
 * unrepaired error, tries a scored recovery. A successful recovery replaces the whole first
 * result, diagnostics included; otherwise the first result stays and its diagnostics go to the
 * search for an unclosed block.
 */
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"

#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::script::parse_cache {

void recover_for_path(std::string_view path, std::string_view text, parser::ParsedStatements& parsed,
                      const parser::CandidateScorer* scorer) {
  // The path's scorer is looked up only when the caller passes none. It is a named local because
  // its address must outlive the recovery call.
  const parser::CandidateScorer by_path = scorer ? parser::CandidateScorer{} : recovery_scorer_for_path(path);
  if (auto recovered = parser::recover_statements(text, parsed.diagnostics, scorer ? scorer : &by_path))
    parsed = std::move(*recovered);
  else
    parser::locate_unclosed_block(text, parsed.diagnostics);
}

std::pair<parser::AstFile, std::vector<parser::ParseDiagnostic>> parse_clausewitz_for_path(
    std::string_view path, std::string_view text, const parser::CandidateScorer* scorer) {
  const parser::ScriptSyntax syntax = parser::script_syntax_for_path_text(path);
  parser::ParsedStatements parsed = parser::parse_unrecovered_statements(syntax, text);
  if (syntax == parser::ScriptSyntax::Clausewitz && parsed.has_unrepaired_error())
    recover_for_path(path, text, parsed, scorer);
  return {parser::AstFile{std::string(path), std::move(parsed.statements)}, std::move(parsed.diagnostics)};
}

}  // namespace kelm::game::eu4::script::parse_cache
