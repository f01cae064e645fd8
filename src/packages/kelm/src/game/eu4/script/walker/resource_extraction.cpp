#include "game/eu4/script/walker/resource_extraction.h"

namespace kelm::game::eu4::script::walker {

void extract_resources(model::semantic::SemanticIndex& /*index*/, model::semantic::ScopeId /*scope*/,
                       WalkContext& context, std::string_view /*key*/, const parser::SpanRange& /*key_span*/,
                       const parser::AstValue& /*value*/) {
  if (context.family == nullptr) return;
  // No extractor is registered for any family yet.
}

}  // namespace kelm::game::eu4::script::walker
