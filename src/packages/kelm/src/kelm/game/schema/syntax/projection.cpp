/*
 * Turns the syntax tree into `SchemaNode` values, dropping punctuation and keeping comments in
 * their place among the statements. `block` handles lists and hands each statement to `statement`,
 * which passes values to `value`, which goes back to `block` for nested maps. The first node that
 * does not fit ends the projection, and its error is handed up through every level. A missing
 * closing token does not stop it, because that token is anonymous and gets skipped;
 * `first_missing_token` is the separate check that finds it.
 */
#include "kelm/game/schema/syntax/projection.h"

#include "kelm/game/schema/unicode_space.h"

namespace kelm::game::schema::syntax {
namespace {

using Result = std::expected<SchemaNode, SchemaProjectionError>;

SchemaProjectionError unexpected(Node n) {
  return SchemaProjectionError{SchemaProjectionError::Kind::UnexpectedNode, std::string(n.kind()), {},
                               n.start_byte(), n.end_byte()};
}

SchemaProjectionError missing_field(std::string_view kind, std::string_view field) {
  // The span stays 0 to 0, as there is no node for an absent field.
  return SchemaProjectionError{SchemaProjectionError::Kind::MissingField, std::string(kind), std::string(field), 0, 0};
}

ByteSpan span_of(Node n) { return ByteSpan{n.start_byte(), n.end_byte()}; }

bool is_comment_kind(std::string_view k) { return k == "comment" || k == "doc_attribute_comment"; }

std::string_view comment_text(std::string_view t) {
  // The block form must be tested first because it also starts with "--". For `--[[ a ]]`, nine
  // bytes long, `substr(4, 3)` leaves " a ". An unclosed `--[[ a` falls to the next branch and
  // keeps its "[[".
  if (t.size() >= 6 && t.starts_with("--[[") && t.ends_with("]]")) {
    t = t.substr(4, t.size() - 6);
  } else if (t.starts_with("--")) {
    t.remove_prefix(2);
  } else {
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  }
  return trim_unicode(t);
}

SchemaNode project_comment(Node n) {
  SchemaNode out;
  out.kind = SchemaNodeKind::Comment;
  out.doc = n.kind() == "doc_attribute_comment";
  out.span = span_of(n);
  out.text = comment_text(n.text());
  return out;
}

SchemaScalar project_scalar(Node n) {
  const auto k = n.kind();
  const auto t = n.text();
  auto strip = [&](SchemaScalarKind kind) {
    // Drops one delimiter byte at each end, so `$AB$` becomes `AB`. Text shorter than two bytes
    // gives an empty view, which also keeps the subtraction from wrapping.
    return SchemaScalar{kind, false, t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string_view{}};
  };
  if (k == "string") return strip(SchemaScalarKind::String);
  if (k == "template_string") return strip(SchemaScalarKind::Template);
  if (k == "variable") return strip(SchemaScalarKind::Variable);
  if (k == "number") return SchemaScalar{SchemaScalarKind::Number, false, t};
  // The value lives in the flag alone and the text stays empty; "no" and "false" both give false.
  if (k == "boolean") return SchemaScalar{SchemaScalarKind::Boolean, t == "yes" || t == "true", {}};
  // The "$" signs stay in the text here, since they mark where the variable sits among the joined
  // words.
  if (k == "variable_embedded_identifier") return SchemaScalar{SchemaScalarKind::Template, false, t};
  // Everything else keeps its full source text. This includes a condition keyword used as a key,
  // so `limit = { }` has an Identifier key "limit".
  return SchemaScalar{SchemaScalarKind::Identifier, false, t};
}

// Calls `f` with every child of `n`, in order.
template <typename F>
bool for_each_child(Node n, F&& f) {
  TreeCursor cursor(n);
  // A null or childless node counts as a completed walk. The result is false only when `f` stopped
  // it early.
  if (!cursor.goto_first_child()) return true;
  do {
    if (!f(cursor.current_node())) return false;
  } while (cursor.goto_next_sibling());
  return true;
}

// The first named child that is not a comment; null when there is none.
Node first_content_child(Node n) {
  Node first;
  for_each_child(n, [&](Node c) {
    if (c.is_named() && !is_comment_kind(c.kind())) {
      first = c;
      return false;
    }
    return true;
  });
  return first;
}

class Projector {
 public:
  std::expected<std::vector<SchemaNode>, SchemaProjectionError> block(Node n, Node skip = Node{}) {
    std::vector<SchemaNode> out;
    std::optional<SchemaProjectionError> error;
    for_each_child(n, [&](Node c) {
      // Anonymous tokens such as braces carry no content. ERROR nodes are named, so they get past
      // this test and are rejected below.
      if (!c.is_named()) return true;
      // Nodes have no equality operator, so byte range and kind together identify the one to skip.
      if (!skip.is_null() && c.start_byte() == skip.start_byte() && c.end_byte() == skip.end_byte() &&
          c.kind() == skip.kind())
        return true;
      if (is_comment_kind(c.kind())) {
        out.push_back(project_comment(c));
        return true;
      }
      // An incomplete statement arrives here as an ERROR node. For the text `a =` the result is an
      // UnexpectedNode of kind "ERROR" spanning bytes 0 to 3.
      if (c.kind() != "statement") {
        error = unexpected(c);
        return false;
      }
      auto s = statement(c);
      if (!s) {
        // The callback can only return a bool, so the error travels out through the captured
        // variable and is checked after the walk.
        error = s.error();
        return false;
      }
      out.push_back(std::move(*s));
      return true;
    });
    if (error) return std::unexpected(*error);
    return out;
  }

