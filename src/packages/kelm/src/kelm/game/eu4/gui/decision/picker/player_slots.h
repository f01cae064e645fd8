#pragma once
// Per-player state of generated GUI interactions: each country that opens one is given one of 32
// slots, kept in flags, and every per-player definition takes the slot as its `slot` parameter,
// reached through a dispatcher that passes the current player's slot. Slots are never freed; a
// 33rd player gets none, and the dispatchers then do nothing (effect) or are false (trigger).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"

namespace kelm::game::eu4::gui::decision::picker {

inline constexpr std::uint64_t GUI_PLAYER_SLOTS = 32;

enum class DispatcherForm { Effect, Trigger };

// The block that gives a country without a slot the lowest free one.
Statements player_gate();

// ‹id›_‹name› = { ... }: forwards to ‹id›_‹name›_s with the root country's slot and the extra
// parameters passed on unchanged.
script::parser::AstStatement slot_dispatcher(std::string_view id, std::string_view name,
                                             std::span<const std::string> extra_parameters, DispatcherForm form);

}  // namespace kelm::game::eu4::gui::decision::picker
