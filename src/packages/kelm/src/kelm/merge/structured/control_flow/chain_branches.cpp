/*
 * Walks a statement list from one branch to the next and turns each into a `ChainBranch`, stopping
 * after an `else` or where the next statement other than a comment does not continue the chain. On
 * the way it splits every block into guard and body and hands the comments it skipped to the
 * branch that follows them. All guards are normalized against the caller's one atom table. The
 * first malformed branch ends the read with an error, and no partial chain is returned.
 */
#include "kelm/merge/structured/control_flow/chain_branches.h"

#include <fmt/format.h>

#include "kelm/game/eu4/script/parser/ast_view.h"

namespace kelm::merge::structured::control_flow {

namespace ast = kernel::tree::ast;
using ast::AstStatement;

namespace {

std::unexpected<AstAdapterError> unprovable_branch(std::string detail) {
  return std::unexpected(AstAdapterError::unprovable_structure(std::move(detail)));
}

bool is_branch(const AstStatement& s) {
  return ast::is_block_assignment(s, "if") || ast::is_block_assignment(s, "else_if") ||
         ast::is_block_assignment(s, "else");
}

bool is_limit(const AstStatement& s) { return ast::is_assignment(s) && ast::key(s) == "limit"; }

// Fills the branch's guard, body and synthetic flag from its block.
std::expected<void, AstAdapterError> read_branch(const AstStatement& s, AtomTable& table, ChainBranch& branch) {
  const std::string_view key = ast::key(s);
  const auto block = ast::statements(ast::value(s));
  std::size_t limits = 0;
  std::size_t limit_at = block.size();
  for (std::size_t i = 0; i < block.size(); ++i)
    if (is_limit(block[i])) {
      ++limits;
      limit_at = i;
    }
  branch.guarded = key != "else";
  if (!branch.guarded) {
    // `reported` in chains.cpp compares against this exact text to keep such a chain out of the
    // findings, so the two strings must change together.
    if (limits != 0) return unprovable_branch("`else` branch contains a top-level `limit`");
    branch.synthetic = true;
    branch.body.assign(block.begin(), block.end());
    return {};
  }
  // `guarded` stays true here, so an `else_if` or `else` after a branch without `limit` is still
  // read; only an `else` ends the walk by itself.
  if (limits == 0) {
    branch.guard = guard_true();
    branch.synthetic = true;
    branch.body.assign(block.begin(), block.end());
    return {};
  }
  // `limit_at` holds the last `limit` seen, so it identifies the condition only once the count is
  // known to be 1.
  if (limits > 1 || !ast::is_block(ast::value(block[limit_at])))
    return unprovable_branch(fmt::format("`{}` branch has multiple or non-block `limit` assignments", key));
  auto guard = normalize_guard(table, ast::statements(ast::value(block[limit_at])), {});
  if (!guard) return std::unexpected(std::move(guard).error());
  branch.guard = std::move(*guard);
  branch.body.reserve(block.size() - 1);
  for (std::size_t i = 0; i < block.size(); ++i)
    if (i != limit_at) branch.body.push_back(block[i]);
  return {};
}

}  // namespace

std::expected<ChainBranches, AstAdapterError> read_chain_branches(std::span<const AstStatement> statements,
                                                                  std::size_t start, AtomTable& table) {
  if (start >= statements.size()) return unprovable_branch("control-flow chain ended early");
  ChainBranches out;
  std::vector<AstStatement> pending;
  for (std::size_t at = start;;) {
    const AstStatement& s = statements[at];
    if (!is_branch(s)) return unprovable_branch("branch is not an assignment");
    ChainBranch& branch = out.branches.emplace_back();
    if (auto read = read_branch(s, table, branch); !read) return std::unexpected(std::move(read).error());
    branch.leading_comments = std::move(pending);
    pending.clear();
    branch.ordinal = out.branches.size() - 1;
    out.has_unguarded = out.has_unguarded || branch.synthetic;
    out.next = at + 1;
    if (!branch.guarded) break;
    std::size_t after = at + 1;
    while (after < statements.size() && ast::is_comment(statements[after])) ++after;
    if (after >= statements.size() ||
        !(ast::is_block_assignment(statements[after], "else_if") || ast::is_block_assignment(statements[after], "else")))
      break;
    // With if, comment, else, comment at 0 to 3, the `else` receives comment 1 and `next` becomes
    // 3, which leaves the last comment to the caller.
    pending.assign(statements.begin() + static_cast<std::ptrdiff_t>(at + 1),
                   statements.begin() + static_cast<std::ptrdiff_t>(after));
    at = after;
  }
  return out;
}

}  // namespace kelm::merge::structured::control_flow
