/*
 * Answers two independent editor questions without keeping state: which block assignment has its
 * key under an offset, and whether an instance name survives its root type's key filter.
 */
#include "kelm/game/eu4/editor/editor_lookups.h"

namespace kelm::game::eu4::editor {

std::optional<BlockAssignmentAt> find_block_assignment_at(std::span<const script::parser::AstStatement> statements,
                                                          script::parser::SpanInt offset) {
  for (const auto& statement : statements) {
    if (!statement.is_assignment() || !statement.value().is_block()) continue;
    const auto key_span = statement.key_span();
    // Half-open test: a key spanning offsets 10 to 14 matches 10 through 13.
    if (key_span.start.offset <= offset && offset < key_span.end.offset) return BlockAssignmentAt{&statement, key_span};
  }
  return std::nullopt;
}

std::optional<std::string> keep_matching_instance(const ::kelm::game::schema::compile::CompiledRoot& root,
                                                  std::span<const std::string> key_chain, std::string name) {
  if (!root.type_key_filter) return name;
  // Emptiness is checked first because back() on an empty span is undefined.
  if (key_chain.empty() || !root.type_key_filter->matches(key_chain.back())) return std::nullopt;
  return name;
}

}  // namespace kelm::game::eu4::editor
