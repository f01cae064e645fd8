#pragma once
// The result of parsing a text without a path; the record the parse cache stores.

#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/diagnostic.h"

namespace kelm::game::eu4::script::parser {

struct ParsedStatements {
  std::vector<AstStatement> statements;
  std::vector<ParseDiagnostic> diagnostics;

  // The result for a file that cannot be read: no statements and one `read_failure`
  // diagnostic "failed to read file: {error}" at line 1, column 1, offset 0.
  static ParsedStatements read_failure(std::string_view error);

  // True when some diagnostic carries no repair.
  bool has_unrepaired_error() const;

  friend bool operator==(const ParsedStatements& a, const ParsedStatements& b);
};

std::ostream& operator<<(std::ostream& os, const ParsedStatements& parsed);

}  // namespace kelm::game::eu4::script::parser
