#pragma once
// Merges what the mods of a playset contribute to one game path in dependency order: every
// node computes its state from a baseline (the root state, its parent's state, or the join of
// its parents), and the terminal nodes are joined into the final state. What a node makes of
// its baseline and how states are joined belong to the protocol; the walk knows no trees.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag/topological_levels.h"
#include "kelm/merge/planning/dag_join/shared_ancestry.h"
#include "kelm/merge/planning/dag_pipeline/side_by_side.h"

namespace kelm::merge::planning::dag_pipeline {

using ContributorInputs = std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>;

template <class S>
struct EffectiveNodeInput {
  const std::string& node;
  const S& baseline;
  const game::eu4::script::ParsedScriptFile& contributor;
  std::uint64_t precedence = dag::PathDag::kNoPrecedence;
  bool replaces_path = false;
};

template <class S>
struct DagRevision {
  const std::string& node;
  const S& state;
  std::uint64_t precedence = dag::PathDag::kNoPrecedence;
  // `state` itself, given when this join is the state's last reader (the final join: the walk
  // drops every state once it returns). A protocol may then take parts of the state it would
  // otherwise copy; what it leaves must still read as the revision's state where it reads it.
  S* spare = nullptr;
};

template <class S>
struct DagJoinInput {
  std::vector<DagRevision<S>> revisions;  // in the order of the ancestry's parents
  const dag_join::SharedAncestry& ancestry;
  const dag::PathDag& dag;
  const S& base;
};

template <class S>
class EffectiveNodeProtocol {
 public:
  virtual ~EffectiveNodeProtocol() = default;
  virtual std::expected<S, std::string> effective_node(EffectiveNodeInput<S> input) const = 0;
  // True when `effective_node` reads only its input and changes nothing that another call or a
  // join reads: the nodes of one level whose baselines are at hand then run side by side.
  virtual bool independent_nodes() const { return false; }
  // Told of the node whose `effective_node` failed and ended the run, after every node before
  // it in pipeline order has succeeded.
  virtual void node_failed(const EffectiveNodeInput<S>& /*input*/) const {}
};

template <class S>
class DagJoinProtocol {
 public:
  virtual ~DagJoinProtocol() = default;
  virtual std::expected<S, std::string> join(DagJoinInput<S> input) const = 0;
  // Asked once before the terminal nodes are joined, when there are two or more of them; a
  // protocol that needs more than the root state to join against refuses here.
  virtual std::expected<void, std::string> check_terminal_join(const dag::PathDag& /*dag*/,
                                                               const S& /*root_state*/) const {
    return {};
  }
};

template <class S>
class DagProtocol : public EffectiveNodeProtocol<S>, public DagJoinProtocol<S> {};

template <class S>
struct DagPipelineOutput {
  S final_state;
  std::unordered_map<std::string, S> baselines;
};

template <class S>
using EffectiveStates = std::unordered_map<std::string, S>;

// Keyed by the sorted, duplicate-free ids that were joined.
template <class S>
using JoinMemo = std::map<std::vector<std::string>, S>;

inline std::vector<std::string> memo_key(std::span<const std::string> ids) {
  std::set<std::string> unique(ids.begin(), ids.end());
  return {unique.begin(), unique.end()};
}

// `spare_states`, when given, is `states` itself, whose states this join is the last to read:
// its revisions may hand them over (see `DagRevision::spare`).
template <class S>
std::expected<S, std::string> join_dag_node(std::span<const std::string> nodes, bool final_join,
                                            const dag::PathDag& dag, const S& root_state,
                                            const EffectiveStates<S>& states, const DagJoinProtocol<S>& protocol,
                                            JoinMemo<S>& memo, EffectiveStates<S>* spare_states = nullptr) {
  auto ancestry = dag_join::resolve_shared_ancestry(nodes, dag, final_join);
  if (!ancestry) return std::unexpected(std::move(ancestry.error()));

  const auto& ancestors = ancestry->lowest_common_ancestors;
  S base = root_state;
  if (ancestors.size() == 1) {
    auto it = states.find(ancestors.front());
    if (it == states.end())
      return std::unexpected(fmt::format("missing shared ancestor state {} for {}", ancestors.front(), dag.path));
    base = it->second;
  } else if (ancestors.size() > 1) {
    // Several incomparable common ancestors: their own join is the virtual merge base.
    auto key = memo_key(ancestors);
    if (auto it = memo.find(key); it != memo.end()) {
      base = it->second;
    } else {
      auto joined = join_dag_node(std::span<const std::string>(ancestors), false, dag, root_state, states, protocol,
                                  memo);
      if (!joined) return joined;
      base = *joined;
      memo.insert_or_assign(std::move(key), std::move(*joined));
    }
  }

  std::vector<DagRevision<S>> revisions;
  revisions.reserve(ancestry->parents.size());
  for (const auto& id : ancestry->parents) {
    auto it = states.find(id);
    if (it == states.end()) return std::unexpected(fmt::format("missing revision state {} for {}", id, dag.path));
    S* spare = spare_states != nullptr ? &spare_states->find(id)->second : nullptr;
    revisions.push_back(DagRevision<S>{id, it->second, dag.precedence_of(id), spare});
  }
  return protocol.join(DagJoinInput<S>{std::move(revisions), *ancestry, dag, base});
}

namespace detail {

// The state a node starts from, held elsewhere: the root's, its one parent's, or the memo's join
// of its parents. Memo entries never move, so the pointer stays good while the walk runs.
template <class S>
std::expected<const S*, std::string> node_baseline(const std::string& node, const dag::PathDag& dag,
                                                   const S& root_state, const EffectiveStates<S>& states,
                                                   const DagJoinProtocol<S>& protocol, JoinMemo<S>& memo) {
  auto parents = dag.parents_of(node);
  if (parents.empty()) return &root_state;
  if (parents.size() == 1) {
    auto it = states.find(parents.front());
    if (it == states.end())
      return std::unexpected(fmt::format("missing direct parent state {} for {}", parents.front(), node));
    return &it->second;
  }
  auto key = memo_key(parents);
  if (auto it = memo.find(key); it != memo.end()) return &it->second;
  auto joined = join_dag_node(parents, false, dag, root_state, states, protocol, memo);
  if (!joined) return std::unexpected(std::move(joined.error()));
  return &memo.insert_or_assign(std::move(key), std::move(*joined)).first->second;
}

// A node of the current level whose baseline is at hand, waiting for its effective state.
template <class S>
struct PendingNode {
  const std::string* node = nullptr;
  const S* baseline = nullptr;
  const game::eu4::script::ParsedScriptFile* file = nullptr;
};

// Whether the node's baseline needs no join that has not been made yet.
template <class S>
bool baseline_at_hand(const std::string& node, const dag::PathDag& dag, const JoinMemo<S>& memo) {
  const auto parents = dag.parents_of(node);
  return parents.size() < 2 || memo.contains(memo_key(parents));
}

// The states of one level's nodes, as the walk records them.
template <class S>
struct LevelRecords {
  EffectiveStates<S>& states;
  std::unordered_map<std::string, S>& baselines;
  bool keep_baselines = true;
};

// Computes the pending nodes' effective states, side by side where the protocol allows it, and
// records them in pipeline order; the first failure in that order ends the walk, as it would
// have had the nodes run one after another.
template <class S>
std::expected<void, std::string> settle_pending(std::vector<PendingNode<S>>& pending, const dag::PathDag& dag,
                                                const EffectiveNodeProtocol<S>& protocol, LevelRecords<S> records) {
  const auto input = [&](std::size_t i) {
    const std::string& node = *pending[i].node;
    return EffectiveNodeInput<S>{node, *pending[i].baseline, *pending[i].file, dag.precedence_of(node),
                                 dag.is_replacer(node)};
  };
  std::vector<std::optional<std::expected<S, std::string>>> results(pending.size());
  const std::function<bool(std::size_t)> attempt = [&](std::size_t i) {
    results[i].emplace(protocol.effective_node(input(i)));
    return results[i]->has_value();
  };
  if (pending.size() == 1) {
    attempt(0);
  } else if (pending.size() > 1) {
    (void)run_side_by_side(pending.size(), attempt);
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    auto& result = *results[i];  // every attempt before the first failure has run
    if (!result) {
      protocol.node_failed(input(i));
      pending.clear();
      return std::unexpected(std::move(result.error()));
    }
    const std::string& node = *pending[i].node;
    if (records.keep_baselines) records.baselines.insert_or_assign(node, *pending[i].baseline);
    records.states.insert_or_assign(node, std::move(*result));
  }
  pending.clear();
  return {};
}

// In node order, the nodes that no node names as a parent.
inline std::vector<std::string> terminal_nodes(const dag::PathDag& dag) {
  std::set<std::string> named;
  for (const auto& id : dag.nodes)
    for (const auto& parent : dag.parents_of(id)) named.insert(parent);
  std::vector<std::string> terminals;
  for (const auto& id : dag.nodes)
    if (!named.contains(id)) terminals.push_back(id);
  return terminals;
}

}  // namespace detail

// Whether the output keeps a copy of every node's baseline. A copy is a whole state, so a playset
// of N mods over one file would hold N more states that a caller reading only the final state
// never looks at.
enum class KeepBaselines : bool { No, Yes };

template <class S>
std::expected<DagPipelineOutput<S>, std::string> run_dag_pipeline(const dag::PathDag& dag,
                                                                   const ContributorInputs& inputs,
                                                                   const S& root_state,
                                                                   const DagProtocol<S>& protocol,
                                                                   KeepBaselines keep = KeepBaselines::Yes) {
  const std::set<std::string> ids(dag.nodes.begin(), dag.nodes.end());
  EffectiveStates<S> states;
  std::unordered_map<std::string, S> baselines;
  JoinMemo<S> memo;
  const DagJoinProtocol<S>& joiner = protocol;

  const detail::LevelRecords<S> records{states, baselines, keep == KeepBaselines::Yes};
  // Nodes wait only while their baselines are at hand: a join (which may ask the conflict
  // handler) and every failure come in the order a walk of one node at a time has them.
  std::vector<detail::PendingNode<S>> pending;
  const auto settle = [&] { return detail::settle_pending(pending, dag, protocol, records); };
  const auto stop = [&](std::string error) -> std::unexpected<std::string> {
    if (auto settled = settle(); !settled) return std::unexpected(std::move(settled.error()));
    return std::unexpected(std::move(error));
  };
  for (const auto& level : dag::topological_levels(ids, dag)) {
    for (const auto& node : level) {
      if (!detail::baseline_at_hand(node, dag, memo))
        if (auto settled = settle(); !settled) return std::unexpected(std::move(settled.error()));
      auto baseline = detail::node_baseline(node, dag, root_state, states, joiner, memo);
      if (!baseline) return stop(std::move(baseline.error()));
      auto file = inputs.find(node);
      if (file == inputs.end()) return stop(fmt::format("missing parsed contributor {} for {}", node, dag.path));
      pending.push_back({&node, *baseline, &file->second});
      if (!protocol.independent_nodes())
        if (auto settled = settle(); !settled) return std::unexpected(std::move(settled.error()));
    }
    if (auto settled = settle(); !settled) return std::unexpected(std::move(settled.error()));
  }

  auto terminals = detail::terminal_nodes(dag);
  if (terminals.empty()) return DagPipelineOutput<S>{root_state, std::move(baselines)};
  if (terminals.size() == 1) {
    auto it = states.find(terminals.front());
    if (it == states.end()) return std::unexpected(fmt::format("missing final state for sink {}", terminals.front()));
    return DagPipelineOutput<S>{std::move(it->second), std::move(baselines)};
  }
  if (auto checked = joiner.check_terminal_join(dag, root_state); !checked)
    return std::unexpected(std::move(checked.error()));
  auto final_state =
      join_dag_node(std::span<const std::string>(terminals), true, dag, root_state, states, joiner, memo, &states);
  if (!final_state) return std::unexpected(std::move(final_state.error()));
  return DagPipelineOutput<S>{std::move(*final_state), std::move(baselines)};
}

}  // namespace kelm::merge::planning::dag_pipeline
