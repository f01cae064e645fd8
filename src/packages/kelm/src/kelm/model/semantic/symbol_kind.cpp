/*
 * Maps each symbol kind to two fixed spellings, and writes the variant name when a kind is turned
 * into JSON. The returned views point at string literals, so they stay valid for the whole run.
 */
#include "kelm/model/semantic/symbol_kind.h"

#include <nlohmann/json.hpp>

#include "kelm/util/assert.h"

namespace kelm::model::semantic {

std::string_view symbol_kind_text(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::ScriptedEffect: return "scripted_effect";
    case SymbolKind::ScriptedTrigger: return "scripted_trigger";
    case SymbolKind::Event: return "event";
    case SymbolKind::Decision: return "decision";
    case SymbolKind::DiplomaticAction: return "diplomatic_action";
    case SymbolKind::TriggeredModifier: return "triggered_modifier";
  }
  // Every enumerator returns above, so only a value outside the enum, such as one cast from an
  // integer, gets here.
  KELM_ASSERT(false, "a symbol kind is one of six variants");
}

std::string_view symbol_kind_name(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::ScriptedEffect: return "ScriptedEffect";
    case SymbolKind::ScriptedTrigger: return "ScriptedTrigger";
    case SymbolKind::Event: return "Event";
    case SymbolKind::Decision: return "Decision";
    case SymbolKind::DiplomaticAction: return "DiplomaticAction";
    case SymbolKind::TriggeredModifier: return "TriggeredModifier";
  }
  KELM_ASSERT(false, "a symbol kind is one of six variants");
}

// Found by nlohmann through argument-dependent lookup; without it an enum is written as its
// number.
void to_json(nlohmann::ordered_json& out, SymbolKind kind) { out = symbol_kind_name(kind); }

}  // namespace kelm::model::semantic
