/*
 * Builds trees from nested specs instead of script text, so a test decides each label, value, key
 * and signature itself. leaf, node and signed_node make the specs, and build or root_of turns the
 * finished spec into a tree.
 */
#pragma once
// Small normalized trees written out node by node, for cases that need exact labels and keys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::testing {

inline tree::NodeSpec leaf(std::string_view label, std::optional<std::string> value = std::nullopt,
                           std::optional<tree::SemanticKey> key = std::nullopt) {
  return tree::NodeSpec::make(label, std::move(value), std::move(key), tree::ChildOrder::Ordered,
                              tree::ChildCardinality::Any, {});
}

inline tree::NodeSpec node(std::string_view label, std::vector<tree::NodeSpec> children,
                           std::optional<tree::SemanticKey> key = std::nullopt) {
  return tree::NodeSpec::make(label, std::nullopt, std::move(key), tree::ChildOrder::Ordered,
                              tree::ChildCardinality::Any, std::move(children));
}

// The signature is set on the finished spec, because the make call in node takes none.
inline tree::NodeSpec signed_node(std::string_view label, std::string signature, std::vector<tree::NodeSpec> children) {
  tree::NodeSpec s = node(label, std::move(children));
  s.signature = std::move(signature);
  return s;
}

// The result is dereferenced without a check, so the spec must be one that from_root accepts.
inline tree::NormalizedTree build(tree::NodeSpec root) { return *tree::NormalizedTree::from_root(std::move(root)); }

// The added root takes id 0, so the first child is id 1.
inline tree::NormalizedTree root_of(std::vector<tree::NodeSpec> children) {
  return build(node("root", std::move(children)));
}

}  // namespace kelm::merge::kernel::testing
