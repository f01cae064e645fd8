/*
 * Turns a chain into one tree node and turns such a node back into statements. On the way in, the
 * chain's extent is found first, then the canonical form is tried, and the opaque node over the
 * same extent is the fallback when that form is refused or the budget is spent. The attempt, the
 * fallback and chains nested in the branches share one `ControlFlowNotes`, whose depth, attempts
 * and findings must stay in step across every return. On the way out, the node's label picks the
 * renderer, and the canonical one derives the `if` and `else_if` keys from position.
 */
#include "kelm/merge/structured/control_flow/chains.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <limits>

#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/kernel/tree/rendering.h"
#include "kelm/merge/structured/control_flow/canonical_chains.h"
#include "kelm/merge/structured/control_flow/statement_queries.h"
#include "kelm/merge/structured/control_flow/work_counters.h"
#include "kelm/util/assert.h"

namespace kelm::merge::structured::control_flow {

namespace ast = kernel::tree::ast;
namespace labels = kernel::tree::labels;
using kernel::tree::ChildCardinality;
using kernel::tree::ChildOrder;
using kernel::tree::TreeError;

std::size_t chain_end(std::span<const ast::AstStatement> statements, std::size_t length, std::size_t index) {
  // At the largest index, adding 1 would wrap to 0 and start the scan at the top of the list.
  std::size_t end = index == std::numeric_limits<std::size_t>::max() ? index : index + 1;
  // `at` runs ahead over comments while `end` moves only past a branch. With if, comment, else_if,
  // comment, other at 0 to 4, `end` goes from 1 to 3 and stays there when statement 4 stops the
  // scan.
  for (std::size_t at = end; at < length;) {
    if (ast::is_comment(statements[at])) {
      ++at;
      continue;
    }
    if (ast::is_block_assignment(statements[at], "else_if")) {
      end = at + 1;
      at = end;
      continue;
    }
    if (ast::is_block_assignment(statements[at], "else")) end = at + 1;
    break;
  }
  return end;
}

namespace {

// Whether a failed canonical lowering goes to review: causes the reader should see get a finding,
// the limits and the orders that simply cannot be proven keep the chain silently.
bool reported(const AstAdapterError& error) {
  if (error.kind == AstAdapterError::Kind::DuplicateGuard) return true;
  const std::string_view detail = error.detail;
  // These tests read the message text, so rewording one of the errors where it is built turns a
  // silently kept chain into a finding.
  return !(detail.starts_with("guard normalization exceeded ") || detail.starts_with("guard atom ") ||
           detail == "`else` branch contains a top-level `limit`" ||
           detail == "source precedence constraints contain a cycle");
}

// Canonical attempts a file may spend per `if` block it holds, beyond a base of 64.
constexpr std::uint64_t kAttemptsPerIf = 8;
constexpr std::string_view kBudgetFinding = "control-flow lowering budget exhausted; chains kept as written";

// Counts at every depth, including `if` blocks that sit inside blocks with other keys. Comments
// are passed over before their value is asked for.
std::uint64_t if_blocks(std::span<const ast::AstStatement> statements) {
  std::uint64_t count = 0;
  for (const ast::AstStatement& s : statements) {
    if (ast::is_comment(s) || !ast::is_block(ast::value(s))) continue;
    count += ast::is_block_assignment(s, "if") ? 1 : 0;
    count += if_blocks(ast::statements(ast::value(s)));
  }
  return count;
}

// Only the two kinds that concern the chain itself allow the opaque fallback; any other kind fails
// the whole lowering.
bool passes_through(const AstAdapterError& error) {
  return error.kind != AstAdapterError::Kind::DuplicateGuard &&
         error.kind != AstAdapterError::Kind::UnprovableStructure;
}

}  // namespace

std::expected<LoweredChain, AstAdapterError> lower_control_flow_chains(std::span<const ast::AstStatement> statements,
                                                                      std::size_t length, std::size_t index,
                                                                      const ClausewitzTreePolicy& policy,
                                                                      ControlFlowNotes& notes) {
  const auto list = statements.first(length);
  const std::size_t end = chain_end(list, length, index);
  // Only an outermost chain adds to the budget, because its count already includes the nested
  // ones: an `if` holding two more adds 8 * 3 = 24. Adding again at each depth would count the
  // same blocks repeatedly.
  if (notes.depth == 0) notes.budget += kAttemptsPerIf * if_blocks(list.subspan(index, end - index));
  // Once `exhausted` is set, later chains go straight to the opaque node, and the finding is
  // written only by the chain that sets it. The flag is tested first, so budget added by a later
  // outermost chain does not restart the attempts.
  if (notes.exhausted || notes.attempts >= notes.budget) {
    if (!notes.exhausted) notes.findings.emplace_back(kBudgetFinding);
    notes.exhausted = true;
    count_chain_budget();
    return chain_node(list, index, end, policy, notes);
  }
  // Attempts are not given back on failure. The fallback lowers nested chains a second time, so
  // failures at several levels can double the work per level, and this count is what bounds it.
  ++notes.attempts;
  // Findings of chains nested in a failed attempt are gathered again by the opaque fallback.
  const std::size_t kept = notes.findings.size();
  const bool was_exhausted = notes.exhausted;
  // Stays raised through the fallback below as well, so that nested chains lowered there add no
  // budget of their own. Each return from here on must lower it again.
  ++notes.depth;
  auto canonical = normalize_control_flow(list, index, policy, notes);
  if (canonical) {
    --notes.depth;
    return canonical;
  }
  notes.findings.resize(kept);
  // The truncation above may have dropped the budget finding. With the flag back to its earlier
  // value, a nested chain that meets the spent budget again in the fallback records that finding
  // anew.
  notes.exhausted = was_exhausted;
  const AstAdapterError& error = canonical.error();
  if (passes_through(error)) {
    --notes.depth;
    return std::unexpected(std::move(canonical).error());
  }
  if (error.detail.starts_with("guard normalization exceeded ")) count_guard_limit();
  // Pushed before the fallback runs, so this chain's finding precedes those of the chains nested
  // in it.
  if (reported(error)) notes.findings.push_back(error.display());
  auto opaque = chain_node(list, index, end, policy, notes);
  --notes.depth;
  return opaque;
}

std::expected<LoweredChain, AstAdapterError> chain_node(std::span<const ast::AstStatement> statements,
                                                       std::size_t start, std::size_t end,
                                                       const ClausewitzTreePolicy& policy, ControlFlowNotes& notes) {
  // `end` is exclusive and is also returned as the index where the caller resumes.
  KELM_ASSERT(start <= end && end <= statements.size(), "a chain lies inside its statement list");
  std::vector<NodeSpec> children;
  children.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    // Comments between branches become children too, so the node keeps one child per source
    // statement, in order. Passing `notes` on lets nested chains draw on the same budget.
    auto node = kernel::tree::normalize_statement_root(statements[i], policy, notes);
    if (!node) return std::unexpected(std::move(node).error());
    children.push_back(std::move(*node));
  }
  return LoweredChain{NodeSpec::make(kOpaqueChainLabel, std::nullopt, std::nullopt, ChildOrder::Ordered,
                                     ChildCardinality::Any, std::move(children)),
                      end};
}

