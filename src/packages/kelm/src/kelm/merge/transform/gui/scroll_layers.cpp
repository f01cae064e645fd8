/*
 * Combines differing versions of one named GUI element into a single scrollable window with one
 * layer per version. apply_scroll_layers walks the statements depth first and folds siblings of
 * equal type and name; wrap_in_scroll_layer builds the window or adds a layer to an existing one.
 * element_identity gives callers a key that tells such versions apart. apply_scroll_layers and
 * element_identity act only when the policy is a scroll stack with a usable child key field;
 * otherwise the statements stay as they are and there is no identity.
 */
#include "kelm/merge/transform/gui/scroll_layers.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "kelm/game/eu4/script/canonical_encoding.h"

namespace kelm::merge::transform::gui {

namespace content = game::eu4::content;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;

namespace {

constexpr std::string_view kLayerType = "containerWindowType";
// Layer n starts at y = n * 1000. The step exceeds the window height of 600, so the next layer's
// origin lies below the view before scrolling.
constexpr int kLayerStride = 1000;

// The identity rule of a scroll-stack family: its nested elements are keyed by a child field,
// over the element types listed (every type when the list is empty).
const content::key_source::ChildFieldValue* scroll_stack_rule(const content::MergePolicies& policy) {
  // The returned pointer leads into `policy`, which must outlive it. Null stands for another
  // container policy, another kind of key source or an empty key field.
  if (policy.named_container != content::NamedContainerPolicy::ScrollStack) return nullptr;
  const auto* rule = std::get_if<content::key_source::ChildFieldValue>(&policy.nested_merge_key_source);
  return rule != nullptr && !rule->child_key_field.empty() ? rule : nullptr;
}

bool covers(const content::key_source::ChildFieldValue& rule, std::string_view type) {
  return rule.child_types.empty() || std::ranges::find(rule.child_types, type) != rule.child_types.end();
}

// The text of the first assignment of `key` with a scalar value in the block.
std::optional<std::string> scalar_entry(const AstValue& block, std::string_view key) {
  if (!block.is_block()) return std::nullopt;
  for (const AstStatement& s : block.items())
    if (s.is_assignment() && s.key() == key && s.value().is_scalar()) return s.value().scalar().as_text();
  return std::nullopt;
}

// Built statements get default spans, as they come from no source text.
AstStatement assign(std::string_view key, AstValue value) {
  return AstStatement::assignment(key, {}, std::move(value), {});
}
AstValue scalar(ScalarValue value) { return AstValue::scalar(std::move(value), {}); }
AstValue block(std::vector<AstStatement> statements) { return AstValue::block(std::move(statements), {}); }

// Called with `position`, 0 and 2000, it gives `position = { x = 0 y = 2000 }`.
AstStatement xy(std::string_view key, int x, int y) {
  std::vector<AstStatement> fields;
  fields.push_back(assign("x", scalar(ScalarValue::number(std::to_string(x)))));
  fields.push_back(assign("y", scalar(ScalarValue::number(std::to_string(y)))));
  return assign(key, block(std::move(fields)));
}

// Layer `index` holding a version's statements; the version's own names give way to the layer's.
AstStatement scroll_layer(std::size_t index, const AstValue& version) {
  std::vector<AstStatement> statements;
  statements.push_back(assign("name", scalar(ScalarValue::string(fmt::format("{}{}", kScrollLayerPrefix, index)))));
  statements.push_back(xy("position", 0, static_cast<int>(index) * kLayerStride));
  // Only a `name` directly in the version is dropped; elements nested deeper keep theirs.
  for (const AstStatement& s : version.items())
    if (!(s.is_assignment() && s.key() == "name")) statements.push_back(s);
  return assign(kLayerType, block(std::move(statements)));
}

bool is_layer_child(const AstStatement& s) { return s.is_assignment() && s.key() == kLayerType; }

bool is_scroll_layer(const AstStatement& s) {
  if (!is_layer_child(s)) return false;
  const auto name = scalar_entry(s.value(), "name");
  return name && name->starts_with(kScrollLayerPrefix);
}

// Keeps the first element of each type and name in its place and merges later ones into it.
// Statements that are not covered or have no scalar key pass through in order.
void fold_versions(std::vector<AstStatement>& statements, const content::key_source::ChildFieldValue& rule) {
  std::vector<AstStatement> out;
  out.reserve(statements.size());
  // Maps type and name to a position in `out`. The type is part of the key, so a window and an
  // icon both called `w` stay apart. Positions remain valid because `out` only grows.
  std::map<std::pair<std::string, std::string>, std::size_t> first_of;
  for (AstStatement& s : statements) {
    std::optional<std::string> name;
    if (s.is_assignment() && covers(rule, s.key())) name = scalar_entry(s.value(), rule.child_key_field);
    if (!name) {
      out.push_back(std::move(s));
      continue;
    }
    // out.size() is the index the statement will take if it is pushed next, so it must be read
    // before the push.
    const auto [at, inserted] = first_of.try_emplace({std::string(s.key()), std::move(*name)}, out.size());
    if (inserted) {
      out.push_back(std::move(s));
      continue;
    }
    AstStatement& recorded = out[at->second];
    // An equal digest means the repeat adds nothing, and it is dropped.
    if (merge::statement_digest(recorded) == merge::statement_digest(s)) continue;
    // Wrapping copies from both statements, so on failure `s` is intact and is kept as a separate
    // element beside the first. On success the window takes the first one's slot, and a further
    // version is then added to that window.
    if (auto window = wrap_in_scroll_layer(recorded, s))
      recorded = std::move(*window);
    else
      out.push_back(std::move(s));
  }
  statements = std::move(out);
}

// Children are folded before their parents, so the digests compared at this level already reflect
// the folded contents. The items are copied out and the statement is rebuilt around them with its
// original spans.
void apply_with_rule(std::vector<AstStatement>& statements, const content::key_source::ChildFieldValue& rule) {
  for (AstStatement& s : statements) {
    if (!s.is_assignment() || !s.value().is_block()) continue;
    std::vector<AstStatement> inner(s.value().items().begin(), s.value().items().end());
    apply_with_rule(inner, rule);
    s = AstStatement::assignment(s.key(), s.key_span(), AstValue::block(std::move(inner), s.value().span()), s.span());
  }
  fold_versions(statements, rule);
}

}  // namespace

// The digest makes two differing versions of window `w` two identities, while equal copies share
// one. No identity is given for an uncovered type, a value that is not a block or a block without
// a scalar key.
std::optional<std::string> element_identity(const content::MergePolicies& policy, std::string_view element_type,
                                            const AstValue& value) {
  const auto* rule = scroll_stack_rule(policy);
  if (rule == nullptr || !covers(*rule, element_type) || !value.is_block()) return std::nullopt;
  const auto name = scalar_entry(value, rule->child_key_field);
  if (!name) return std::nullopt;
  return fmt::format("{}:{}:{}", element_type, *name, merge::value_digest(value));
}

void apply_scroll_layers(std::vector<AstStatement>& statements, const content::MergePolicies& policy) {
  if (const auto* rule = scroll_stack_rule(policy)) apply_with_rule(statements, *rule);
}

std::optional<AstStatement> wrap_in_scroll_layer(const AstStatement& first, const AstStatement& other) {
  if (!first.is_assignment() || !first.value().is_block() || first.value().items().empty()) return std::nullopt;
  if (!other.is_assignment() || !other.value().is_block()) return std::nullopt;
  // The lookup uses `name` whatever key field the rule has. Without it the result is empty, and
  // fold_versions keeps both elements.
  const auto window_name = scalar_entry(first.value(), "name");
  if (!window_name) return std::nullopt;

  const auto items = first.value().items();
  std::vector<AstStatement> kept;
  std::vector<AstStatement> children;
  if (std::ranges::any_of(items, is_scroll_layer)) {
    // The new layer's number is the count of containerWindowType children: a window holding layers
    // 0 and 1 gets layer 2 at y = 2000.
    const std::size_t index = std::ranges::count_if(items, is_layer_child);
    for (const AstStatement& s : items) {
      if (is_layer_child(s))
        children.push_back(s);
      else if (!(s.is_assignment() && (s.key() == "size" || s.key() == "verticalScrollbar")))
        kept.push_back(s);
    }
    children.push_back(scroll_layer(index, other.value()));
  } else {
    // The new outer window takes over just the name. The other statements of the first version
    // move into layer 0, and the second version becomes layer 1.
    kept.push_back(assign("name", scalar(ScalarValue::string(*window_name))));
    children.push_back(scroll_layer(0, first.value()));
    children.push_back(scroll_layer(1, other.value()));
  }
  kept.push_back(xy("size", 1000, 600));
  kept.push_back(assign("verticalScrollbar", scalar(ScalarValue::string("standardlistbox_slider"))));
  for (AstStatement& child : children) kept.push_back(std::move(child));
  // The result keeps the first element's type, so it can stand in that element's place.
  return assign(first.key(), block(std::move(kept)));
}

}  // namespace kelm::merge::transform::gui
