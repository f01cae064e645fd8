#pragma once
// If/else_if/else chains in normalized trees. The lowering hands every assignment "if" with a
// block value here; the chain becomes one node in the statement list's place: the canonical chain
// where its equivalence with the source can be proven, otherwise the opaque chain node, which
// keeps the chain's statements as they are.

#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/kernel/tree/node_spec.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/kernel/tree/tree_policy.h"

namespace kelm::merge::structured::control_flow {

using kernel::tree::AstAdapterError;
using kernel::tree::ClausewitzTreePolicy;
using kernel::tree::ControlFlowNotes;
using kernel::tree::NodeId;
using kernel::tree::NodeSpec;
using kernel::tree::NormalizedTree;

inline constexpr std::string_view kOpaqueChainLabel = "clausewitz.control_flow.chain:opaque";
inline constexpr std::string_view kGuardedBranchPrefix = "clausewitz.control_flow.guarded_branch:";
inline constexpr std::string_view kElseBranchLabel = "clausewitz.control_flow.else_branch";

// A chain node and the index of the first statement after the chain.
using LoweredChain = std::pair<NodeSpec, std::size_t>;

// The index after the chain's last branch: the `if` at `index`, then any `else_if` blocks and at
// most one `else` block, with comments between branches inside and comments after the last
// branch outside.
std::size_t chain_end(std::span<const game::eu4::script::parser::AstStatement> statements, std::size_t length,
                      std::size_t index);

// The canonical chain, or the opaque one when the canonical form cannot be proven. Malformed
// chains and repeated guards add their error's text to `notes` so the file goes to review; tree
// and merge errors fail the lowering.
std::expected<LoweredChain, AstAdapterError> lower_control_flow_chains(
    std::span<const game::eu4::script::parser::AstStatement> statements, std::size_t length, std::size_t index,
    const ClausewitzTreePolicy& policy, ControlFlowNotes& notes);

// The opaque chain node over the statements from `start` to `end`, each lowered on its own.
std::expected<LoweredChain, AstAdapterError> chain_node(
    std::span<const game::eu4::script::parser::AstStatement> statements, std::size_t start, std::size_t end,
    const ClausewitzTreePolicy& policy, ControlFlowNotes& notes);

// The if/else_if/else statements that a chain node stands for.
std::expected<std::vector<game::eu4::script::parser::AstStatement>, AstAdapterError> render_chain(
    const NormalizedTree& tree, NodeId chain);

}  // namespace kelm::merge::structured::control_flow
