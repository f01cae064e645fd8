/*
 * Answers simple questions about schema nodes: what sort of marker a text is, and which
 * statements, boolean or text a node holds. The node readers first step through Item wrappers,
 * then answer from the node they reach. A kind that does not fit gives nullopt or a null pointer,
 * so a mismatch is an ordinary result.
 */
#include "kelm/game/schema/syntax/schema_node.h"

namespace kelm::game::schema::syntax {
namespace {

const SchemaNode& through_items(const SchemaNode& node) {
  const SchemaNode* n = &node;
  while (n->kind == SchemaNodeKind::Item && n->child) n = n->child.get();
  return *n;
}

}  // namespace

TypeMarkerKind type_marker_kind(std::string_view text) {
  // Only the part before the first bracket counts: "enum[x]" is compared as "enum". Without a
  // bracket find gives npos, so the whole text is compared.
  const auto head = text.substr(0, text.find('['));
  if (head == "type") return TypeMarkerKind::Type;
  if (head == "subtype") return TypeMarkerKind::Subtype;
  if (head == "alias_name") return TypeMarkerKind::AliasName;
  if (head == "alias_match_left") return TypeMarkerKind::AliasMatchLeft;
  if (head == "enum") return TypeMarkerKind::Enum;
  if (head == "value") return TypeMarkerKind::Value;
  if (head == "value_set") return TypeMarkerKind::ValueSet;
  if (head == "int" || head == "bool" || head == "float" || head == "scalar" || head == "colour" ||
      head == "alias_keys_field")
    return TypeMarkerKind::Primitive;
  return TypeMarkerKind::Other;
}

const std::vector<SchemaNode>* block_items(const SchemaNode& node) {
  const auto& n = through_items(node);
  if (n.kind == SchemaNodeKind::Map || n.kind == SchemaNodeKind::Array) return &n.children;
  return nullptr;
}

std::optional<bool> bool_value(const SchemaNode& node) {
  const auto& n = through_items(node);
  if (n.kind != SchemaNodeKind::Scalar) return std::nullopt;
  if (n.scalar.kind == SchemaScalarKind::Boolean) return n.scalar.boolean;
  // An Identifier may spell a boolean, but a String scalar holding "yes" gives nullopt.
  if (n.scalar.kind == SchemaScalarKind::Identifier) {
    if (n.scalar.text == "yes" || n.scalar.text == "true") return true;
    if (n.scalar.text == "no" || n.scalar.text == "false") return false;
  }
  return std::nullopt;
}

std::optional<std::string> scalar_text(const SchemaNode& node) {
  const auto& n = through_items(node);
  if (n.kind == SchemaNodeKind::Scalar) {
    // A Boolean carries no text, so its value is spelled out, and true comes back as "yes".
    if (n.scalar.kind == SchemaScalarKind::Boolean) return std::string(n.scalar.boolean ? "yes" : "no");
    return std::string(n.scalar.text);
  }
  if (n.kind == SchemaNodeKind::TypeMarker) return std::string(n.text);
  return std::nullopt;
}

}  // namespace kelm::game::schema::syntax
