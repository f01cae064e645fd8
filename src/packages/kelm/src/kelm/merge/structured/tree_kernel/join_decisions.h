#pragma once
// What a join does with the conflicts of its first tree merge: asks the protocol's conflict
// handler about each, records the answers, replays preferred candidates into a second merge,
// and carries the conflicts left open into the joined state.

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/structured/tree_kernel/merge_partition.h"
#include "kelm/merge/structured/tree_kernel/semantic_conflict.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"

namespace kelm::merge::structured::tree_kernel {

using kernel::conflict::ConflictNodeId;

struct JoinDecisions {
  std::vector<SemanticConflict> unresolved;
  std::vector<HandlerResolutionRecord> handler_records;
  std::vector<std::string> decided_ids;
  std::vector<FileSelection> file_selections;
  std::map<ConflictNodeId, ExactSelection> exact_selections;
  std::set<ConflictNodeId> decided_node_ids;
};

// Puts every conflict of `output` to the handler of `fields`. `context` is the join's candidate
// context over `request`.
std::expected<JoinDecisions, std::string> decide_conflicts(const MergedJoinOutput& output,
                                                           const TreeMergeRequest& request,
                                                           const TreeDagProtocol::Fields& fields,
                                                           CandidateContext& context);

// The second merge with the exact selections made; `path` names the file in its error. The
// facts go to `recorder` when there is one.
std::expected<MergedJoinOutput, std::string> replay_selections(const JoinDecisions& decisions,
                                                               const TreeMergeRequest& request,
                                                               const TreeDagProtocol::Fields& fields,
                                                               std::string_view path,
                                                               const MergeFactRecorder* recorder = nullptr);

// After the lineage step: checks that every selection resolved its conflict, then writes the
// open conflicts and the decision records into `joined`.
std::expected<void, std::string> record_decisions(JoinDecisions decisions, const MergedJoinOutput& output,
                                                  CandidateContext& context, SemanticMergeComputation& joined);

}  // namespace kelm::merge::structured::tree_kernel
