/*
 * Rewrites an `OR` holding `if` chains into plain logic by reading it into a guard and rendering
 * that guard again. `trigger_list_guard` and `trigger_statement_guard` call each other down the
 * tree, and `chain_guard` enters the same recursion for branch bodies. One `AtomTable` lives
 * through a whole rewrite, filled while reading and needed for rendering. A failure at any depth
 * abandons the rewrite, and the caller gets nothing in place of a partial result.
 */
#include "kelm/merge/structured/control_flow/or_predicate.h"

#include <algorithm>
#include <utility>

#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/structured/control_flow/chain_branches.h"
#include "kelm/merge/structured/control_flow/statement_queries.h"

namespace kelm::merge::structured::control_flow {

namespace ast = kernel::tree::ast;
using ast::AstStatement;

namespace {

GuardResult unprovable_predicate(std::string detail) {
  return std::unexpected(AstAdapterError::unprovable_structure(std::move(detail)));
}

GuardResult combined(ListMode mode, const Guard& acc, const Guard& next) {
  return mode == ListMode::And ? guard_and(acc, next) : guard_or(acc, next);
}

// The mode decides what is negated: `And` gives "not all of them" for `NOT` and `NAND`, `Or` gives
// "none of them" for `NOR`.
GuardResult negated_list(AtomTable& table, std::span<const AstStatement> statements, const KeyPath& path,
                         ListMode mode) {
  auto g = trigger_list_guard(table, statements, path, mode);
  if (!g) return g;
  return guard_not(*g);
}

// Each branch holds where it applies (its own condition and none of the earlier ones) and its body
// holds.
GuardResult chain_guard(AtomTable& table, const ChainBranches& chain, const KeyPath& path) {
  Guard covered = guard_false();
  Guard g = guard_false();
  for (const ChainBranch& branch : chain.branches) {
    // Taken before `covered` gains this branch's own guard; the other way round, every guarded
    // branch would contradict itself.
    auto not_covered = guard_not(covered);
    if (!not_covered) return not_covered;
    auto cond = branch.guarded ? guard_and(branch.guard, *not_covered) : std::move(not_covered);
    if (!cond) return cond;
    // The body is a list of its own, joined by "and", so chains nested in it are resolved as well.
    // An empty body is true and leaves just the branch condition.
    auto body = trigger_list_guard(table, branch.body, path, ListMode::And);
    if (!body) return body;
    auto taken = guard_and(*cond, *body);
    if (!taken) return taken;
    auto joined = guard_or(g, *taken);
    if (!joined) return joined;
    g = std::move(*joined);
    if (branch.guarded) {
      auto wider = guard_or(covered, branch.guard);
      if (!wider) return wider;
      covered = std::move(*wider);
    }
  }
  return g;
}

// The guard of the chain starting at `at`; `at` moves past it.
GuardResult conditional_guard(AtomTable& table, std::span<const AstStatement> statements, std::size_t& at,
                              const KeyPath& path) {
  // The chain's conditions are read outside any scope, and "no earlier branch applied" is a
  // negation: inside a scope it would hold where the scope is missing.
  if (!path.empty()) return unprovable_predicate("trigger conditional inside a scope cannot be simplified");
  auto chain = read_chain_branches(statements, at, table);
  if (!chain) return std::unexpected(std::move(chain).error());
  if (!chain->has_unguarded) return unprovable_predicate("open trigger conditional cannot be simplified");
  // For an `if` this is the only step that advances the caller's loop; it also carries the loop
  // over the branches that belong to the chain.
  at = chain->next;
  return chain_guard(table, *chain, path);
}

}  // namespace

GuardResult trigger_list_guard(AtomTable& table, std::span<const AstStatement> statements, const KeyPath& path,
                               ListMode mode) {
  // Starts from the neutral element of the mode, which is also the result for an empty list: true
  // for `And`, false for `Or`.
  Guard acc = mode == ListMode::And ? guard_true() : guard_false();
  for (std::size_t at = 0; at < statements.size();) {
    const AstStatement& s = statements[at];
    GuardResult g;
    if (ast::is_block_assignment(s, "if")) {
      g = conditional_guard(table, statements, at, path);
    } else if (ast::is_block_assignment(s, "else") || ast::is_block_assignment(s, "else_if")) {
      // Branches of a chain that was read have already been stepped over, so one met here has no
      // chain to take its condition from.
      return unprovable_predicate("orphan branch in trigger predicate");
    } else {
      g = trigger_statement_guard(table, s, path);
      ++at;
    }
    if (!g) return g;
    auto next = combined(mode, acc, *g);
    if (!next) return next;
    acc = std::move(*next);
  }
  return acc;
}

// Statements with several children under an ordinary key stay one atom. `NOT`, `NAND` and `NOR`
// outside a scope are read through `negated_list`, so an `if` chain directly inside them is
// understood too.
GuardResult trigger_statement_guard(AtomTable& table, const AstStatement& statement, const KeyPath& path) {
  if (!ast::is_assignment(statement) || !ast::is_block(ast::value(statement)))
    return intern_guard_atom(table, path, statement);
  const std::string_view key = ast::key(statement);
  const auto children = ast::statements(ast::value(statement));
  if (key == "OR") return trigger_list_guard(table, children, path, ListMode::Or);
  if (key == "AND") return trigger_list_guard(table, children, path, ListMode::And);
  const bool negation = key == "NOT" || key == "NAND" || key == "NOR";
  // Inside a scope a negation stays one atom, as in `normalize_guard_statement`: moved out of the
  // scope it would hold where the scope is missing.
  if (negation && !path.empty()) return intern_guard_atom(table, path, statement);
  if (key == "NOT" || key == "NAND") return negated_list(table, children, path, ListMode::And);
  if (key == "NOR") return negated_list(table, children, path, ListMode::Or);
  // Counts raw children, comments included, unlike `single_condition` in the plain normalization:
  // a scope with one condition and one comment stays a single atom here.
  if (children.size() == 1) {
    KeyPath scoped = path;
    scoped.emplace_back(key);
    return trigger_statement_guard(table, children.front(), scoped);
  }
  return intern_guard_atom(table, path, statement);
}

std::expected<std::vector<AstStatement>, AstAdapterError> render_guard_block(const AtomTable& table,
                                                                             const Guard& guard) {
  auto alternatives = render_guard(table, guard);
  if (!alternatives) return alternatives;
  if (alternatives->size() == 1) {
    const AstStatement& only = alternatives->front();
    // A trigger block already joins its statements by "and", so the wrapper is dropped and `AND =
    // { a = yes b = yes }` becomes two statements. A lone literal, `always = yes` or `always = no`
    // is returned as it is.
    if (ast::is_block_assignment(only, "AND")) {
      const auto literals = ast::statements(ast::value(only));
      return std::vector<AstStatement>(literals.begin(), literals.end());
    }
    return alternatives;
  }
  std::vector<AstStatement> out;
  out.push_back(ast::make_assignment("OR", ast::make_block(std::move(*alternatives))));
  return out;
}

// The checks on shape run first, before any guard is built. `if` and `else` count as separate
// alternatives, so an `OR` holding just one such pair is accepted. With the conditions `a`, `x`
// and `y` from the chain example, the replacement is an `OR` of `AND = { NOT = { a = yes } y = yes
// }` and `AND = { a = yes x = yes }`, the negated literal ordering first.
std::optional<std::vector<AstStatement>> simplify_or_predicate(const std::vector<AstStatement>& statements) {
  if (statements.size() != 1 || !ast::is_block_assignment(statements.front(), "OR")) return std::nullopt;
  const auto alternatives = ast::statements(ast::value(statements.front()));
  if (alternatives.size() < 2) return std::nullopt;
  if (std::ranges::any_of(alternatives, [](const AstStatement& s) { return contains_comment(s); })) return std::nullopt;
  if (std::ranges::none_of(alternatives, [](const AstStatement& s) { return contains_if(s); })) return std::nullopt;
  AtomTable table;
  // The list is passed with its outer `OR` still on, so that statement itself is read as logic.
  // The path is empty because chains are accepted only outside scopes.
  auto guard = trigger_list_guard(table, statements, {}, ListMode::And);
  if (!guard) return std::nullopt;
  auto rendered = render_guard_block(table, *guard);
  if (!rendered) return std::nullopt;
  return std::move(*rendered);
}

}  // namespace kelm::merge::structured::control_flow
