/*
 * Gives tree nodes the keys by which a merge can match them across versions, without any
 * content-family rules. Anchors come from the assignment's key, joined for some keys with a naming
 * scalar read from the block's direct children. Signatures are a second, weaker source of text,
 * taken for modifiers from a tooltip at any depth. An absent answer means this policy has no name
 * to offer for the node.
 */
#include "merge/structured/policy/basic_tree_policy.h"

#include <fmt/format.h>

#include "merge/kernel/tree/ast_view.h"

namespace kelm::merge::structured::policy {

namespace ast = kernel::tree::ast;
using kernel::tree::SemanticKey;

namespace {

// Names built from a child's value and plain assignment keys carry different kinds, which keeps
// the two groups apart.
constexpr std::string_view kIdentity = "clausewitz.assignment.identity";
constexpr std::string_view kAssignmentKey = "clausewitz.assignment.key";

// The text of the first direct child assignment with this key and a scalar value.
std::optional<std::string_view> scalar_child(const ast::AstValue& value, std::string_view key) {
  if (!ast::is_block(value)) return std::nullopt;
  for (const auto& s : ast::statements(value))
    if (ast::is_assignment(s) && ast::key(s) == key && !ast::is_block(ast::value(s)))
      return ast::scalar_as_text(ast::value(s));
  return std::nullopt;
}

// Depth first through items and through blocks of other keys.
std::optional<std::string_view> find_tooltip(const ast::AstStatement& s) {
  if (ast::is_comment(s)) return std::nullopt;
  const ast::AstValue& value = ast::value(s);
  // A `tooltip` whose value is a block ends the search in that branch; its contents are not looked
  // through. The search then goes on with the next sibling.
  if (ast::is_assignment(s) && ast::key(s) == "tooltip") {
    if (!ast::is_block(value)) return ast::scalar_as_text(value);
    return std::nullopt;
  }
  if (!ast::is_block(value)) return std::nullopt;
  for (const auto& child : ast::statements(value))
    if (auto hit = find_tooltip(child)) return hit;
  return std::nullopt;
}

}  // namespace

std::optional<SemanticKey> BasicTreePolicy::item_anchor(std::optional<std::string_view>, const ast::AstValue&) const {
  return std::nullopt;
}

std::optional<SemanticKey> BasicTreePolicy::assignment_anchor(std::optional<std::string_view>, std::string_view key,
                                                              const ast::AstValue& value) const {
  // Branches of a chain are anchored by the control-flow lowering.
  if ((key == "if" || key == "else_if" || key == "else") && ast::is_block(value)) return std::nullopt;
  if (key == "desc" || key == "triggered_desc") {
    // `triggered_desc = { desc = T }` yields "triggered_desc:T". A plain `desc = T` has no block
    // to look in, so it gets no anchor at all instead of falling through to the key anchor below.
    const auto desc = scalar_child(value, "desc");
    if (!desc) return std::nullopt;
    return SemanticKey::scoped_owned(kIdentity, fmt::format("{}:{}", key, *desc));
  }
  if (key == "option") {
    const auto name = scalar_child(value, "name");
    if (!name) return std::nullopt;
    return SemanticKey::scoped_owned(kIdentity, fmt::format("option:{}", *name));
  }
  // The key is part of the text, so a country event and a province event with the same id stay
  // distinct. These are the only anchors made unscoped; the others belong to a scope.
  if (key == "country_event" || key == "province_event") {
    const auto id = scalar_child(value, "id");
    if (!id) return std::nullopt;
    return SemanticKey::unscoped_owned(kIdentity, fmt::format("{}:{}", key, *id));
  }
  // A control-flow key with a scalar value also ends up here, because only its block form is
  // excluded above.
  return SemanticKey::scoped(kAssignmentKey, key);
}

std::optional<std::string> BasicTreePolicy::assignment_signature(std::string_view key,
                                                                 const ast::AstValue& value) const {
  if (!ast::is_block(value)) return std::nullopt;
  if (key == "modifier") {
    // The first tooltip in document order wins. For `modifier = { factor = 2 x = { tooltip = T }
    // }` the scalar `factor` gives nothing, the search enters `x`, and the result is
    // "modifier:tooltip:T".
    for (const auto& child : ast::statements(value))
      if (const auto tooltip = find_tooltip(child)) return fmt::format("modifier:tooltip:{}", *tooltip);
    return std::nullopt;
  }
  if (key == "option" && !ast::statements(value).empty()) {
    if (const auto name = scalar_child(value, "name")) return fmt::format("option:{}", *name);
  }
  return std::nullopt;
}

}  // namespace kelm::merge::structured::policy