namespace {

using Statements = std::expected<std::vector<ast::AstStatement>, AstAdapterError>;

std::unexpected<AstAdapterError> invalid(std::string detail) {
  return std::unexpected(AstAdapterError::invalid_tree(std::move(detail)));
}

// The value of a branch node: its one child, rendered.
std::expected<ast::AstValue, AstAdapterError> branch_value(const NormalizedTree& tree, NodeId branch) {
  const auto children = tree.children(branch);
  if (children.size() != 1)
    return invalid(fmt::format("`{}` must contain exactly one value child", tree.label(branch)));
  return kernel::tree::render_node(tree, children[0]);
}

// The `limit` statements of a guarded branch as the canonical lowering wrote them: one `OR`
// holding one statement unwraps to that statement, and one `AND` inside it to its members.
std::vector<ast::AstStatement> unwrap_guard(std::span<const ast::AstStatement> limit) {
  // The statements of a `limit` must all hold, so a lone `AND` inside a lone `OR` adds nothing:
  // `OR = { AND = { a b } }` becomes `a b`, and `OR = { a }` becomes `a`. An `OR` with two or more
  // members is a real choice and stays whole.
  if (limit.size() != 1 || !ast::is_block_assignment(limit[0], "OR")) return {limit.begin(), limit.end()};
  const auto inner = ast::statements(ast::value(limit[0]));
  if (inner.size() != 1) return {limit.begin(), limit.end()};
  if (ast::is_block_assignment(inner[0], "AND")) {
    const auto members = ast::statements(ast::value(inner[0]));
    return {members.begin(), members.end()};
  }
  return {inner[0]};
}

// A guarded branch's block with its `limit` unwrapped.
std::expected<ast::AstValue, AstAdapterError> guarded_block(ast::AstValue value) {
  if (!ast::is_block(value)) return invalid("guarded control-flow branch is not a block");
  const auto statements = ast::statements(value);
  std::size_t limit_at = statements.size();
  std::size_t limits = 0;
  for (std::size_t i = 0; i < statements.size(); ++i)
    if (ast::is_assignment(statements[i]) && ast::key(statements[i]) == "limit") {
      ++limits;
      limit_at = i;
    }
  // The count is tested before `limit_at` is used, since with no `limit` it equals the size and
  // would index past the end.
  if (limits != 1 || !ast::is_block(ast::value(statements[limit_at])))
    return invalid("guarded control-flow branch requires one block `limit`");
  // Working on a full copy keeps the `limit` at its place among the other statements of the block.
  std::vector<ast::AstStatement> rebuilt(statements.begin(), statements.end());
  rebuilt[limit_at] =
      ast::make_assignment("limit", ast::make_block(unwrap_guard(ast::statements(ast::value(statements[limit_at])))));
  return ast::make_block(std::move(rebuilt));
}

// Children are rendered as plain assignments in stored order, with no check on branch placement;
// the first one that fails drops the whole result.
[[gnu::noinline]] Statements render_opaque(const NormalizedTree& tree, NodeId chain) {
  std::vector<ast::AstStatement> out;
  for (NodeId child : tree.children(chain)) {
    auto statement = kernel::tree::render_assignment(tree, child);
    if (!statement) return std::unexpected(std::move(statement).error());
    out.push_back(std::move(*statement));
  }
  return out;
}

// The branches of a canonical chain, in the order the merge left them.
[[gnu::noinline]] Statements render_branches(const NormalizedTree& tree, NodeId chain) {
  std::vector<ast::AstStatement> out;
  // Kept only for the error message on a misplaced `else`; the views point at string literals, so
  // they stay valid.
  std::vector<std::string_view> emitted;
  bool guarded_written = false;
  bool else_written = false;
  const auto children = tree.children(chain);
  for (std::size_t position = 0; position < children.size(); ++position) {
    const NodeId child = children[position];
    // Checked before the label is read, so an unknown child comes back as a tree error.
    if (!tree.contains(child)) return std::unexpected(AstAdapterError::from_tree(TreeError::unknown_node(child)));
    const std::string_view label = tree.label(child);
    if (label == labels::kComment) {
      auto comment = kernel::tree::render_assignment(tree, child);
      if (!comment) return std::unexpected(std::move(comment).error());
      out.push_back(std::move(*comment));
    } else if (label.starts_with(kGuardedBranchPrefix)) {
      // An `else` takes whatever the branches before it left, so no guarded branch may follow it,
      // wherever the merge placed the children.
      if (else_written)
        return invalid(fmt::format("guarded branch at child {} follows `else` in control-flow chain {}", position, chain));
      // The key comes from position, not from the source: children guarded, comment, guarded, else
      // give `if`, the comment, `else_if`, `else`. A branch that was an `else_if` becomes the `if`
      // when it is now first.
      const std::string_view key = guarded_written ? "else_if" : "if";
      guarded_written = true;
      emitted.push_back(key);
      auto value = branch_value(tree, child);
      if (!value) return std::unexpected(std::move(value).error());
      auto block = guarded_block(std::move(*value));
      if (!block) return std::unexpected(std::move(block).error());
      out.push_back(ast::make_assignment(std::string(key), std::move(*block)));
    } else if (label == kElseBranchLabel) {
      // An `else` needs a guarded branch somewhere before it and may occur once; comments in
      // between do not matter.
      if (!guarded_written || else_written)
        return invalid(fmt::format("invalid `else` placement at child {} in control-flow chain {} after [{}]", position,
                                   chain, fmt::join(emitted, ", ")));
      else_written = true;
      emitted.push_back("else");
      auto value = branch_value(tree, child);
      if (!value) return std::unexpected(std::move(value).error());
      // `read_branch` refuses an `else` with a top-level `limit`, so writing one would yield a
      // chain that cannot be read back into canonical form.
      if (has_top_level_limit(*value)) return invalid("control-flow `else` contains a synthetic guard");
      out.push_back(ast::make_assignment("else", std::move(*value)));
    } else {
      return invalid(fmt::format("control-flow chain {} contains non-branch child {}", chain, position));
    }
  }
  // Reached with no children or with comments alone, as an `else` without a guarded branch has
  // already failed above.
  if (!guarded_written) return invalid("control-flow chain contains no guarded branches");
  return out;
}

}  // namespace

// Any label other than the opaque one takes the branch renderer, which rejects children that are
// neither comments nor branches.
Statements render_chain(const NormalizedTree& tree, NodeId chain) {
  if (!tree.contains(chain)) return std::unexpected(AstAdapterError::from_tree(TreeError::unknown_node(chain)));
  if (tree.label(chain) == kOpaqueChainLabel) return render_opaque(tree, chain);
  return render_branches(tree, chain);
}

}  // namespace kelm::merge::structured::control_flow
