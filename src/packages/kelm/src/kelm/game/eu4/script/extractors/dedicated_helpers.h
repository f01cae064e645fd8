#pragma once
// Small operations that the dedicated extractors share: key sets, scalar texts and recording the
// first value of a key inside a definition block.

#include <optional>
#include <span>
#include <string_view>

#include "kelm/game/eu4/script/extractors/block_helpers.h"
#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

[[nodiscard]] inline bool is_one_of(std::span<const std::string_view> keys, std::string_view key) {
  for (const std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

// The scalar text of a scalar value; none for a block.
[[nodiscard]] inline std::optional<std::string_view> scalar_text(const parser::AstValue& value) {
  if (value.is_scalar()) return value.scalar().text_view();
  return std::nullopt;
}

inline bool any_text(std::string_view) { return true; }

// Records (kind, text) for the first scalar `key = text` of the block when the text passes
// `test`; a first value that fails is not replaced by a later one.
template <typename Test>
void record_first_if(SemanticIndex& index, const WalkContext& context, parser::Span position, const parser::AstValue& value,
                     std::string_view key, std::string_view kind, Test test) {
  const auto text = first_scalar_of(value, key);
  if (text && test(std::string_view(*text))) record_resource_reference(index, context, position, kind, *text);
}

// The same with the key as the kind.
template <typename Test>
void record_first_if(SemanticIndex& index, const WalkContext& context, parser::Span position, const parser::AstValue& value,
                     std::string_view key, Test test) {
  record_first_if(index, context, position, value, key, key, test);
}

// Records (kind, t) for every t of `texts`.
inline void record_each(SemanticIndex& index, const WalkContext& context, parser::Span position, std::string_view kind,
                        std::span<const std::string> texts) {
  for (const std::string& text : texts) record_resource_reference(index, context, position, kind, text);
}

}  // namespace kelm::game::eu4::script::extractors
