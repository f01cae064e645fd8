/*
 * Appends references to the index and answers where a statement stands, by looking at the kind of
 * its scope node and that of its parent. The extractors use these checks to tell a top-level entry
 * from one nested inside a block.
 */
#include "kelm/game/eu4/script/extractors/resource_extractor.h"

#include <string>

namespace kelm::game::eu4::script::extractors {

using model::semantic::ScopeKind;

void record_resource_reference(SemanticIndex& index, const WalkContext& context, parser::Span position, std::string_view kind,
                               std::string_view value) {
  index.resource_references.push_back(model::semantic::ResourceReference{.kind = util::SharedText::recent(kind),
                                                                          .value = util::SharedText::recent(value),
                                                                          .mod_id = context.mod_id,
                                                                          .path = context.path,
                                                                          .line = position.line,
                                                                          .column = position.column});
}

bool is_top_level(const SemanticIndex& index, ScopeId scope) {
  // An out-of-range scope id answers false here instead of reading past the vector.
  return scope < index.scopes.size() && index.scopes[scope].kind == ScopeKind::File;
}

bool is_one_block_deep(const SemanticIndex& index, ScopeId scope) {
  if (scope >= index.scopes.size()) return false;
  const auto& node = index.scopes[scope];
  // A block inside a block fails, because its parent is itself a Block and not the File scope.
  return node.kind == ScopeKind::Block && node.parent && is_top_level(index, *node.parent);
}

std::optional<std::string_view> context_file_stem(const WalkContext& context) {
  std::string_view name = context.path;
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // With "common/x/a.b.txt" only the last extension goes, leaving "a.b"; ".txt" is kept whole. The
  // result is a view into the context's path.
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace kelm::game::eu4::script::extractors
