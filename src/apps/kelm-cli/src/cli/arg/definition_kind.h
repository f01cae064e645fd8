#pragma once
// The kinds of script definitions that `graph --definition-kinds` names, and their parser.

#include <expected>
#include <string>
#include <string_view>

namespace kelm_cli::cli::arg {

enum class SymbolKind { ScriptedEffect, ScriptedTrigger, Event, Decision, DiplomaticAction, TriggeredModifier };

// "scripted_effect", "scripted_trigger", "event", "decision", "diplomatic_action",
// "triggered_modifier".
std::string_view symbol_kind_name(SymbolKind kind);

// One comma-separated piece of a --definition-kinds value: trimmed, ASCII-lowered, matched
// against the names. The error is the reason shown to the user.
std::expected<SymbolKind, std::string> parse_definition_kind(std::string_view piece);

}  // namespace kelm_cli::cli::arg
