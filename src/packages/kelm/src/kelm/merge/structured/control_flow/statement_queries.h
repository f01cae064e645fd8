#pragma once
// Read-only questions about script statements that the control-flow passes and their neighbours
// ask: where a file holds `else`/`else_if` blocks that follow no open `if`, and whether a
// statement holds a comment, an `if` block or a key at any depth.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::structured::control_flow {

// Paths such as "$/country_event[0]/immediate[0]/else[1]" (each step a key and its occurrence
// among equal keys of its list), sorted, each once.
std::vector<std::string> orphan_branch_paths(std::span<const game::eu4::script::parser::AstStatement> statements);

// Both walk into the blocks of assignments and of list items.
bool contains_comment(const game::eu4::script::parser::AstStatement& statement);
bool contains_if(const game::eu4::script::parser::AstStatement& statement);
// Any assignment with this key, whatever its value.
bool contains_key(std::string_view key, const game::eu4::script::parser::AstStatement& statement);

// Whether the value is a block with an assignment `limit` among its own statements.
bool has_top_level_limit(const game::eu4::script::parser::AstValue& value);

}  // namespace kelm::merge::structured::control_flow
