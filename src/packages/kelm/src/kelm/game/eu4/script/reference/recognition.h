#pragma once
// Recognition of symbol references in script: a key that calls a scripted trigger in a
// condition context, a block that calls a scripted effect with arguments, and a nested event
// block that names an event by id. Most keys are built-in effects, triggers, scope changes,
// numbers or data fields, so a key is a call only after a fixed sequence of exclusions.

#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/walker/walk_context.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::reference {

// False when the key can never be a call: reserved, an alias, a parameter key, holding "$" or
// "[", a decimal number, or starting with "event_target:".
bool passes_common_exclusions(std::string_view key);

// A built-in effect, trigger, scope changer, iterator or special block, or a game-only candidate.
bool is_builtin_keyword(std::string_view key);

// Appends a ScriptedTrigger reference for `key = ...` standing in `scope` when the key calls a
// scripted trigger there.
void recognise_scripted_trigger_reference(model::semantic::SemanticIndex& index, model::semantic::ScopeId scope,
                                          const walker::WalkContext& context, std::string_view key,
                                          const parser::SpanRange& key_span);

// Appends a ScriptedEffect reference, with its arguments, for `key = { ... }` standing in
// `scope` when the block calls a scripted effect there.
void recognise_scripted_effect_reference(model::semantic::SemanticIndex& index, model::semantic::ScopeId scope,
                                         const walker::WalkContext& context, std::string_view key,
                                         const parser::SpanRange& key_span, const parser::AstValue& block);

// True when `key = yes` standing in `scope` sets something rather than calling a scripted
// effect: a modifier the rule pack declares (idea bonuses, modifier blocks), a command of a
// tutorial page, or an argument inside the block of a scripted effect call.
bool is_yes_setting(const model::semantic::SemanticIndex& index, model::semantic::ScopeId scope,
                    const walker::WalkContext& context, std::string_view key);

// Appends an Event reference named by the first scalar "id" of a (nested) event block, at the
// position of the event key; the id is kept as written.
void recognise_event_reference(model::semantic::SemanticIndex& index, model::semantic::ScopeId scope,
                               const walker::WalkContext& context, const parser::SpanRange& key_span,
                               const parser::AstValue& block);

}  // namespace kelm::game::eu4::script::reference
