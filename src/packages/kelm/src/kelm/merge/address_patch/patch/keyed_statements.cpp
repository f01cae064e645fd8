/*
 * Lists the assignments of one level under the keys by which they are matched. The key source
 * picks the rule: the plain key, a field's value, or the key and a field's value joined by a
 * colon. The results point into the caller's statements, which must outlive them. For a walk down
 * the tree, two further functions tell whether a level derives its keys and which source the next
 * level uses.
 */
#include "kelm/merge/address_patch/patch/keyed_statements.h"

#include <algorithm>
#include <array>

namespace kelm::merge::address_patch::patch {

namespace ks = game::eu4::content::key_source;

namespace {

using game::eu4::content::key_source::kDecisionContainers;

bool names_hold(std::span<const std::string_view> names, std::string_view key) {
  return std::ranges::find(names, key) != names.end();
}

std::string joined_key(std::string_view key, std::string_view text) {
  std::string out(key);
  out += ':';
  out += text;
  return out;
}

// Each child carries its container's key as its path, so equal child keys from two containers can
// be told apart.
void key_container_children(const AstStatement& container, std::vector<KeyedStatement>& out, const auto& key_of) {
  for (const AstStatement& child : container.value().items())
    if (child.is_assignment()) out.push_back({key_of(child), {std::string(container.key())}, &child});
}

}  // namespace

// Looks at direct children alone; a block under the wanted name is passed over and the search goes
// on.
std::optional<std::string> scalar_child_text(const AstValue& block, std::string_view field) {
  for (const AstStatement& s : block.items())
    if (s.is_assignment() && s.key() == field && s.value().is_scalar()) return s.value().scalar().as_text();
  return std::nullopt;
}

// Depth first in document order, so a nested match can win over a later direct one: in a = { name
// = x } name = y, the result for name is x.
std::optional<std::string> find_scalar_field(std::span<const AstStatement> statements, std::string_view field) {
  for (const AstStatement& s : statements) {
    if (!s.is_assignment()) continue;
    if (s.key() == field && s.value().is_scalar()) return s.value().scalar().as_text();
    if (s.value().is_block())
      if (auto found = find_scalar_field(s.value().items(), field)) return found;
  }
  return std::nullopt;
}

std::string child_field_key(const AstStatement& assignment, std::string_view child_key_field,
                            game::eu4::content::StaticNames child_types) {
  const std::string_view key = assignment.key();
  const AstValue& value = assignment.value();
  if (value.is_scalar()) return std::string(key);
  // A scalar child with the block's own name wins over the configured field and is tried before
  // the type list: with field name, modifier = { modifier = m name = n } gives modifier:m.
  if (auto own = scalar_child_text(value, key)) return joined_key(key, *own);
  if (!child_types.empty() && !names_hold(child_types, key)) return std::string(key);
  if (auto found = find_scalar_field(value.items(), child_key_field)) return joined_key(key, *found);
  return std::string(key);
}

// Unlike child_field_key, this looks for the field among direct children alone and gives a child
// of the same name no precedence.
std::string container_child_key(const AstStatement& assignment, std::string_view child_key_field,
                                game::eu4::content::StaticNames child_types) {
  const std::string_view key = assignment.key();
  if (!child_types.empty() && !names_hold(child_types, key)) return std::string(key);
  if (assignment.value().is_block())
    if (auto text = scalar_child_text(assignment.value(), child_key_field)) return joined_key(key, *text);
  return std::string(key);
}

std::vector<KeyedStatement> keyed_statements(std::span<const AstStatement> statements, const MergeKeySource& source) {
  std::vector<KeyedStatement> out;
  for (const AstStatement& s : statements) {
    if (!s.is_assignment()) continue;
    if (const auto* field = std::get_if<ks::FieldValue>(&source)) {
      if (!s.value().is_block()) continue;
      if (auto text = scalar_child_text(s.value(), field->field)) out.push_back({std::move(*text), {}, &s});
    } else if (std::holds_alternative<ks::ContainerChildKey>(source)) {
      if (s.value().is_block() && names_hold(kDecisionContainers, s.key()))
        key_container_children(s, out, [](const AstStatement& child) { return std::string(child.key()); });
    } else if (const auto* ccfv = std::get_if<ks::ContainerChildFieldValue>(&source)) {
      // Statements outside the containers stay in the list under their own key. A listed container
      // gives its children instead of itself, and nothing when its value is a scalar.
      if (!names_hold(ccfv->containers, s.key())) {
        out.push_back({std::string(s.key()), {}, &s});
      } else if (s.value().is_block()) {
        key_container_children(s, out, [&](const AstStatement& child) {
          return container_child_key(child, ccfv->child_key_field, ccfv->child_types);
        });
      }
    } else if (const auto* cfv = std::get_if<ks::ChildFieldValue>(&source)) {
      out.push_back({child_field_key(s, cfv->child_key_field, cfv->child_types), {}, &s});
    } else {
      out.push_back({std::string(s.key()), {}, &s});
    }
  }
  return out;
}

// The path is that of the block holding the statements. For a container-child source, [c] with c
// listed qualifies, but neither the top level nor [c, d] does.
bool level_derives_keys(const MergeKeySource& source, const PatchPath& path) {
  if (std::holds_alternative<ks::FieldValue>(source)) return path.empty();
  if (std::holds_alternative<ks::ChildFieldValue>(source)) return true;
  if (const auto* ccfv = std::get_if<ks::ContainerChildFieldValue>(&source))
    return path.size() == 1 && names_hold(ccfv->containers, path.front());
  return false;
}

// A container-child source turns into a child-field source with the same field and types, which
// then stays in force at all deeper levels; the other sources give way to plain keys.
MergeKeySource next_key_source(const MergeKeySource& source) {
  if (const auto* ccfv = std::get_if<ks::ContainerChildFieldValue>(&source))
    return ks::ChildFieldValue{ccfv->child_key_field, ccfv->child_types};
  if (std::holds_alternative<ks::ChildFieldValue>(source)) return source;
  return ks::AssignmentKey{};
}

}  // namespace kelm::merge::address_patch::patch
