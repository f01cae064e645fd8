#pragma once
// The kinds of script symbols that scripts refer to by name.

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelm::model::semantic {

enum class SymbolKind : std::uint8_t {
  ScriptedEffect = 0,
  ScriptedTrigger = 1,
  Event = 2,
  Decision = 3,
  DiplomaticAction = 4,
  TriggeredModifier = 5,
};

inline constexpr std::array<SymbolKind, 6> kAllSymbolKinds = {
    SymbolKind::ScriptedEffect, SymbolKind::ScriptedTrigger,  SymbolKind::Event,
    SymbolKind::Decision,       SymbolKind::DiplomaticAction, SymbolKind::TriggeredModifier,
};

// "scripted_effect", "scripted_trigger", "event", "decision", "diplomatic_action",
// "triggered_modifier": the text of findings and of the command line.
std::string_view symbol_kind_text(SymbolKind kind);

// "ScriptedEffect", ..., "TriggeredModifier": the variant name, as JSON writes it.
std::string_view symbol_kind_name(SymbolKind kind);

void to_json(nlohmann::ordered_json& out, SymbolKind kind);

}  // namespace kelm::model::semantic
