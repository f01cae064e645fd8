/*
 * Builds the script that gives a country its player slot, and the wrappers that pass that slot on
 * to per-player definitions. Both cover the slots from 1 to GUI_PLAYER_SLOTS. The gate has to run
 * before a dispatcher is called, because a country that has claimed nothing matches no slot there.
 */
#include "kelm/game/eu4/gui/decision/picker/player_slots.h"

#include <fmt/format.h>

#include "kelm/game/eu4/gui/decision/picker/picker_builders.h"

namespace kelm::game::eu4::gui::decision::picker {

using script::parser::AstStatement;

namespace {

AstStatement player_slot_claim(std::uint64_t slot) {
  Statements not_taken;
  not_taken.push_back(identifier_assignment("has_global_flag", player_flag(slot)));
  Statements limit;
  limit.push_back(block_assignment("NOT", std::move(not_taken)));
  Statements block;
  block.push_back(block_assignment("limit", std::move(limit)));
  block.push_back(identifier_assignment("set_global_flag", player_flag(slot)));
  block.push_back(identifier_assignment("set_country_flag", player_flag(slot)));
  // Slot 1 opens the chain and the later slots continue it, so one pass claims a single slot: with
  // 1 and 2 taken, the else_if of slot 3 sets both flags and the rest is skipped.
  return block_assignment(slot == 1 ? "if" : "else_if", std::move(block));
}

}  // namespace

Statements player_gate() {
  Statements any_slot;
  any_slot.push_back(block_assignment("OR", player_flag_triggers({1, GUI_PLAYER_SLOTS})));
  // A country that already holds a slot fails this limit, so running the gate again does not claim
  // a second one.
  Statements limit;
  limit.push_back(block_assignment("NOT", std::move(any_slot)));
  Statements gate;
  gate.push_back(block_assignment("limit", std::move(limit)));
  for (std::uint64_t n = 1; n <= GUI_PLAYER_SLOTS; ++n) gate.push_back(player_slot_claim(n));
  Statements out;
  out.push_back(block_assignment("if", std::move(gate)));
  return out;
}

AstStatement slot_dispatcher(std::string_view id, std::string_view name, std::span<const std::string> extra_parameters,
                             DispatcherForm form) {
  const SlotCallDescription call{{extra_parameters.begin(), extra_parameters.end()}, std::string(id), std::string(name)};
  const std::string definition = fmt::format("{}_{}", id, name);
  if (form == DispatcherForm::Effect) return block_assignment(definition, slot_branches(call, {1, GUI_PLAYER_SLOTS}));
  Statements any;
  any.push_back(block_assignment("OR", slot_conditions(call, {1, GUI_PLAYER_SLOTS})));
  return block_assignment(definition, std::move(any));
}

}  // namespace kelm::game::eu4::gui::decision::picker
