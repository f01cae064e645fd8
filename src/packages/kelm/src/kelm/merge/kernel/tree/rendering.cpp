/*
 * Turns a normalized tree back into script statements, the reverse of lowering. Control descends
 * in a cycle: a list renders its nodes in order, a statement renders its single value, and a block
 * value renders its children as a list again. Chain nodes leave this cycle, copied from statements
 * the caller kept or rendered by the control-flow module. The functions inside share one
 * `Rendering` and return false after storing an error there, so the first failure unwinds the
 * whole descent. The public functions differ in where they enter the cycle and in whether one
 * failure spoils the whole result.
 */
#include "kelm/merge/kernel/tree/rendering.h"

#include <fmt/format.h>

#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/control_flow/chains.h"

namespace kelm::merge::kernel::tree {

namespace {

using Statement = std::expected<ast::AstStatement, AstAdapterError>;
using Value = std::expected<ast::AstValue, AstAdapterError>;

// The recursion below runs once per nesting level, up to the parser's cap, on pool threads:
// its functions keep only references and small values in their frames and build every message
// and scalar in helpers that are not inlined.
struct Rendering {
  const NormalizedTree& tree;
  // Filled before a function here reports failure; the public functions dereference it without a
  // test, so a new failure path must go through `fail`.
  std::optional<AstAdapterError> error;
  // Null when the caller has no kept statements; then each chain is rendered anew.
  const KeptStatements* kept = nullptr;
};

bool render_list(Rendering& rd, std::span<const NodeId> children, std::vector<ast::AstStatement>& out);
bool render_statement(Rendering& rd, NodeId id, std::vector<ast::AstStatement>& out);
bool render_value(Rendering& rd, NodeId id, ast::AstValue& out);

// Returns false in every case, so a caller can store the error and leave in one `return`. The
// later error would replace an earlier one, which is why callers stop at the first false.
[[gnu::noinline]] bool fail(Rendering& rd, AstAdapterError error) {
  rd.error = std::move(error);
  return false;
}
[[gnu::noinline]] bool invalid(Rendering& rd, std::string detail) {
  return fail(rd, AstAdapterError::invalid_tree(std::move(detail)));
}
[[gnu::noinline]] bool unknown(Rendering& rd, NodeId id) {
  return fail(rd, AstAdapterError::from_tree(TreeError::unknown_node(id)));
}
[[gnu::noinline]] bool missing(Rendering& rd, std::string_view label, std::string_view what) {
  return invalid(rd, fmt::format("`{}` is missing {}", label, what));
}
[[gnu::noinline]] bool not_one_child(Rendering& rd, std::string_view label) {
  return invalid(rd, fmt::format("`{}` must contain exactly one value child", label));
}
[[gnu::noinline]] bool non_statement(Rendering& rd, NodeId id, std::string_view label) {
  return invalid(rd, fmt::format("node {} has non-statement kind `{}`", id, label));
}
[[gnu::noinline]] bool non_value(Rendering& rd, NodeId id, std::string_view label) {
  return invalid(rd, fmt::format("node {} has non-value kind `{}`", id, label));
}

// The value of a leaf: no children, and a value text.
[[gnu::noinline]] const std::string_view* leaf_text(Rendering& rd, NodeId id, std::string_view what,
                                                    std::string_view& text) {
  const std::string_view label = rd.tree.label(id);
  if (!rd.tree.children(id).empty()) {
    invalid(rd, fmt::format("`{}` must not contain children", label));
    return nullptr;
  }
  const auto value = rd.tree.value(id);
  if (!value) {
    missing(rd, label, what);
    return nullptr;
  }
  // The view points into the tree's own text, so it costs no copy here; the scalar and comment
  // helpers copy it into a string of their own.
  text = *value;
  return &text;
}

// Expects one of the four scalar labels, which `render_value` checks first: a label that is
// neither boolean, identifier nor string is taken as a number.
[[gnu::noinline]] bool render_scalar(Rendering& rd, NodeId id, std::string_view label, ast::AstValue& out) {
  using game::eu4::script::parser::ScalarValue;
  std::string_view text;
  if (label == labels::kBool) {
    if (!leaf_text(rd, id, "boolean", text)) return false;
    // Only these two spellings pass; `yes`, `True` or an empty text is an error rather than false.
    if (text != "true" && text != "false") return invalid(rd, fmt::format("node {} has an invalid boolean value", id));
    out = ast::make_scalar(ScalarValue::boolean(text == "true"));
    return true;
  }
  const std::string_view what = label == labels::kIdentifier ? "identifier"
                                : label == labels::kString   ? "string"
                                                             : "number";
  if (!leaf_text(rd, id, what, text)) return false;
  if (label == labels::kIdentifier)
    out = ast::make_scalar(ScalarValue::identifier(std::string(text)));
  else if (label == labels::kString)
    out = ast::make_scalar(ScalarValue::string(std::string(text)));
  else
    out = ast::make_scalar(ScalarValue::number(std::string(text)));
  return true;
}

[[gnu::noinline]] bool render_comment(Rendering& rd, NodeId id, std::vector<ast::AstStatement>& out) {
  std::string_view text;
  if (!leaf_text(rd, id, "comment text", text)) return false;
  out.push_back(ast::make_comment(std::string(text)));
  return true;
}

// Appends all the statements that one chain node stands for, so the output can grow by more than
// one.
[[gnu::noinline]] bool render_chain_into(Rendering& rd, NodeId id, std::vector<ast::AstStatement>& out) {
  if (rd.kept != nullptr) {
    if (const auto found = rd.kept->find(id); found != rd.kept->end()) {
      // Copied rather than moved, because the map belongs to the caller and is const. The lookup
      // also happens for chains nested in blocks, since the same `Rendering` goes down the
      // recursion.
      out.insert(out.end(), found->second.begin(), found->second.end());
      return true;
    }
  }
  auto chain = structured::control_flow::render_chain(rd.tree, id);
  if (!chain) return fail(rd, std::move(chain).error());
  for (auto& s : *chain) out.push_back(std::move(s));
  return true;
}

// The key of an assignment node, checked against its label; null after an error.
[[gnu::noinline]] std::optional<std::string_view> assignment_key(Rendering& rd, NodeId id, std::string_view label) {
  const auto key = rd.tree.value(id);
  if (!key) {
    missing(rd, label, "assignment key");
    return std::nullopt;
  }
  // Outside entity assignments the key is held twice, in the value and as the rest of the label
  // after the prefix. With the key `tax`, a label ending in `taxes` is refused, so a node changed
  // in only one place isn't written out under either name.
  if (label != labels::kEntityAssignment && label.substr(labels::kAssignmentPrefix.size()) != *key) {
    invalid(rd, fmt::format("node {} assignment kind and key disagree", id));
    return std::nullopt;
  }
  return key;
}

// Appends an assignment (with a key) or an item holding the rendered value.
[[gnu::noinline]] bool append_statement(std::vector<ast::AstStatement>& out, std::optional<std::string_view> key,
                                        ast::AstValue& value) {
  // `value` is moved from in both branches and must not be read afterwards.
  if (key)
    out.push_back(ast::make_assignment(std::string(*key), std::move(value)));
  else
    out.push_back(ast::make_item(std::move(value)));
  // The constant result lets callers chain this after `render_value` with `&&`, so nothing is
  // appended when the value failed.
  return true;
}

// Appends to `out` without clearing it. On failure the statements of earlier children stay there,
// and the caller has to discard them.
bool render_list(Rendering& rd, std::span<const NodeId> children, std::vector<ast::AstStatement>& out) {
  // A lower bound: a chain may add several statements for its one node.
  out.reserve(out.size() + children.size());
  for (NodeId child : children) {
    if (!rd.tree.contains(child)) return unknown(rd, child);
    // Chains are handled here and not in `render_statement`, which appends exactly one statement
    // on success.
    const bool ok = labels::is_chain(rd.tree.label(child)) ? render_chain_into(rd, child, out)
                                                           : render_statement(rd, child, out);
    if (!ok) return false;
  }
  return true;
}

bool render_statement(Rendering& rd, NodeId id, std::vector<ast::AstStatement>& out) {
  if (!rd.tree.contains(id)) return unknown(rd, id);
  const std::string_view label = rd.tree.label(id);
  const auto children = rd.tree.children(id);
  if (labels::is_assignment(label)) {
    const auto key = assignment_key(rd, id, label);
    if (!key) return false;
    if (children.size() != 1) return not_one_child(rd, label);
    ast::AstValue value;
    return render_value(rd, children[0], value) && append_statement(out, key, value);
  }
  if (label == labels::kItem) {
    if (children.size() != 1) return not_one_child(rd, label);
    ast::AstValue value;
    return render_value(rd, children[0], value) && append_statement(out, std::nullopt, value);
  }
  if (label == labels::kComment) return render_comment(rd, id, out);
  return non_statement(rd, id, label);
}

bool render_value(Rendering& rd, NodeId id, ast::AstValue& out) {
  if (!rd.tree.contains(id)) return unknown(rd, id);
  const std::string_view label = rd.tree.label(id);
  if (labels::is_block(label)) {
    // Gathered locally, so a block that fails halfway leaves `out` untouched.
    std::vector<ast::AstStatement> statements;
    if (!render_list(rd, rd.tree.children(id), statements)) return false;
    out = ast::make_block(std::move(statements));
    return true;
  }
  if (label == labels::kIdentifier || label == labels::kString || label == labels::kNumber || label == labels::kBool)
    return render_scalar(rd, id, label, out);
  return non_value(rd, id, label);
}

}  // namespace

// Renders without kept statements; the empty map lives until the inner call returns, which is as
// long as it is used.
std::expected<ast::AstFile, AstAdapterError> render_file(std::string path, const NormalizedTree& tree) {
  return render_file(std::move(path), tree, {});
}

// All or nothing: the first node that fails discards the statements rendered before it.
std::expected<ast::AstFile, AstAdapterError> render_file(std::string path, const NormalizedTree& tree,
                                                         const KeptStatements& kept) {
  const std::string_view label = tree.label(tree.root());
  if (label != labels::kFile)
    return std::unexpected(AstAdapterError::invalid_tree(
        fmt::format("root kind is `{}`, expected `{}`", label, labels::kFile)));
  Rendering rd{tree, std::nullopt, &kept};
  std::vector<ast::AstStatement> statements;
  if (!render_list(rd, tree.children(tree.root()), statements)) return std::unexpected(std::move(*rd.error));
  return ast::AstFile{std::move(path), std::move(statements)};
}

// Renders each top-level node on its own, so a bad node is reported in `failed` while the others
// still reach the file. Only a wrong root label fails the whole call.
std::expected<RenderedNodes, AstAdapterError> render_file_by_node(std::string path, const NormalizedTree& tree,
                                                                  const KeptStatements& kept) {
  const std::string_view label = tree.label(tree.root());
  if (label != labels::kFile)
    return std::unexpected(AstAdapterError::invalid_tree(
        fmt::format("root kind is `{}`, expected `{}`", label, labels::kFile)));
  RenderedNodes out{ast::AstFile{std::move(path), {}}, {}};
  std::vector<ast::AstStatement>& statements = out.file.statements;
  for (const NodeId child : tree.children(tree.root())) {
    // A fresh state per node keeps one node's error from carrying over to the next.
    Rendering rd{tree, std::nullopt, &kept};
    const std::size_t before = statements.size();
    if (render_list(rd, std::span(&child, 1), statements)) continue;
    // Cuts the list back to its length before this node, so a failed node contributes no
    // statements.
    statements.erase(statements.begin() + static_cast<std::ptrdiff_t>(before), statements.end());
    // `before` is the statement index where the node would have stood. If a first chain gives
    // three statements and the second node fails, it is recorded at 3, and the third node's
    // statements start at 3 as well.
    out.failed.push_back({child, before, std::move(*rd.error)});
  }
  return out;
}

std::expected<std::vector<ast::AstStatement>, AstAdapterError> render_children(const NormalizedTree& tree,
                                                                              std::span<const NodeId> children) {
  Rendering rd{tree, std::nullopt};
  std::vector<ast::AstStatement> out;
  if (!render_list(rd, children, out)) return std::unexpected(std::move(*rd.error));
  return out;
}

// Also accepts list items and comments, as `render_statement` does.
Statement render_assignment(const NormalizedTree& tree, NodeId id) {
  Rendering rd{tree, std::nullopt};
  std::vector<ast::AstStatement> out;
  if (!render_statement(rd, id, out)) return std::unexpected(std::move(*rd.error));
  // Success means exactly one statement was appended, so `front` exists.
  return std::move(out.front());
}

// Takes a block or scalar node; a statement node such as an assignment gives the non-value error.
Value render_node(const NormalizedTree& tree, NodeId id) {
  Rendering rd{tree, std::nullopt};
  ast::AstValue out;
  if (!render_value(rd, id, out)) return std::unexpected(std::move(*rd.error));
  return out;
}

}  // namespace kelm::merge::kernel::tree
