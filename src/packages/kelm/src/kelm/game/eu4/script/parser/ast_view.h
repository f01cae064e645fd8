#pragma once
// The merge kernel's only contact with the syntax-tree types: reading statements and values, and
// building the zero-span statements that rendering produces. Lowering, rendering, the canonical
// encoding, the control-flow module and the tree policies go through these functions, so a change
// of the syntax tree's storage is absorbed here.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::kernel::tree::ast {

using game::eu4::script::parser::AstFile;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;
using ScalarKind = ScalarValue::Kind;

// Reading statements.
inline bool is_assignment(const AstStatement& s) { return s.is_assignment(); }
inline bool is_item(const AstStatement& s) { return s.is_item(); }
inline bool is_comment(const AstStatement& s) { return s.is_comment(); }
// Only for assignments.
inline std::string_view key(const AstStatement& s) { return s.key(); }
// Only for assignments and items.
inline const AstValue& value(const AstStatement& s) { return s.value(); }
// Only for comments.
inline std::string_view comment_text(const AstStatement& s) { return s.text(); }

// An assignment with exactly this key whose value is a block.
inline bool is_block_assignment(const AstStatement& s, std::string_view k) {
  return s.is_assignment() && s.key() == k && s.value().is_block();
}

// Reading values.
inline bool is_block(const AstValue& v) { return v.is_block(); }
// Only for blocks.
inline std::span<const AstStatement> statements(const AstValue& v) { return v.items(); }
// Only for scalars.
inline ScalarKind scalar_kind(const AstValue& v) { return v.scalar().kind(); }
// The held text of an identifier, string or number; empty for a boolean.
inline std::string_view scalar_text(const AstValue& v) { return v.scalar().text(); }
inline bool scalar_flag(const AstValue& v) { return v.scalar().flag(); }
// The scalar as script text: booleans read "yes" or "no".
inline std::string_view scalar_as_text(const AstValue& v) {
  if (scalar_kind(v) == ScalarKind::Bool) return scalar_flag(v) ? "yes" : "no";
  return scalar_text(v);
}

// Building rendered statements; every span is zero (offset, line and column).
inline constexpr game::eu4::script::parser::SpanRange kZeroSpan{{0, 0, 0}, {0, 0, 0}};
inline AstValue make_scalar(ScalarValue value) { return AstValue::scalar(std::move(value), kZeroSpan); }
inline AstValue make_block(std::vector<AstStatement> statements) {
  return AstValue::block(std::move(statements), kZeroSpan);
}
inline AstStatement make_assignment(std::string key, AstValue value) {
  return AstStatement::assignment(std::move(key), kZeroSpan, std::move(value), kZeroSpan);
}
inline AstStatement make_item(AstValue value) { return AstStatement::item(std::move(value), kZeroSpan); }
inline AstStatement make_comment(std::string text) { return AstStatement::comment(std::move(text), kZeroSpan); }

}  // namespace kelm::merge::kernel::tree::ast
