#pragma once
// Country tags that the game hands out to the countries it creates while a game runs: a country
// defined under one of them clashes with those.

#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"
#include "kelm/game/eu4/script/parser/ast.h"

#include <optional>

namespace kelm::game::eu4::editor::schema::interpret {

// V010 for an assignment whose key is a runtime country tag; nothing for anything else.
std::optional<EditorDiagnostic> runtime_tag_diagnostic(const script::parser::AstStatement& statement);

}  // namespace kelm::game::eu4::editor::schema::interpret
