/*
 * Splits a list of gates by owner or by kind; both functions copy what they select and keep the
 * input order.
 */
#include "kelm/game/eu4/gui/gate.h"

namespace kelm::game::eu4::gui {

// Since only owners are compared, passing a button's trigger also drops that button's potential.
std::vector<Gate> gates_other_than(std::span<const Gate> gates, const Gate& gate) {
  std::vector<Gate> out;
  for (const Gate& other : gates)
    if (other.owner != gate.owner) out.push_back(other);
  return out;
}

std::vector<script::parser::AstStatement> gate_conditions_of_kind(std::span<const Gate> gates,
                                                                  context::GateKind kind) {
  std::vector<script::parser::AstStatement> out;
  for (const Gate& gate : gates)
    if (gate.kind == kind) out.insert(out.end(), gate.statements.begin(), gate.statements.end());
  return out;
}

}  // namespace kelm::game::eu4::gui
