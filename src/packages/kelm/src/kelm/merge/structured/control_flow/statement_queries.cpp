/*
 * Answers questions about script statements by walking their nested blocks. The `contains_`
 * queries share one depth-first search that differs only in its test, while the search for orphan
 * branches counts the open `if` blocks of a list and starts afresh in each nested one. Nothing is
 * modified and no state outlives a call.
 */
#include "kelm/merge/structured/control_flow/statement_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "kelm/game/eu4/script/parser/ast_view.h"

namespace kelm::merge::structured::control_flow {

namespace ast = kernel::tree::ast;

namespace {

// The block a statement opens, if any; comments and scalar values open none.
std::span<const ast::AstStatement> inner_statements(const ast::AstStatement& s) {
  // The comment test comes first, so that `value` is not asked of a comment.
  if (ast::is_comment(s) || !ast::is_block(ast::value(s))) return {};
  return ast::statements(ast::value(s));
}

template <class Test>
bool holds_anywhere(const ast::AstStatement& s, const Test& test) {
  // The statement itself is tested before its block, and the search ends at the first hit.
  if (test(s)) return true;
  const auto inner = inner_statements(s);
  return std::any_of(inner.begin(), inner.end(), [&](const ast::AstStatement& c) { return holds_anywhere(c, test); });
}

// A chain stays open across comments and items; any other assignment closes it.
void collect_orphan_branch_paths(std::span<const ast::AstStatement> statements, const std::string& prefix,
                                 std::vector<std::string>& out) {
  // Both counters belong to this list alone: an `else` inside the body of an `if` does not pair
  // with that outer `if`.
  std::map<std::string_view, std::size_t> seen;
  std::size_t open_ifs = 0;
  for (const ast::AstStatement& s : statements) {
    if (!ast::is_assignment(s)) continue;
    const std::string_view key = ast::key(s);
    // The occurrence is counted before the value is looked at, so scalar assignments take a number
    // too: after `else = x`, an `else` block is `else[1]`.
    const std::string path = fmt::format("{}/{}[{}]", prefix, key, seen[key]++);
    const ast::AstValue& value = ast::value(s);
    if (!ast::is_block(value)) {
      open_ifs = 0;
      continue;
    }
    if (key == "if") {
      ++open_ifs;
    } else if (key == "else") {
      // Each `else` uses up one open `if`: `if if else else` has no orphan, while `if else else`
      // reports `$/else[1]`.
      if (open_ifs > 0)
        --open_ifs;
      else
        out.push_back(path);
    } else if (key == "else_if") {
      // An `else_if` with a `limit` leaves the chain open for further branches; without one it
      // ends the chain as an `else` does.
      if (open_ifs == 0)
        out.push_back(path);
      else if (!has_top_level_limit(value))
        --open_ifs;
    } else {
      open_ifs = 0;
    }
    collect_orphan_branch_paths(ast::statements(value), path, out);
  }
}

}  // namespace

std::vector<std::string> orphan_branch_paths(std::span<const ast::AstStatement> statements) {
  std::vector<std::string> out;
  collect_orphan_branch_paths(statements, "$", out);
  // The order is that of the text, so `else[10]` comes before `else[2]`. `unique` drops only
  // neighbours and needs the sort first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool contains_comment(const ast::AstStatement& statement) {
  return holds_anywhere(statement, [](const ast::AstStatement& s) { return ast::is_comment(s); });
}

bool contains_if(const ast::AstStatement& statement) {
  return holds_anywhere(statement, [](const ast::AstStatement& s) { return ast::is_block_assignment(s, "if"); });
}

bool contains_key(std::string_view key, const ast::AstStatement& statement) {
  return holds_anywhere(statement,
                        [&](const ast::AstStatement& s) { return ast::is_assignment(s) && ast::key(s) == key; });
}

// A `limit` deeper down, such as one in a nested `if`, does not count.
bool has_top_level_limit(const ast::AstValue& value) {
  if (!ast::is_block(value)) return false;
  const auto items = ast::statements(value);
  return std::any_of(items.begin(), items.end(),
                     [](const ast::AstStatement& s) { return ast::is_assignment(s) && ast::key(s) == "limit"; });
}

}  // namespace kelm::merge::structured::control_flow
