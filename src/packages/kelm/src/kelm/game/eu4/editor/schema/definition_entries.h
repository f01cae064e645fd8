#pragma once
// The definitions of a root type in a document: the blocks below the root's skip levels, each
// with its key path and its name. Localisation requirements and the workspace's type instances
// both read them.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/model/game_path/game_path.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {

struct DefinitionName {
  std::string text;
  position::Range range;  // zero-based, as findings are
};

struct DefinitionEntry {
  std::vector<std::string> key_path;
  // Absent when the root names definitions by a field the block does not hold.
  std::optional<DefinitionName> name;
  std::span<const script::parser::AstStatement> statements;
};

// Enters the assignments that match the remaining skip keys ("any" matches every key), then takes
// every block assignment below them as a definition. Names come from the root's name field, else
// from the file stem for a root named by its files, else from the definition's key.
std::vector<DefinitionEntry> collect_by_key_path(const game::schema::compile::CompiledRoot& root,
                                                 std::span<const script::parser::AstStatement> statements,
                                                 std::span<const std::string> skip_keys,
                                                 std::vector<std::string> key_path,
                                                 model::game_path::GamePath document_path);

}  // namespace kelm::game::eu4::editor::schema
