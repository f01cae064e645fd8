#pragma once
// What a joined index tells beyond its files: the scopes scripted effects and triggers run in,
// inferred from their calls, and what FROM and ROOT stand for inside effects, triggers and
// events, propagated along calls. Both are fixpoints over the symbol references.

#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::index {

// Sets `inferred_scopes` and `inferred_this` of every scripted effect and trigger.
void infer_definition_scopes(model::semantic::SemanticIndex& index);

// Sets `from_scopes` and `root_scopes` of every scripted effect, trigger and event, and adds
// the FROM and ROOT aliases their body scopes lack.
void propagate_from_and_root(model::semantic::SemanticIndex& index);

}  // namespace kelm::game::eu4::script::index
