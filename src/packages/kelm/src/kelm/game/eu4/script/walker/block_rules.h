#pragma once
// The rules for `K = { ... }`: the block's scope kind, what THIS and the other aliases denote
// inside it, whether it defines a symbol (and the definition record), the scripted-effect call
// it may be, and the walk of its statements. Also the rule for events defined at the top level
// of a file.

#include <cstddef>
#include <optional>
#include <string>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/walker/walk_context.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::walker {

// `assignment` has a block value and stands in `scope`.
void walk_block_assignment(model::semantic::SemanticIndex& index, model::semantic::ScopeId scope, WalkContext& context,
                           const parser::AstStatement& assignment, std::optional<std::size_t> param_target,
                           const std::optional<std::string>& namespace_text, std::size_t depth);

// A "country_event" or "province_event" block at the top of a file: the event scope, the event
// definition (its id prefixed with the namespace when it has no dot) and the walk of the block.
void walk_event_definition(model::semantic::SemanticIndex& index, model::semantic::ScopeId scope, WalkContext& context,
                           const parser::AstStatement& assignment,
                           std::optional<std::string> namespace_text, std::size_t depth);

}  // namespace kelm::game::eu4::script::walker
