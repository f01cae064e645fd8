#pragma once
// Test helpers: a tree policy whose answers come from tables, and script lowering in one call.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/kernel/tree/tree_policy.h"

namespace kelm::merge::kernel::testing {

class TableTreePolicy final : public tree::ClausewitzTreePolicy {
 public:
  // Assignment key -> anchor.
  std::map<std::string, tree::SemanticKey, std::less<>> anchors;
  // When set, assignments without an entry get a `Parent`-scoped key of this namespace valued by
  // their key.
  std::optional<std::string> default_namespace;
  // Items under these parent keys are anchored by the digest of their value's encoding.
  std::set<std::string, std::less<>> union_parents;
  // Assignment key -> child field whose scalar text becomes the signature.
  std::map<std::string, std::string, std::less<>> signature_fields;
  const transform::EntityTransform* transform = nullptr;

  std::optional<tree::SemanticKey> item_anchor(std::optional<std::string_view> parent_key,
                                               const tree::ast::AstValue& value) const override {
    if (!parent_key || !union_parents.contains(*parent_key)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    encode_value(value, bytes);
    return tree::SemanticKey::scoped_owned("clausewitz.union.item", blake3_hex(bytes));
  }
  std::optional<tree::SemanticKey> assignment_anchor(std::optional<std::string_view>, std::string_view key,
                                                     const tree::ast::AstValue&) const override {
    if (const auto it = anchors.find(key); it != anchors.end()) return it->second;
    if (default_namespace) return tree::SemanticKey::scoped(*default_namespace, key);
    return std::nullopt;
  }
  std::optional<std::string> assignment_signature(std::string_view key,
                                                  const tree::ast::AstValue& value) const override {
    const auto it = signature_fields.find(key);
    if (it == signature_fields.end() || !tree::ast::is_block(value)) return std::nullopt;
    for (const auto& s : tree::ast::statements(value))
      if (tree::ast::is_assignment(s) && tree::ast::key(s) == it->second && !tree::ast::is_block(tree::ast::value(s)))
        return std::string(tree::ast::scalar_as_text(tree::ast::value(s)));
    return std::nullopt;
  }
  const transform::EntityTransform* entity_transform() const override { return transform; }
};

inline game::eu4::script::parser::AstFile parse_script(std::string_view text) {
  auto [file, diagnostics] = game::eu4::script::parser::parse_clausewitz_content("test.txt", text);
  EXPECT_TRUE(diagnostics.empty()) << text;
  return std::move(file);
}

// Parses and lowers a script; fails the test on an error.
inline tree::NormalizedTree lower(std::string_view text, const tree::ClausewitzTreePolicy& policy) {
  auto tree = tree::normalize_file_tree(parse_script(text), policy);
  EXPECT_TRUE(tree) << text << ": " << tree.error();
  return tree ? std::move(*tree) : *tree::NormalizedTree::from_root(tree::NodeSpec{"clausewitz.file"});
}

inline tree::NormalizedTree lower(std::string_view text) { return lower(text, TableTreePolicy{}); }

}  // namespace kelm::merge::kernel::testing
