/*
 * Puts the conflicts of a merged join to the conflict handler and carries the answers into the
 * merge state. decide_conflicts asks about them one by one and gathers the outcome in
 * JoinDecisions, replay_selections runs the join again with the chosen sources, and
 * record_decisions folds the decisions and the remaining conflicts into the computation. The last
 * step needs the replayed output whenever an exact selection was made, because it rejects an
 * output that still reports such a conflict. The first failure ends the step it occurs in.
 */
#include "kelm/merge/structured/tree_kernel/join_decisions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "kelm/merge/kernel/conflict/conflict_kind.h"
#include "kelm/merge/kernel/conflict/nway_merge_error.h"
#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/review/modding_words.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

namespace answer_kind = resolution::conflict_view;
using kernel::conflict::ConflictOrigin;

// State of one pass over the conflicts. It borrows the output, request and context by reference,
// so it must not outlive the call that set it up; `handler` may be null.
struct DecisionRun {
  const MergedJoinOutput& output;
  const TreeMergeRequest& request;
  CandidateContext& context;
  resolution::conflict_handler::ConflictHandler* handler;
  JoinDecisions decisions;
  // The record built while asking, reused when the conflict stays open.
  std::optional<SemanticConflict> built;
};

std::string path_text(const TreeMergeRequest& request) { return std::string(request.path.as_str()); }

// The short form of a conflict, made without building the full record. Candidates keep the order
// of the origins with the base left out, which is the same numbering that prefer uses to read the
// answer's index.
std::expected<answer_kind::ConflictMetadataView, std::string> metadata_view(const TreeMergeRequest& request,
                                                                     const BoundConflict& conflict,
                                                                     std::string id) {
  auto [parents, key] = split_conflict_path(conflict.path);
  answer_kind::ConflictMetadataView out{.file = path_text(request),
                                 .address_path = std::move(parents),
                                 .address_key = std::move(key),
                                 .conflict_id = std::move(id),
                                 .reason = review::modding_words(conflict.message),
                                 .candidates = {}};
  for (const ConflictOrigin& origin : conflict.origins) {
    const RevisionId revision = origin.input.revision;
    if (revision == kernel::kBaseRevision) continue;
    // Revisions count from 1 and the vector from 0: with two revisions, revision 2 reads element 1
    // and revision 3 is refused.
    if (revision > request.revisions.size())
      return std::unexpected(fmt::format("conflict references unknown revision {} for {}", revision, out.file));
    const TreeMergeRevision& r = request.revisions[revision - 1];
    out.candidates.emplace_back(r.label, r.precedence);
  }
  return out;
}

// Capability 0 defers without calling the handler, 1 offers the metadata first, and any other
// value goes straight to the full record.
std::expected<answer_kind::ConflictResolution, std::string> ask(DecisionRun& run, std::uint32_t capability,
                                                         const BoundConflict& conflict, const std::string& id) {
  if (capability == 0) return answer_kind::Defer{};
  if (capability == 1) {
    auto metadata = metadata_view(run.request, conflict, id);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    // An empty answer means that the metadata was not enough for the handler, so the full record
    // is built and the question put again.
    if (auto answer = run.handler->on_conflict_metadata(*metadata)) return std::move(*answer);
  }
  auto record = build_semantic_conflict(run.context, conflict);
  if (!record) return std::unexpected(std::move(record.error()));
  // Stored before the handler is called, so that leave_open can take this record over instead of
  // building it a second time.
  run.built = std::move(*record);
  return run.handler->on_conflict(semantic_conflict_view(run.request.path.as_str(), *run.built));
}

// After an answer given on metadata alone, or with no handler, no record exists yet and it is
// built here. The record is moved out, so this may run only once per conflict.
std::expected<void, std::string> leave_open(DecisionRun& run, const BoundConflict& conflict) {
  if (!run.built) {
    auto record = build_semantic_conflict(run.context, conflict);
    if (!record) return std::unexpected(std::move(record.error()));
    run.built = std::move(*record);
  }
  run.decisions.unresolved.push_back(std::move(*run.built));
  return {};
}

// The node id is what record_decisions matches conflicts against; the string id is what ends up in
// the computation's list of resolved conflicts.
void record_decided(JoinDecisions& decisions, const BoundConflict& conflict, std::string id) {
  decisions.decided_node_ids.insert(conflict.node_id);
  decisions.decided_ids.push_back(std::move(id));
}

