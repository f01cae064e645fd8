#pragma once
// The canonical form of an if/else_if/else chain: branches grouped by what they do (the digest of
// their normalized body), each group under the exact condition on which it runs, the groups in
// the order their guards force and otherwise in source order. Branch nodes are labelled and keyed
// by their effects, so the N-way merge pairs the branches of different revisions by what they do
// rather than by where they stand.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/semantic_key.h"
#include "kelm/merge/structured/control_flow/chains.h"

namespace kelm::merge::structured::control_flow {

inline constexpr std::string_view kBranchSequenceNamespace = "clausewitz.control_flow.branch.sequence";
inline constexpr std::string_view kBranchBodyNamespace = "clausewitz.control_flow.branch.body";
inline constexpr std::string_view kChainSequenceNamespace = "clausewitz.control_flow.chain.sequence";
inline constexpr std::string_view kConstructorEffectsNamespace = "clausewitz.control_flow.chain.constructor_effects";
inline constexpr std::string_view kChainEffectNamespace = "clausewitz.control_flow.chain.effect";
// The key under which branch bodies are normalized for their digest.
inline constexpr std::string_view kEffectBodyKey = "control_flow_effect";

// The canonical chain node for the chain whose `if` is at `index`, with the index after its last
// branch. A branch that can never be taken, or a complete chain with one effect, gives the opaque
// chain; an unprovable chain gives an error that `lower_control_flow_chains` maps.
std::expected<LoweredChain, AstAdapterError> normalize_control_flow(
    std::span<const game::eu4::script::parser::AstStatement> statements, std::size_t index,
    const ClausewitzTreePolicy& policy, ControlFlowNotes& notes);

// The key of an exclusive, complete chain: its default effect group.
kernel::tree::SemanticKey chain_effect_key(std::string_view group_key);

}  // namespace kelm::merge::structured::control_flow
