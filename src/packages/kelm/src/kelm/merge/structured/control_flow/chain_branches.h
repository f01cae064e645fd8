#pragma once
// Reading the branches of one if/else_if/else chain: each branch's own condition as a guard, its
// body without the `limit`, and the comments that stood before it. The canonical chain lowering
// and the trigger-predicate simplification read chains through this.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/structured/control_flow/guards.h"

namespace kelm::merge::structured::control_flow {

struct ChainBranch {
  // `if` and `else_if`; false for `else`.
  bool guarded = false;
  // The branch's own condition; always true for a branch without `limit`, meaningless for `else`.
  Guard guard;
  std::vector<game::eu4::script::parser::AstStatement> body;
  // The comments between the previous branch and this one, in source order.
  std::vector<game::eu4::script::parser::AstStatement> leading_comments;
  std::size_t ordinal = 0;
  // No `limit` of its own: an `else`, or an `if`/`else_if` without one.
  bool synthetic = false;
};

struct ChainBranches {
  std::vector<ChainBranch> branches;
  // The index of the first statement after the last branch.
  std::size_t next = 0;
  // Some branch is synthetic: the chain is complete, otherwise open.
  bool has_unguarded = false;
};

// Reads the chain whose first branch is at `start`; the branches' guards intern their atoms in
// `table`. Fails with the unprovable-structure error on a malformed branch.
std::expected<ChainBranches, AstAdapterError> read_chain_branches(
    std::span<const game::eu4::script::parser::AstStatement> statements, std::size_t start, AtomTable& table);

}  // namespace kelm::merge::structured::control_flow
