/*
 * Builds, checks, compares and prints the result of a parse. A read failure takes the same form as
 * any other result, so callers find it among the diagnostics, where it counts as unrepaired.
 */
#include "kelm/game/eu4/script/parser/parsed_statements.h"

#include <algorithm>
#include <ostream>

namespace kelm::game::eu4::script::parser {

ParsedStatements ParsedStatements::read_failure(std::string_view error) {
  ParsedStatements out;
  ParseDiagnostic d;
  d.code = ParseDiagnosticCode::ReadFailure;
  d.message.reserve(messages::kReadFailurePrefix.size() + error.size());
  d.message.append(messages::kReadFailurePrefix).append(error);
  // An empty range at the start, since there is no text to point into.
  d.span = SpanRange::empty_at(Span{1, 1, 0});
  out.diagnostics.push_back(std::move(d));
  return out;
}

bool ParsedStatements::has_unrepaired_error() const {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [](const ParseDiagnostic& d) { return !d.repair; });
}

bool operator==(const ParsedStatements& a, const ParsedStatements& b) {
  // Order matters in both lists: the same diagnostics in another sequence compare unequal.
  return a.statements == b.statements && a.diagnostics == b.diagnostics;
}

std::ostream& operator<<(std::ostream& os, const ParsedStatements& parsed) {
  os << "ParsedStatements { statements: [";
  for (std::size_t i = 0; i < parsed.statements.size(); ++i) os << (i ? ", " : "") << parsed.statements[i];
  os << "], diagnostics: [";
  for (std::size_t i = 0; i < parsed.diagnostics.size(); ++i) os << (i ? ", " : "") << parsed.diagnostics[i];
  return os << "] }";
}

}  // namespace kelm::game::eu4::script::parser