  Result statement(Node n) {
    const Node first = first_content_child(n);
    if (first.is_null()) return std::unexpected(unexpected(n));
    const auto k = first.kind();
    if (k == "macro_map") {
      const Node key = first.child_by_field_name("key");
      if (key.is_null()) return std::unexpected(missing_field("macro_map", "key"));
      // The key is a named child of the macro itself. Without skipping it, `block` would reject it
      // for not being a statement.
      auto items = block(first, key);
      if (!items) return std::unexpected(items.error());
      SchemaNode out;
      out.kind = SchemaNodeKind::MacroMap;
      out.scalar = project_scalar(key);
      out.span = span_of(first);
      out.children = std::move(*items);
      return out;
    }
    if (k == "assignment") {
      const Node key = first.child_by_field_name("key");
      if (key.is_null()) return std::unexpected(missing_field("assignment", "key"));
      const Node value = first.child_by_field_name("value");
      if (value.is_null()) return std::unexpected(missing_field("assignment", "value"));
      // `this->` is required because the local `value` hides the method of that name.
      auto v = this->value(value);
      if (!v) return v;
      SchemaNode out;
      out.kind = SchemaNodeKind::Assignment;
      out.scalar = project_scalar(key);
      out.key_span = span_of(key);
      out.span = span_of(first);
      out.child = std::make_unique<SchemaNode>(std::move(*v));
      return out;
    }
    if (k == "scope_statement" || k == "logical_statement" || k == "condition_statement") {
      const Node keyword = first.child_by_field_name("keyword");
      if (keyword.is_null()) return std::unexpected(missing_field(k, "keyword"));
      const Node body = first.child_by_field_name("body");
      if (body.is_null()) return std::unexpected(missing_field(k, "body"));
      auto map = value(body);
      // `map` already has this method's result type, so a nested error is passed on unchanged.
      if (!map) return map;
      SchemaNode out;
      out.kind = k == "scope_statement"     ? SchemaNodeKind::Scope
                 : k == "logical_statement" ? SchemaNodeKind::Logical
                                            : SchemaNodeKind::Condition;
      out.span = span_of(first);
      out.text = keyword.text();
      out.child = std::make_unique<SchemaNode>(std::move(*map));
      return out;
    }
    // Any other content is a bare value used as a statement. It is wrapped in an Item, which takes
    // the span of the whole statement.
    auto v = value(first);
    if (!v) return v;
    SchemaNode out;
    out.kind = SchemaNodeKind::Item;
    out.span = span_of(n);
    out.child = std::make_unique<SchemaNode>(std::move(*v));
    return out;
  }

