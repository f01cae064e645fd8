#pragma once
// Migrated buttons leave the interface by a visibility that never holds: their custom GUI
// definitions are rewritten, not deleted, so that references to them stay valid.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui {

// A top-level `custom_…` definition with a block: the text of its first scalar `name`, or none
// for any other statement.
std::optional<std::string> custom_definition_name(const script::parser::AstStatement& statement);

// potential = { always = no }, every span empty.
script::parser::AstStatement hiding_statement();

// Whether the definition holds the hiding statement as one of its own children.
bool is_hidden(std::span<const script::parser::AstStatement> definition);

// Copies of every statement but the `potential` assignments.
std::vector<script::parser::AstStatement> without_potential(std::span<const script::parser::AstStatement> statements);

struct HiddenButtons {
  std::vector<script::parser::AstStatement> statements;
  bool changed = false;
};

// Every custom definition with a non-empty block named in `hidden` loses its `potential` blocks
// and gets the hiding statement after its first `name`; everything else is copied.
HiddenButtons hide_migrated_buttons(std::span<const script::parser::AstStatement> statements,
                                    const std::set<std::string, std::less<>>& hidden);

}  // namespace kelm::game::eu4::gui
