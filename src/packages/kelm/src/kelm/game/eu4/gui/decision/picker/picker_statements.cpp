/*
 * Makes the basic script statements, `key = value` and `key = { ... }`, and the naming patterns
 * built on them. The richer builders reduce to identifier_assignment and block_assignment, which
 * give generated nodes empty source ranges. The naming helpers are shared by definitions and
 * callers so that both arrive at the same text.
 */
#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"

#include <fmt/format.h>

namespace kelm::game::eu4::gui::decision::picker {

using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::ScalarValue;
using script::parser::SpanRange;

// The value is stored as an identifier whatever it looks like, so numbers and `yes` go through
// here as text too.
AstStatement identifier_assignment(std::string_view key, std::string_view value) {
  return AstStatement::assignment(key, SpanRange{}, AstValue::scalar(ScalarValue::identifier(value), SpanRange{}),
                                  SpanRange{});
}

AstStatement block_assignment(std::string_view key, Statements statements) {
  return AstStatement::assignment(key, SpanRange{}, AstValue::block(std::move(statements), SpanRange{}), SpanRange{});
}

AstStatement pairs_assignment(std::string_view key, std::span<const TextPair> pairs) {
  Statements block;
  block.reserve(pairs.size());
  // Pairs keep their order, and repeated keys stay as separate statements.
  for (const auto& [k, v] : pairs) block.push_back(identifier_assignment(k, v));
  return block_assignment(key, std::move(block));
}

// Prefix p and base narrow give p_narrow_s, the per-slot definition; the name without `_s` belongs
// to the dispatcher.
std::string slot_call_key(std::string_view prefix, std::string_view base) {
  return fmt::format("{}_{}", prefix, fmt::format("{}_s", base));
}

std::vector<TextPair> parameter_pairs(std::span<const std::string> parameters) {
  std::vector<TextPair> pairs;
  pairs.reserve(parameters.size());
  // Passes each parameter on under its own name: `test` becomes the pair test, $test$.
  for (const std::string& p : parameters) pairs.emplace_back(p, fmt::format("${}$", p));
  return pairs;
}

AstStatement country_event(std::string_view id) {
  Statements block;
  block.push_back(identifier_assignment("id", id));
  return block_assignment("country_event", std::move(block));
}

// Calls the dispatcher, not the per-slot form, so no slot is passed: p_has = { test = region name
// = x }.
AstStatement narrowing_trigger(std::string_view prefix, std::string_view test, std::string_view name) {
  const TextPair pairs[] = {{"test", std::string(test)}, {"name", std::string(name)}};
  return pairs_assignment(fmt::format("{}_{}", prefix, "has"), pairs);
}

std::string slot_flag_name(std::string_view prefix, std::uint64_t j) {
  // `j` is the place in the list and `$slot$` the player, so each player has a separate flag for
  // the same place: p_slot_4_$slot$.
  return fmt::format("{}_{}", prefix, fmt::format("{}_$slot$", fmt::format("slot_{}", j)));
}

std::string slot_name(std::string_view prefix, std::uint64_t j) {
  return fmt::format("{}_{}", prefix, fmt::format("slot_{}", j));
}

// Carries no picker id, so every picker tests the same flag for a player: slot 2 is
// kelm_gui_player_2.
std::string player_flag(std::uint64_t slot) { return fmt::format("{}_{}", "kelm_gui_player", slot); }

}  // namespace kelm::game::eu4::gui::decision::picker