// Turns the index of an answer into an exact source selection. The index counts only origins
// outside the base: for origins base, 1 and 3, index 1 picks revision 3 and index 2 leaves the
// conflict open.
std::expected<void, std::string> prefer(DecisionRun& run, const BoundConflict& conflict, std::string id,
                                        answer_kind::PreferCandidate answer) {
  std::vector<const ConflictOrigin*> candidates;
  for (const ConflictOrigin& origin : conflict.origins)
    if (origin.input.revision != kernel::kBaseRevision) candidates.push_back(&origin);
  if (answer.index >= candidates.size()) {
    // A record explains a choice; with no candidate at all the handler's reasons still stand,
    // with an index out of range they explain a choice that was not made.
    if (candidates.empty() && answer.decision) run.decisions.handler_records.push_back(std::move(*answer.decision));
    return leave_open(run, conflict);
  }
  ExactSelection selection{conflict, *candidates[answer.index]};
  if (std::ranges::find(selection.conflict.origins, selection.selected) == selection.conflict.origins.end())
    return std::unexpected(fmt::format(
        "invalid exact tree conflict selection: {}",
        kernel::conflict::ConflictResolutionError{selection.selected, conflict.node_id}.display()));
  // Keyed by node, so a later choice for the same node replaces the earlier one and the replay
  // receives one selection per node.
  run.decisions.exact_selections.insert_or_assign(conflict.node_id, std::move(selection));
  record_decided(run.decisions, conflict, std::move(id));
  if (answer.decision) run.decisions.handler_records.push_back(std::move(*answer.decision));
  return {};
}

std::expected<void, std::string> apply_answer(DecisionRun& run, const BoundConflict& conflict, std::string id,
                                       answer_kind::ConflictResolution answer) {
  using Kind = FileSelection::Kind;
  JoinDecisions& d = run.decisions;
  // The labels are positions in the ConflictResolution variant, so a change in the order of its
  // alternatives must be matched here. An alternative without a label ends the merge as an abort.
  switch (answer.index()) {
    case 0: return prefer(run, conflict, std::move(id), std::get<answer_kind::PreferCandidate>(std::move(answer)));
    case 1:  // read when the output is written: an answer given during the run has no frozen bytes
      // The file answers mark the conflict decided but add no exact selection. The replay can
      // therefore report it again, and record_decisions drops it by its node id.
      record_decided(d, conflict, std::move(id));
      d.file_selections.push_back({Kind::OtherFile, std::get<answer_kind::UseLiveFile>(answer).path});
      return {};
    case 2:  // the bytes frozen when the analysis began
      record_decided(d, conflict, std::move(id));
      d.file_selections.push_back({Kind::UseFile, std::get<answer_kind::UseFile>(answer).path});
      return {};
    case 3:
      record_decided(d, conflict, std::move(id));
      d.file_selections.push_back({Kind::KeepExisting, {}});
      return {};
    case 4:
      // The handler's reasons are kept even though the conflict itself stays open.
      if (auto& record = std::get<answer_kind::Defer>(answer).decision) d.handler_records.push_back(std::move(*record));
      return leave_open(run, conflict);
    case 6:  // only a whole-definition question is answered so; here it leaves the conflict open
      return leave_open(run, conflict);
    default:
      return std::unexpected(fmt::format("conflict handler aborted tree merge for {} at {}", path_text(run.request),
                                         fmt::join(conflict.path, "/")));
  }
}

std::expected<void, std::string> decide_all(DecisionRun& run) {
  // Without a handler nothing can be decided: every conflict stays open.
  const std::uint32_t capability = run.handler ? run.handler->capability() : 0;
  const std::size_t total = run.output.conflicts.size();
  // The handler sees position 0 before the first question and then counts from 1: for two
  // conflicts it is told 0, 1 and 2 of 2.
  if (run.handler) run.handler->set_position(0, total);
  for (std::size_t i = 0; i < total; ++i) {
    const BoundConflict& conflict = run.output.conflicts[i];
    if (run.handler) run.handler->set_position(i + 1, total);
    std::string id = semantic_conflict_id(run.request.path.as_str(), conflict.node_id);
    // leave_open moves the record out but leaves the optional engaged. Without this reset the next
    // conflict could be filed under a spent record or one that belongs to another conflict.
    run.built.reset();
    auto answer = ask(run, capability, conflict, id);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (auto applied = apply_answer(run, conflict, std::move(id), std::move(*answer)); !applied) return applied;
  }
  return {};
}

}  // namespace

