#pragma once
// A gate of a custom button action: a `potential`, `trigger` or `effect` block with the name of
// the widget it belongs to, and the two ways the generated script splits a list of gates.

#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/context/gui_kinds.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui {

struct Gate {
  // The button's name for its own gates, the ancestor's name for an ancestor's potential.
  std::string owner;
  std::vector<script::parser::AstStatement> statements;
  context::GateKind kind = context::GateKind::Potential;

  friend bool operator==(const Gate&, const Gate&) = default;
};

// Copies of the gates whose owner differs from `gate`'s.
std::vector<Gate> gates_other_than(std::span<const Gate> gates, const Gate& gate);

// The statements of every gate of `kind`, gate by gate, as one list of copies.
std::vector<script::parser::AstStatement> gate_conditions_of_kind(std::span<const Gate> gates, context::GateKind kind);

}  // namespace kelm::game::eu4::gui
