/*
 * Gives read access to a parsed tree through name tables, node accessors and a cursor. A node is
 * just a tree pointer and an id, so its accessors look into the flat `nodes_` array, and its
 * children are a contiguous slice of `children_`. The tree must therefore stay alive and in place
 * while nodes or cursors on it are in use. Lookups that find nothing return a null node, and data
 * accessors such as `symbol` must not be called on one because they dereference the tree pointer
 * unchecked.
 */
#include "kelm/game/schema/syntax/paradox_tree.h"

#include <array>

namespace kelm::game::schema::syntax {
namespace {

// Indexed by the numeric value of `Symbol`, so the order must match the enum: `SourceFile` is 34
// and entry 34 is "source_file". The projection compares these strings, so renaming one changes
// what it recognises.
constexpr std::array<std::string_view, 53> kSymbolNames{
    "end",          "identifier",      "=",
    "{",            "}",               "if",
    "else_if",      "else",            "limit",
    "trigger",      "potential",       "allow",
    "AND",          "OR",              "NOT",
    "scope_keyword", "[[",             "]",
    "template_string", "string",       "number",
    "yes",          "no",              "true",
    "false",        "placeholder_value", "scalar_keyword",
    "cwt_value_ref", "cwt_type_marker", "$",
    "doc_attribute_comment", "_hash_comment", "_dash_line_comment",
    "_dash_block_comment", "source_file", "assignment",
    "map",          "statement",       "array",
    "simple_value", "condition_statement", "logical_statement",
    "scope_statement", "condition_keyword", "logical_keyword",
    "macro_map",    "boolean",         "variable",
    "variable_embedded_identifier", "comment", "source_file_repeat1",
    "map_repeat1",  "array_repeat1",
};

// Entry 0 is the name of `FieldId::None`, which is why there are six entries but `field_count` is
// 5.
constexpr std::array<std::string_view, 6> kFieldNames{"", "body", "key", "keyword", "top_level_statement", "value"};

constexpr Language kParadox{
    .name = "paradox",
    .abi_version = 15,
    .metadata_version = "0.3.0",
    .symbol_count = 53,
    .token_count = 34,
    .field_count = 5,
};

}  // namespace

std::string_view Language::symbol_name(Symbol symbol) const {
  // `Error` is 0xFFFF, far outside the table, so it needs its own case.
  if (symbol == Symbol::Error) return "ERROR";
  const auto i = static_cast<std::size_t>(symbol);
  return i < kSymbolNames.size() ? kSymbolNames[i] : std::string_view{};
}

bool Language::symbol_is_named(Symbol symbol) const {
  switch (symbol) {
    case Symbol::Error:
    case Symbol::Identifier:
    case Symbol::ScopeKeyword:
    case Symbol::TemplateString:
    case Symbol::String:
    case Symbol::Number:
    case Symbol::PlaceholderValue:
    case Symbol::ScalarKeyword:
    case Symbol::CwtValueRef:
    case Symbol::CwtTypeMarker:
    case Symbol::DocAttributeComment:
      return true;
    default:
      // The range covers 34 to 49. Keyword tokens and punctuation lie below it and the three
      // repeat symbols above, so they all count as anonymous.
      return static_cast<std::uint16_t>(symbol) >= static_cast<std::uint16_t>(Symbol::SourceFile) &&
             static_cast<std::uint16_t>(symbol) <= static_cast<std::uint16_t>(Symbol::Comment);
  }
}

std::string_view Language::field_name(FieldId field) const { return kFieldNames[static_cast<std::size_t>(field)]; }

std::optional<FieldId> Language::field_id_for_name(std::string_view name) const {
  // Starting at 1 makes an empty name return nullopt instead of matching `None`.
  for (std::size_t i = 1; i < kFieldNames.size(); ++i)
    if (kFieldNames[i] == name) return static_cast<FieldId>(i);
  return std::nullopt;
}

const Language* paradox_language() { return &kParadox; }

Symbol Node::symbol() const { return tree_->nodes_[id_].symbol; }
std::string_view Node::kind() const { return kParadox.symbol_name(symbol()); }
bool Node::is_named() const { return kParadox.symbol_is_named(symbol()); }
bool Node::is_missing() const { return (tree_->nodes_[id_].flags & Tree::kMissing) != 0; }
bool Node::is_extra() const { return (tree_->nodes_[id_].flags & Tree::kExtra) != 0; }
// No descent is needed: the builder's `reduce` copies error state from children into `kHasError`
// on each parent.
bool Node::has_error() const { return is_error() || is_missing() || (tree_->nodes_[id_].flags & Tree::kHasError) != 0; }
std::uint32_t Node::start_byte() const { return tree_->nodes_[id_].start; }
std::uint32_t Node::end_byte() const { return tree_->nodes_[id_].end; }
std::uint32_t Node::child_count() const { return tree_->nodes_[id_].child_count; }
FieldId Node::field() const { return tree_->nodes_[id_].field; }
std::string_view Node::text() const { return tree_->text_.substr(start_byte(), end_byte() - start_byte()); }

Node Node::child(std::uint32_t index) const {
  const auto& d = tree_->nodes_[id_];
  if (index >= d.child_count) return Node{};
  return Node(tree_, tree_->children_[d.first_child + index]);
}

Node Node::child_by_field(FieldId field) const {
  const auto& d = tree_->nodes_[id_];
  // The first child with the field wins. Passing `None` would match the first child that fills no
  // field, such as the "=" of an assignment.
  for (std::uint32_t i = 0; i < d.child_count; ++i) {
    const auto c = tree_->children_[d.first_child + i];
    if (tree_->nodes_[c].field == field) return Node(tree_, c);
  }
  return Node{};
}

Node Node::child_by_field_name(std::string_view field) const {
  const auto id = kParadox.field_id_for_name(field);
  return id ? child_by_field(*id) : Node{};
}

TreeCursor::TreeCursor(Node node) : node_(node) {}

bool TreeCursor::goto_first_child() {
  if (node_.is_null() || node_.child_count() == 0) return false;
  // The parent id must be saved before `node_` is overwritten, since nodes hold no link upwards.
  stack_.emplace_back(node_.id_, 0);
  node_ = node_.child(0);
  return true;
}

bool TreeCursor::goto_next_sibling() {
  if (stack_.empty()) return false;
  auto& [parent, index] = stack_.back();
  const Node p(node_.tree_, parent);
  // `index` is a reference into the stack, so it may advance only once a next child is known to
  // exist; a failed move leaves the cursor unchanged.
  if (index + 1 >= p.child_count()) return false;
  ++index;
  node_ = p.child(index);
  return true;
}

bool TreeCursor::goto_parent() {
  // An empty stack means the cursor is at its starting node, so a walk cannot climb out of that
  // subtree.
  if (stack_.empty()) return false;
  node_ = Node(node_.tree_, stack_.back().first);
  stack_.pop_back();
  return true;
}

std::string_view TreeCursor::current_field_name() const {
  return node_.is_null() ? std::string_view{} : kParadox.field_name(node_.field());
}

}  // namespace kelm::game::schema::syntax
