// The join of several parents' states: one N-way tree merge of their statements against the
// shared base, the conflict handler's decisions, and the lineage of every merged partition.

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "kelm/merge/structured/tree_kernel/join_decisions.h"
#include "kelm/merge/structured/tree_kernel/merge_lineage.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"
#include "kelm/merge/structured/tree_kernel/padded_revisions.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"
#include "kelm/logging/timing/kernel_phase.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using planning::dag_pipeline::DagJoinInput;
// A revision whose state the join may take from gives its statements and its observation's
// matchings up rather than copies: the join reads nothing else of them, and of N mods over one
// file every statement would otherwise be held twice until the join ends.
TreeMergeRequest merge_request(const DagJoinInput<SemanticMergeComputation>& input, std::span<const JoinRevision> revisions) {
  TreeMergeRequest request{*model::game_path::GamePathBuf::parse(input.dag.path), input.base.statements, {}};
  request.revisions.reserve(revisions.size());
  for (const JoinRevision& r : revisions) {
    FileStatements file{input.dag.path, r.spare != nullptr ? std::move(r.spare->statements) : r.state.statements};
    request.revisions.push_back({r.node, std::move(file), r.precedence});
    if (r.spare != nullptr) {
      std::ranges::move(r.spare->observed, std::back_inserter(request.matchings));
      r.spare->observed.clear();
    } else {
      request.matchings.insert(request.matchings.end(), r.state.observed.begin(), r.state.observed.end());
    }
  }
  std::ranges::stable_sort(request.revisions, [](const TreeMergeRevision& a, const TreeMergeRevision& b) {
    return std::tie(a.precedence, a.label) < std::tie(b.precedence, b.label);
  });
  // A definition module looks its definitions' matchings up one by one: sorted, each lookup is a
  // search rather than a pass over the matchings of every definition.
  std::ranges::stable_sort(request.matchings, {}, &PartitionMatching::partition);
  return request;
}

// The partitions the walk lowered of a state's statements, as candidates of revision `revision`
// would lower them again: those lowered at the path the join merges.
void take_lowered(CandidateContext& context, RevisionId revision, const LoweredPartitions& lowered,
                  std::string_view path) {
  if (lowered.path != path) return;
  for (const auto& [key, partition] : lowered.partitions) context.trees.emplace(std::pair(revision, key), partition);
}

// The request's revisions are the join's, sorted; each is found again by its node and precedence.
const JoinRevision* join_revision(std::span<const JoinRevision> revisions, const TreeMergeRevision& r) {
  const auto it = std::ranges::find_if(
      revisions, [&](const JoinRevision& j) { return j.node == r.label && j.precedence == r.precedence; });
  return it == revisions.end() ? nullptr : &*it;
}

// The sources point into `base` and the request's inputs, which must outlive the context. The
// base's and the revisions' partitions that the walk lowered already are taken as they are.
CandidateContext candidate_context(const TreeMergeRequest& request, const FileStatements& base,
                                   const SemanticMergeComputation& base_state, std::span<const JoinRevision> revisions,
                                   const TreeDagProtocol::Fields& fields) {
  std::vector<PartitionSource> sources;
  sources.reserve(request.revisions.size() + 1);
  sources.push_back(fields.partition_adapter->prepare(base));
  for (const TreeMergeRevision& r : request.revisions) sources.push_back(fields.partition_adapter->prepare(r.input));
  CandidateContext context = CandidateContext::make(std::move(sources), request, *fields.policy);
  take_lowered(context, kernel::kBaseRevision, base_state.lowered, base.path);
  for (std::size_t i = 0; i < request.revisions.size(); ++i)
    if (const JoinRevision* r = join_revision(revisions, request.revisions[i]))
      take_lowered(context, static_cast<RevisionId>(i + 1), r->state.lowered, request.revisions[i].input.path);
  return context;
}

}  // namespace

std::expected<SemanticMergeComputation, std::string> TreeDagProtocol::join(
    DagJoinInput<SemanticMergeComputation> input) const {
  const std::string& path = input.dag.path;
  if (fields_.vanilla_mode == 0 && input.base.statements.empty())
    return std::unexpected(fmt::format("tree merge unsupported for {} {} join: a non-empty shared base is required",
                                       path, input.ancestry.final_join ? "final" : "intermediate"));

  auto padded = pad_replace_path_revisions(input, fields_);
  if (!padded) return std::unexpected(std::move(padded.error()));
  std::vector<JoinRevision> revisions;
  revisions.reserve(input.revisions.size());
  for (std::size_t i = 0; i < input.revisions.size(); ++i) {
    const JoinRevision& r = input.revisions[i];
    // A padded copy is the join's own to take from.
    if (*padded) revisions.push_back(JoinRevision{r.node, (**padded)[i], r.precedence, &(**padded)[i]});
    else revisions.push_back(JoinRevision{r.node, r.state, r.precedence, r.spare});
  }

  SemanticMergeComputation joined = input.base;
  // Its statements are the merge's; it observed nothing itself.
  joined.lowered = {};
  joined.observed.clear();
  for (const JoinRevision& r : revisions) unite_state(joined, r.state);

  TreeMergeRequest request = merge_request(input, revisions);
  // Each fact's lineage is recorded as soon as its partition is merged, and the fact released.
  std::optional<FactLineageRecorder> lineage;
  lineage.emplace(revisions, input.base, fields_.match_options);
  auto output = merge_partition(*fields_.tree_join, *fields_.policy, request, {}, &*lineage);
  // A replay matches afresh; the nodes' matchings are not held through the decisions.
  request.matchings = {};
  if (!output)
    return std::unexpected(
        fmt::format("{} join protocol failed for {}: {}", fields_.tree_join->kind_name(), path, output.error()));

  const FileStatements base_input = base_file(request);
  std::optional<CandidateContext> context;
  auto decisions = timing::time_kernel_phase(timing::KernelPhase::JoinResolve, [&] {
    context.emplace(candidate_context(request, base_input, input.base, revisions, fields_));
    expect_conflicts(*context, output->conflicts);
    return decide_conflicts(*output, request, fields_, *context);
  });
  if (!decisions) return std::unexpected(std::move(decisions.error()));
  if (!decisions->exact_selections.empty()) {
    // The replay's facts replace the first merge's.
    lineage.emplace(revisions, input.base, fields_.match_options);
    auto replayed = replay_selections(*decisions, request, fields_, path, &*lineage);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    output = std::move(replayed);
  }

  joined.statements = std::move(input.ancestry.final_join ? output->statements : output->alternate_statements);
  if (auto recorded = lineage->apply(joined); !recorded) return std::unexpected(std::move(recorded.error()));
  if (auto recorded = record_decisions(std::move(*decisions), *output, *context, joined); !recorded)
    return std::unexpected(std::move(recorded.error()));
  return joined;
}

}  // namespace kelm::merge::structured::tree_kernel
