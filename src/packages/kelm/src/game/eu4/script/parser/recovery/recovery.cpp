#include "game/eu4/script/parser/recovery/recovery.h"

namespace kelm::game::eu4::script::parser {

std::optional<ParsedStatements> recover_statements(std::string_view, const std::vector<ParseDiagnostic>&,
                                                   const CandidateScorer*) {
  // The recovery pass is not built yet: the first parse stands.
  return std::nullopt;
}

}  // namespace kelm::game::eu4::script::parser
