#pragma once
// The pieces the province picker and its narrowing both write: event targets, event calls, the
// fill-and-show step, flag clearing, the cancel option and the event frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"

namespace kelm::game::eu4::gui::decision::picker {

// "{id}_{name}" and "{id}_{name}_$slot$" (a flag per player slot).
std::string picker_name(std::string_view id, std::string_view name);
std::string picker_slot_flag(std::string_view id, std::string_view name);
// "{id}_slot_{j}": the event target of list slot j.
std::string slot_target_name(std::string_view id, std::uint64_t j);
// "{id}.{number}".
std::string picker_event_id(std::string_view id, std::uint64_t number);

// event_target:‹target› = { body }.
script::parser::AstStatement event_target_block(std::string_view target, Statements body);
// ‹id›_fill_s = { slot = $slot$ } and the list event.
Statements fill_and_list(std::string_view id);
// every_province = { limit = { OR = { has_province_flag = f ... } } clr_province_flag = f ... }.
script::parser::AstStatement clear_province_flags(std::span<const std::string> flags);
// option = { name = CANCEL ‹release› = yes }.
script::parser::AstStatement cancel_option(std::string_view release);
// country_event = { id title desc picture is_triggered_only [goto] options }.
script::parser::AstStatement picker_event(std::string_view id, std::uint64_t number, std::string_view description_suffix,
                                          const std::optional<std::string>& go_to, Statements options);

}  // namespace kelm::game::eu4::gui::decision::picker
