/*
 * Looks up the extractor by the context's family and hands it the assignment; without a family or
 * an extractor, the index is left as it was.
 */
#include "kelm/game/eu4/script/walker/resource_extraction.h"

#include "kelm/game/eu4/script/extractors/extractor_dispatch.h"

namespace kelm::game::eu4::script::walker {

void extract_resources(model::semantic::SemanticIndex& index, model::semantic::ScopeId scope, WalkContext& context,
                       std::string_view key, const parser::SpanRange& key_span, const parser::AstValue& value) {
  // `family` is dereferenced below, so null must return first.
  if (context.family == nullptr) return;
  if (const auto* extractor = extractors::resource_extractor_for_family(*context.family)) {
    extractor->extract(index, scope, context, key, key_span.start, value);
  }
}

}  // namespace kelm::game::eu4::script::walker
