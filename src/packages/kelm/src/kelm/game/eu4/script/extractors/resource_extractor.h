#pragma once
// Resource extractors: per content family, what an assignment of a file defines or refers to,
// recorded as resource references of the file's index. The statement walker asks the family's
// extractor about each assignment it visits.

#include <optional>
#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/span.h"
#include "kelm/game/eu4/script/walk_context.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::extractors {

using model::semantic::ScopeId;
using model::semantic::SemanticIndex;

// Immutable and shared between threads; per-file state lives in the walk context.
class ResourceExtractor {
 public:
  virtual ~ResourceExtractor() = default;

  // Called for the assignment `key = value` standing in scope `scope` of `index`, whose key
  // begins at `position`. Records zero or more references; never fails.
  virtual void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                       parser::Span position, const parser::AstValue& value) const = 0;
};

// Appends {kind, value, the file's mod and path, the position} to the index's references.
void record_resource_reference(SemanticIndex& index, const WalkContext& context, parser::Span position, std::string_view kind,
                               std::string_view value);

// The statement stands in the file's root scope.
[[nodiscard]] bool is_top_level(const SemanticIndex& index, ScopeId scope);
// The statement stands directly inside a top-level block.
[[nodiscard]] bool is_one_block_deep(const SemanticIndex& index, ScopeId scope);

// The file stem of the context's path: its last component without the extension (a name whose
// only "." is its first character keeps it); none when the last component is empty.
[[nodiscard]] std::optional<std::string_view> context_file_stem(const WalkContext& context);

}  // namespace kelm::game::eu4::script::extractors
