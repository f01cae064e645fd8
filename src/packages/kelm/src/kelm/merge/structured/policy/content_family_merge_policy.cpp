/*
 * Gives list items and assignments the semantic keys by which matching finds the same statement in
 * another revision, built from the key, an identity field among the children or a digest of the
 * value. `assignment_anchor` runs its tests in a fixed order and the first that applies decides;
 * some answer with no key on purpose, and that ends the search too. Union rules come before
 * identity fields, and `well_known_anchor` is the last resort. Nothing here changes the tree or
 * the policies, so an answer depends only on the family's record and the statement given.
 */
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/transform/gui/scroll_layers.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/white_space.h"

namespace kelm::merge::structured::policy {

namespace ast = kernel::tree::ast;
namespace key_source = game::eu4::content::key_source;
using game::eu4::content::NestedInsertionPolicy;
using kernel::tree::SemanticKey;
using kernel::tree::SemanticKeyLineage;

namespace {

constexpr std::string_view kIdentity = "clausewitz.assignment.identity";
constexpr std::string_view kAssignmentKey = "clausewitz.assignment.key";
constexpr std::string_view kUnionItem = "clausewitz.union.item";
constexpr std::string_view kUnionAssignment = "clausewitz.union.assignment";
constexpr std::string_view kScrollStackVariant = "clausewitz.scroll_stack.variant";

bool lists(std::span<const std::string_view> names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// Only `nested_identity` treats a blank text as a missing identity; the other field lookups take
// it as it stands.
bool blank(std::string_view text) { return util::trim_unicode_white_space(text).empty(); }

// The text of the first direct child assignment with this key and a scalar value.
std::optional<std::string_view> scalar_child(const ast::AstValue& value, std::string_view key) {
  if (!ast::is_block(value)) return std::nullopt;
  // A block under the wanted key is passed over and the search goes on: `name = { } name = x`
  // yields `x`.
  for (const auto& s : ast::statements(value))
    if (ast::is_assignment(s) && ast::key(s) == key && !ast::is_block(ast::value(s)))
      return ast::scalar_as_text(ast::value(s));
  return std::nullopt;
}

// As `scalar_child`, then inside child blocks keyed "OR" or "AND", depth first in order.
std::optional<std::string_view> identity_field(const ast::AstValue& value, std::string_view key) {
  // `value` must be a block, since the loop below reads its statements untested; the caller and
  // the recursion both check first. A direct field wins even over one in an `OR` that stands
  // earlier, and a blank direct field still ends the search.
  if (const auto direct = scalar_child(value, key)) return direct;
  for (const auto& s : ast::statements(value))
    if (ast::is_assignment(s) && (ast::key(s) == "OR" || ast::key(s) == "AND") && ast::is_block(ast::value(s)))
      if (const auto nested = identity_field(ast::value(s), key)) return nested;
  return std::nullopt;
}

// Depth first through items and through blocks of other keys.
std::optional<std::string_view> find_tooltip(const ast::AstStatement& s) {
  if (ast::is_comment(s)) return std::nullopt;
  const ast::AstValue& value = ast::value(s);
  if (ast::is_assignment(s) && ast::key(s) == "tooltip") {
    if (!ast::is_block(value)) return ast::scalar_as_text(value);
    // A `tooltip` that is a block is not searched; the caller's loop moves on to the next sibling.
    return std::nullopt;
  }
  if (!ast::is_block(value)) return std::nullopt;
  for (const auto& child : ast::statements(value))
    if (auto hit = find_tooltip(child)) return hit;
  return std::nullopt;
}

// Values with equal encodings share a digest, so repeated equal statements under one key get the
// same key text.
std::string value_digest(const ast::AstValue& value) {
  std::vector<std::uint8_t> bytes;
  encode_value(value, bytes);
  return blake3_hex(bytes);
}

// Key `option` with field `name` gives `option:<missing-name>`, a text shared by all such blocks
// that lack the field.
SemanticKey missing_identity(std::string_view key, std::string_view field) {
  return SemanticKey::scoped_mode2_owned(kIdentity, fmt::format("{}:<missing-{}>", key, field));
}

// Steps 5 and 6: identities from the family's child-field rules.
std::optional<SemanticKey> nested_identity(const MergePolicies& p, std::string_view key, const ast::AstValue& value) {
  // An empty `child_types` admits every key, but only a listed key gets the placeholder when its
  // field is missing or blank. With an empty list the anchor then stays unset and the second rule
  // gets its turn. This rule also finds the field inside `OR` and `AND`; the second reads direct
  // children only.
  if (const auto* nested = std::get_if<key_source::ChildFieldValue>(&p.nested_merge_key_source);
      nested && (nested->child_types.empty() || lists(nested->child_types, key))) {
    std::optional<SemanticKey> anchor;
    if (const auto text = ast::is_block(value) ? identity_field(value, nested->child_key_field) : std::nullopt;
        text && !blank(*text))
      anchor = SemanticKey::scoped_owned(kIdentity, fmt::format("{}:{}", key, *text));
    else if (lists(nested->child_types, key))
      anchor = missing_identity(key, nested->child_key_field);
    // Source-isolated appends must not match across revisions beyond their own lineage.
    if (anchor && p.nested_insertion == NestedInsertionPolicy::SourceIsolatedAppend)
      anchor->lineage = SemanticKeyLineage::Boundary;
    if (anchor) return anchor;
  }
  if (const auto* own = std::get_if<key_source::ChildFieldValue>(&p.merge_key_source)) {
    // A key outside a non-empty list is settled here by its key alone and does not reach
    // `well_known_anchor`: with only `modifier` listed, an `option` block is anchored as `option`,
    // whatever its name.
    if (!own->child_types.empty() && !lists(own->child_types, key)) return SemanticKey::scoped(kAssignmentKey, key);
    if (ast::is_block(value)) {
      // Only the first identity child counts, blank or not.
      if (const auto text = scalar_child(value, own->child_key_field); text && !blank(*text))
        return SemanticKey::scoped_owned(kIdentity, fmt::format("{}:{}", key, *text));
    }
    // Scalar values of a listed key end here as well as blocks without a usable field.
    if (lists(own->child_types, key)) return missing_identity(key, own->child_key_field);
  }
  return std::nullopt;
}

// Step 8: keys the game gives a recognisable identity to, and every other key by itself.
std::optional<SemanticKey> well_known_anchor(std::string_view key, const ast::AstValue& value) {
  // `triggered_desc = { desc = a }` becomes `triggered_desc:a`. A plain `desc = x` has no child to
  // read and so gets no anchor.
  if (key == "desc" || key == "triggered_desc") {
    const auto desc = scalar_child(value, "desc");
    if (!desc) return std::nullopt;
    return SemanticKey::scoped_owned(kIdentity, fmt::format("{}:{}", key, *desc));
  }
  if (key == "option") {
    const auto name = scalar_child(value, "name");
    if (!name) return std::nullopt;
    return SemanticKey::scoped_owned(kIdentity, fmt::format("option:{}", *name));
  }
  if (key == "country_event" || key == "province_event") {
    const auto id = scalar_child(value, "id");
    // No fallback to the bare key, which would give two events without an id the same anchor.
    if (!id) return std::nullopt;
    return SemanticKey::unscoped_owned(kIdentity, fmt::format("{}:{}", key, *id));
  }
  return SemanticKey::scoped(kAssignmentKey, key);
}

}  // namespace

DivergentBlockPolicy ContentFamilyMergePolicy::block_rule(std::string_view key) const {
  for (const auto& [rule_key, rule] : policies_->divergent_block_rules)
    if (rule_key == key) return rule;
  return policies_->divergent_block;
}

std::optional<SemanticKey> ContentFamilyMergePolicy::item_anchor(std::optional<std::string_view> parent_key,
                                                                 const ast::AstValue& value) const {
  // An item has no key of its own, so its value is its identity: `{ 1 2 }` and `{ 2 3 }` share the
  // key of `2` and have three distinct keys between them.
  if (!parent_key || !block_rule_is_union(*parent_key)) return std::nullopt;
  return SemanticKey::scoped_owned(kUnionItem, value_digest(value));
}

std::optional<SemanticKey> ContentFamilyMergePolicy::assignment_anchor(std::optional<std::string_view> parent_key,
                                                                       std::string_view key,
                                                                       const ast::AstValue& value) const {
  const MergePolicies& p = *policies_;
  // Branches of a chain are anchored by the control-flow lowering.
  if ((key == "if" || key == "else_if" || key == "else") && ast::is_block(value)) return std::nullopt;
  // Tested before the union rules, so that a recognised element keeps its own identity where they
  // would key it by its whole value.
  if (auto element = transform::gui::element_identity(p, key, value))
    return SemanticKey::scoped_owned(kScrollStackVariant, std::move(*element));
  // With the digest in the key, a changed value is a different statement: `tag = A` and `tag = B`
  // stand side by side instead of competing. A block whose own key has the union rule is not keyed
  // this way unless its parent has it too, so its copies can still match and unite their children.
  if ((block_rule_is_union(key) && !ast::is_block(value)) || (parent_key && block_rule_is_union(*parent_key)))
    return SemanticKey::scoped_owned(kUnionAssignment, fmt::format("{}:{}", key, value_digest(value)));
  if (const auto* field = std::get_if<key_source::FieldValue>(&p.merge_key_source); field && ast::is_block(value))
    if (const auto text = scalar_child(value, field->field))
      return SemanticKey::unscoped_owned(kIdentity, fmt::format("{}:{}", key, *text));
  if (auto nested = nested_identity(p, key, value)) return nested;
  return well_known_anchor(key, value);
}

std::optional<std::string> ContentFamilyMergePolicy::assignment_signature(std::string_view key,
                                                                          const ast::AstValue& value) const {
  if (!ast::is_block(value)) return std::nullopt;
  if (key == "modifier") {
    // The first tooltip in depth-first order counts: `modifier = { factor = 2 OR = { tooltip = t }
    // }` gives `modifier:tooltip:t`.
    for (const auto& child : ast::statements(value))
      if (const auto tooltip = find_tooltip(child)) return fmt::format("modifier:tooltip:{}", *tooltip);
    return std::nullopt;
  }
  if (key == "option" && !ast::statements(value).empty()) {
    if (const auto name = scalar_child(value, "name")) return fmt::format("option:{}", *name);
  }
  return std::nullopt;
}

const MergePolicies& family_merge_policies(std::string_view game_path) {
  // Static because callers receive a reference and `ContentFamilyMergePolicy` keeps a pointer to
  // it; a local object would leave both dangling.
  static const MergePolicies defaults;
  const auto path = model::game_path::GamePath::parse(game_path);
  if (!path) return defaults;
  const auto* family = game::eu4::content::families::eu4().family_for_path(*path);
  return family ? family->merge_policies : defaults;
}

}  // namespace kelm::merge::structured::policy
