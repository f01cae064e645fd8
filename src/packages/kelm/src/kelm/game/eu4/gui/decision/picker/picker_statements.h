#pragma once
// The statement constructors the province picker writes its script with: every key and value a
// bare identifier, every span empty, so that generated script prints the same on every run.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui::decision::picker {

using Statements = std::vector<script::parser::AstStatement>;
using TextPair = std::pair<std::string, std::string>;

// key = value, the value a bare identifier.
script::parser::AstStatement identifier_assignment(std::string_view key, std::string_view value);
// key = { statements }.
script::parser::AstStatement block_assignment(std::string_view key, Statements statements);
// key = { k1 = v1 k2 = v2 ... }.
script::parser::AstStatement pairs_assignment(std::string_view key, std::span<const TextPair> pairs);

// "{prefix}_{base}_s": the per-slot definition a slot call reaches.
std::string slot_call_key(std::string_view prefix, std::string_view base);
// (p, "$p$") per parameter name, in order.
std::vector<TextPair> parameter_pairs(std::span<const std::string> parameters);
// country_event = { id = ‹id› }.
script::parser::AstStatement country_event(std::string_view id);
// ‹prefix›_has = { test = ‹test› name = ‹name› }.
script::parser::AstStatement narrowing_trigger(std::string_view prefix, std::string_view test, std::string_view name);
// "{prefix}_slot_{j}_$slot$" and "{prefix}_slot_{j}".
std::string slot_flag_name(std::string_view prefix, std::uint64_t j);
std::string slot_name(std::string_view prefix, std::uint64_t j);

// "kelm_gui_player_{n}": the global flag of a taken slot and the country flag of its holder.
std::string player_flag(std::uint64_t slot);

}  // namespace kelm::game::eu4::gui::decision::picker
