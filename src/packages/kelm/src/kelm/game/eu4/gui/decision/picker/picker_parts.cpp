/*
 * Composes the names, event calls and event frames that the picker's script is made of, on top of
 * the plain statement builders. Names start with the picker's id, which keeps the flags, targets
 * and events of different pickers apart. Definitions and their callers meet only through these
 * names, so a changed format must change for both.
 */
#include "kelm/game/eu4/gui/decision/picker/picker_parts.h"

#include <fmt/format.h>

#include "kelm/game/eu4/gui/decision/picker/picker_builders.h"

namespace kelm::game::eu4::gui::decision::picker {

using script::parser::AstStatement;

std::string picker_name(std::string_view id, std::string_view name) { return fmt::format("{}_{}", id, name); }

std::string picker_slot_flag(std::string_view id, std::string_view name) {
  // `$slot$` stays in the text and is filled in when the script definition is called: id p and
  // name cand give p_cand_$slot$.
  return picker_name(id, fmt::format("{}_$slot$", name));
}

std::string slot_target_name(std::string_view id, std::uint64_t j) { return picker_name(id, fmt::format("slot_{}", j)); }

std::string picker_event_id(std::string_view id, std::uint64_t number) { return fmt::format("{}.{}", id, number); }

AstStatement event_target_block(std::string_view target, Statements body) {
  return block_assignment(fmt::format("event_target:{}", target), std::move(body));
}

Statements fill_and_list(std::string_view id) {
  const TextPair slot[] = {{"slot", "$slot$"}};
  Statements out;
  // The fill call comes before the event so that the list slots are set when the event shows them.
  // Because it passes `$slot$` on, the result belongs inside a definition with a slot parameter.
  out.push_back(pairs_assignment(slot_call_key(id, "fill"), slot));
  out.push_back(country_event(picker_event_id(id, 1)));
  return out;
}

AstStatement clear_province_flags(std::span<const std::string> flags) {
  Statements limit;
  // One flag is enough to select a province; the body then clears the whole list of flags on it.
  limit.push_back(block_assignment("OR", province_flag_triggers(flags)));
  Statements body;
  body.push_back(block_assignment("limit", std::move(limit)));
  for (AstStatement& clear : clear_province_flag_effects(flags)) body.push_back(std::move(clear));
  return block_assignment("every_province", std::move(body));
}

AstStatement cancel_option(std::string_view release) {
  Statements body;
  // CANCEL is used as it is, without the picker's id, unlike the title and description keys.
  body.push_back(identifier_assignment("name", "CANCEL"));
  body.push_back(identifier_assignment(release, "yes"));
  return block_assignment("option", std::move(body));
}

AstStatement picker_event(std::string_view id, std::uint64_t number, std::string_view description_suffix,
                          const std::optional<std::string>& go_to, Statements options) {
  Statements body;
  body.push_back(identifier_assignment("id", picker_event_id(id, number)));
  body.push_back(identifier_assignment("title", picker_name(id, "title")));
  body.push_back(identifier_assignment("desc", picker_name(id, description_suffix)));
  body.push_back(identifier_assignment("picture", "DIPLOMACY_eventPicture"));
  // Keeps the game from firing the event by itself; it appears only when the script calls it.
  body.push_back(identifier_assignment("is_triggered_only", "yes"));
  if (go_to) body.push_back(identifier_assignment("goto", *go_to));
  for (AstStatement& option : options) body.push_back(std::move(option));
  return block_assignment("country_event", std::move(body));
}

}  // namespace kelm::game::eu4::gui::decision::picker