std::expected<JoinDecisions, std::string> decide_conflicts(const MergedJoinOutput& output,
                                                           const TreeMergeRequest& request,
                                                           const TreeDagProtocol::Fields& fields,
                                                           CandidateContext& context) {
  DecisionRun run{output, request, context, fields.conflict_handler, {}, std::nullopt};
  // On failure the decisions gathered so far are discarded with the run.
  if (auto decided = decide_all(run); !decided) return std::unexpected(std::move(decided.error()));
  return std::move(run.decisions);
}

// Merges the partition afresh from the request, with the selections as extra input, and does not
// patch the earlier output. `path` serves only the error text.
std::expected<MergedJoinOutput, std::string> replay_selections(const JoinDecisions& decisions,
                                                               const TreeMergeRequest& request,
                                                               const TreeDagProtocol::Fields& fields,
                                                               std::string_view path,
                                                               const MergeFactRecorder* recorder) {
  std::vector<ExactSelection> selections;
  selections.reserve(decisions.exact_selections.size());
  for (const auto& [node_id, selection] : decisions.exact_selections) selections.push_back(selection);
  auto replayed = merge_partition(*fields.tree_join, *fields.policy, request, selections, recorder);
  if (!replayed)
    return std::unexpected(fmt::format("{} join protocol failed while replaying exact conflict selections for {}: {}",
                                       fields.tree_join->kind_name(), path, replayed.error()));
  return replayed;
}

// `output` supplies the conflicts that remain. A conflict here that has an exact selection means
// the choice did not take effect, which is an error.
std::expected<void, std::string> record_decisions(JoinDecisions decisions, const MergedJoinOutput& output,
                                                  CandidateContext& context, SemanticMergeComputation& joined) {
  std::set<ConflictNodeId> reported;
  for (const BoundConflict& conflict : output.conflicts) {
    if (decisions.exact_selections.contains(conflict.node_id))
      return std::unexpected(fmt::format("exact source selection did not resolve {} at {}",
                                         kernel::conflict::conflict_kind_name(conflict.kind),
                                         fmt::join(conflict.path, "/")));
    reported.insert(conflict.node_id);
  }

  // Built before `joined` changes, so that a failure leaves it as it was.
  std::vector<SemanticConflict> open;
  // Marks records already handed out. Two conflicts with the same node id thus take two different
  // records, and a record that was moved from is not looked at again.
  std::vector<bool> taken(decisions.unresolved.size(), false);
  for (const BoundConflict& conflict : output.conflicts) {
    if (decisions.decided_node_ids.contains(conflict.node_id)) continue;
    std::size_t i = 0;
    while (i < taken.size() && (taken[i] || decisions.unresolved[i].conflict.node_id != conflict.node_id)) ++i;
    if (i < taken.size()) {
      taken[i] = true;
      open.push_back(std::move(decisions.unresolved[i]));
      continue;
    }
    // No record was kept for this conflict, for instance because it first appeared in the replay,
    // so one is built now.
    auto record = build_semantic_conflict(context, conflict);
    if (!record) return std::unexpected(std::move(record.error()));
    open.push_back(std::move(*record));
  }

  // Older records of decided or reported nodes go first, so that the new ones replace them without
  // duplicates. If A was decided, B is still reported and C is neither, only C stays here, and B
  // returns from `open`.
  std::erase_if(joined.conflicts, [&](const SemanticConflict& r) {
    return decisions.decided_node_ids.contains(r.conflict.node_id) || reported.contains(r.conflict.node_id);
  });
  std::ranges::move(open, std::back_inserter(joined.conflicts));
  std::ranges::move(decisions.handler_records, std::back_inserter(joined.handler_resolutions));
  // Ids and selections are added only when not yet present, keeping first-seen order; the handler
  // records above are appended without that check.
  for (std::string& id : decisions.decided_ids)
    if (std::ranges::find(joined.resolved_conflict_ids, id) == joined.resolved_conflict_ids.end())
      joined.resolved_conflict_ids.push_back(std::move(id));
  for (auto& [node_id, selection] : decisions.exact_selections)
    if (std::ranges::find(joined.exact_selections, selection) == joined.exact_selections.end())
      joined.exact_selections.push_back(std::move(selection));
  // Equality ignores repeated separators, so a choice of "a//b" is dropped when "a/b" is already
  // listed with the same kind.
  for (FileSelection& selection : decisions.file_selections)
    if (std::ranges::find(joined.file_selections, selection) == joined.file_selections.end())
      joined.file_selections.push_back(std::move(selection));
  return {};
}

}  // namespace kelm::merge::structured::tree_kernel
