/*
 * Turns an assignment whose key is a runtime country tag, such as `C05`, into a warning. The
 * statement kind is tested first, so the key is read from assignments only, and the reported range
 * covers the key without its value.
 */
#include "kelm/game/eu4/editor/schema/interpret/runtime_tag_diagnostic.h"

#include "kelm/game/eu4/editor/schema/interpret/references.h"

namespace kelm::game::eu4::editor::schema::interpret {

std::optional<EditorDiagnostic> runtime_tag_diagnostic(const script::parser::AstStatement& statement) {
  if (!statement.is_assignment() || !is_runtime_country_tag(statement.key())) return std::nullopt;
  return EditorDiagnostic{
      .message = "tag `" + std::string(statement.key()) +
                 "` is one the game assigns to countries it creates at runtime; a country defined under it "
                 "conflicts with them",
      .code = std::string("V010"),
      .source = std::string("kelm-detect"),
      .range = zero_based_range(statement.key_span()),
      .severity = EditorSeverity::Warning,
  };
}

}  // namespace kelm::game::eu4::editor::schema::interpret