  Result value(Node n) {
    const auto k = n.kind();
    if (k == "map") {
      auto items = block(n);
      if (!items) return std::unexpected(items.error());
      SchemaNode out;
      out.kind = SchemaNodeKind::Map;
      out.span = span_of(n);
      out.children = std::move(*items);
      return out;
    }
    if (k == "array") {
      SchemaNode out;
      out.kind = SchemaNodeKind::Array;
      out.span = span_of(n);
      std::optional<SchemaProjectionError> error;
      for_each_child(n, [&](Node c) {
        if (!c.is_named()) return true;
        if (is_comment_kind(c.kind())) {
          out.children.push_back(project_comment(c));
          return true;
        }
        // Elements are projected directly, without a `statement` layer, and then wrapped in an
        // Item so they look like bare values in a map.
        auto v = value(c);
        if (!v) {
          error = v.error();
          return false;
        }
        SchemaNode item;
        item.kind = SchemaNodeKind::Item;
        item.span = span_of(c);
        item.child = std::make_unique<SchemaNode>(std::move(*v));
        out.children.push_back(std::move(item));
        return true;
      });
      if (error) return std::unexpected(*error);
      return out;
    }
    if (k == "string" || k == "number" || k == "boolean" || k == "variable" || k == "identifier" ||
        k == "cwt_value_ref" || k == "scalar_keyword" || k == "template_string" || k == "placeholder_value" ||
        k == "variable_embedded_identifier") {
      // The span is not filled for a scalar; the enclosing Item or Assignment holds the source
      // range.
      SchemaNode out;
      out.kind = SchemaNodeKind::Scalar;
      out.scalar = project_scalar(n);
      return out;
    }
    if (is_comment_kind(k)) return project_comment(n);
    if (k == "simple_value") {
      const Node first = first_content_child(n);
      if (first.is_null()) return std::unexpected(unexpected(n));
      // `simple_value` is only a wrapper, so it leaves no node of its own in the result.
      return value(first);
    }
    if (k == "cwt_type_marker") {
      SchemaNode out;
      out.kind = SchemaNodeKind::TypeMarker;
      out.span = span_of(n);
      out.text = n.text();
      // Reads `out.text`, so the text must be assigned first.
      out.marker = type_marker_kind(out.text);
      return out;
    }
    // A block nested beyond the parser's depth cap reaches this point as an ERROR node in the
    // value position.
    return std::unexpected(unexpected(n));
  }
};

}  // namespace

std::expected<std::vector<SchemaNode>, SchemaProjectionError> project_source_file(const Tree& tree) {
  return Projector{}.block(tree.root_node());
}

std::optional<SchemaProjectionError> first_missing_token(const Tree& tree) {
  // Iterative walk: nesting depth is input.
  std::vector<Node> stack{tree.root_node()};
  while (!stack.empty()) {
    const Node n = stack.back();
    stack.pop_back();
    // Subtrees without errors are pruned here, so a clean tree costs a single check at the root.
    if (!n.has_error()) continue;
    if (n.is_missing())
      return SchemaProjectionError{SchemaProjectionError::Kind::MissingToken, std::string(n.kind()), {},
                                   n.start_byte(), n.end_byte()};
    // Children are pushed last to first so that they pop in source order. With three children, `i`
    // takes 2, 1, 0; with none, the loop body never runs. For `a = { b = {` the inner block's
    // missing "}" is therefore reported before the outer one.
    for (std::uint32_t i = n.child_count(); i-- > 0;) stack.push_back(n.child(i));
  }
  return std::nullopt;
}

}  // namespace kelm::game::schema::syntax
