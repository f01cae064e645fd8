#pragma once
// Block operations the resource extractors share. The scalar text of a value is
// `ScalarValue::as_text`; a block's entries are its statements in order.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::script::extractors {

// The scalar text of every entry of a block whose value is a scalar (items and assignments
// alike); empty for a scalar value.
[[nodiscard]] std::vector<std::string> scalar_item_texts(const parser::AstValue& value);

// For every assignment `name = ...` of a block: its scalar text, or all scalar items of its
// block value.
[[nodiscard]] std::vector<std::string> values_of_key(const parser::AstValue& value, std::string_view name);

// The keys of the assignments inside every block-valued assignment `name = { ... }`.
[[nodiscard]] std::vector<std::string> child_block_keys(const parser::AstValue& value, std::string_view name);

// The keys of the block's assignments whose scalar text is "yes" in any ASCII case.
[[nodiscard]] std::vector<std::string> yes_keys(const parser::AstValue& value);

// The scalar text of the first scalar-valued assignment `name = ...` of a block.
[[nodiscard]] std::optional<std::string> first_scalar_of(const parser::AstValue& value, std::string_view name);

// Among `entries`, the first `block_key = { ... key = scalar ... }`; the scalar's text.
[[nodiscard]] std::optional<std::string> nested_scalar(std::span<const parser::AstStatement> entries, std::string_view block_key,
                                                       std::string_view key);

// Keywords never name a definition: the catalogue's reserved and contextual keywords (exact,
// then in ASCII lower case), and "from" and "condition".
[[nodiscard]] bool is_reserved_key(std::string_view key);

}  // namespace kelm::game::eu4::script::extractors
