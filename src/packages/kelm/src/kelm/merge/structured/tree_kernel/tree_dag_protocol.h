#pragma once
// The protocol with which the DAG pipeline runs the semantic tree merge of one merge unit: each
// node observes what its mod changed against its baseline, partition by partition; several
// parents are joined through the unit's tree join.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/structured/tree_kernel/tree_join.h"

namespace kelm::merge::resolution::conflict_handler {
class ConflictHandler;
}

namespace kelm::merge::structured::tree_kernel {

class TreeDagProtocol final : public planning::dag_pipeline::DagProtocol<SemanticMergeComputation> {
 public:
  using State = SemanticMergeComputation;

  // Everything is borrowed and must outlive the protocol.
  struct Fields {
    const TreeJoinProtocol* tree_join = nullptr;
    const policy::ContentFamilyMergePolicy* policy = nullptr;
    const TreePartitionAdapter* partition_adapter = nullptr;
    kernel::matching::MatchOptions match_options = kernel::matching::kDefaultMatchOptions;
    resolution::conflict_handler::ConflictHandler* conflict_handler = nullptr;
    bool vanilla_present = false;
    std::uint8_t vanilla_mode = 0;  // the vanilla base's mode: 0 present, 1 known-absent, 2 disabled
  };

  explicit TreeDagProtocol(Fields fields) : fields_(fields) {}

  const Fields& fields() const { return fields_; }

  std::expected<State, std::string> effective_node(
      planning::dag_pipeline::EffectiveNodeInput<State> input) const override;
  // A node reads only its baseline and its own file; what a failing node leaves to report is
  // captured when the pipeline tells of it.
  bool independent_nodes() const override { return true; }
  void node_failed(const planning::dag_pipeline::EffectiveNodeInput<State>& input) const override;
  std::expected<State, std::string> join(planning::dag_pipeline::DagJoinInput<State> input) const override;
  // Several terminal nodes are joined against the root state, which must then be a real base.
  std::expected<void, std::string> check_terminal_join(const planning::dag::PathDag& dag,
                                                       const State& root_state) const override;

  // The baseline of the first node that failed while unresolved conflicts were open, kept so
  // that the unit run can still report those conflicts.
  const std::optional<State>& captured_computation() const { return captured_; }
  std::optional<State> take_captured_computation() { return std::exchange(captured_, std::nullopt); }

 private:
  Fields fields_;
  mutable std::optional<State> captured_;
};

}  // namespace kelm::merge::structured::tree_kernel
