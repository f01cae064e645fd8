#pragma once
// Where the walker hands each assignment to the resource extractor of the file's content family.

#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/walker/walk_context.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::walker {

// Runs the extractor of the context's family, when the file has a family and the family has one.
void extract_resources(model::semantic::SemanticIndex& index, model::semantic::ScopeId scope, WalkContext& context,
                       std::string_view key, const parser::SpanRange& key_span, const parser::AstValue& value);

}  // namespace kelm::game::eu4::script::walker
