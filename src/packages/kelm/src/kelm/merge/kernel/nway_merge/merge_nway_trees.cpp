/*
 * Runs one merge from input trees to output: it checks the revision list, matches the trees,
 * groups nodes into classes, computes deltas, resolves each class under the policy, builds the
 * merged tree and binds the conflicts that remain. Conflicts from the resolution, the matchings,
 * the root placement and the tree building gather in one list inside the resolution, which is
 * filtered and bound only once the merged tree exists. The steps depend on their order, since
 * later ones read, move from or clear what earlier ones made. An error at any checked step ends
 * the merge without output.
 */
#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"
#include "kelm/merge/kernel/nway/resolve_nway.h"
#include "kelm/merge/kernel/nway_merge/conflict_filters.h"
#include "kelm/merge/kernel/nway_merge/exact_decisions.h"
#include "kelm/merge/kernel/nway_merge/matching_conflicts.h"
#include "kelm/merge/kernel/nway_merge/materialize.h"
#include "kelm/merge/kernel/nway_merge/revision_matchings.h"
#include "kelm/util/assert.h"
#include "kelm/util/saturating.h"

namespace kelm::merge::kernel::nway_merge {

namespace {

using conflict::Conflict;
using conflict::ConflictKind;
using conflict::NWayMergeError;
using Clock = std::chrono::steady_clock;

// A negative difference becomes 0, as the cast to unsigned would turn it into a huge number.
std::uint64_t elapsed_ns(Clock::time_point since) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Returns the first fault in list order. The id maps filled later rely on this check: emplace
// keeps the first entry for a key, so a repeated revision, or one using the base's id, would
// silently lose its input and delta.
std::optional<NWayMergeError> validate(const nway_policy::RevisionList& revisions) {
  if (revisions.empty()) return NWayMergeError::no_revisions();
  std::set<RevisionId> seen;
  for (const auto& [t, r] : revisions) {
    if (r == kBaseRevision) return NWayMergeError::base_revision_given();
    if (!seen.insert(r).second) return NWayMergeError::duplicate_revision(r);
  }
  return std::nullopt;
}

class_mapping::RevisionClassMapping map_classes(const tree::NormalizedTree& base,
                                                const nway_policy::RevisionList& revisions,
                                                const Matchings& matchings) {
  // The base goes first, then the revisions in the caller's order.
  std::vector<std::pair<RevisionId, const tree::NormalizedTree*>> trees{{kBaseRevision, &base}};
  for (const auto& [t, r] : revisions) trees.emplace_back(r, t);
  std::vector<class_mapping::ClassMatching> ordered;
  ordered.reserve(matchings.size());
  // Borrows pointers into the map, so the matchings must stay in place until the mapping is built.
  // They are passed in the map's key order.
  for (const auto& [key, m] : matchings) ordered.push_back({key.first, key.second, &m});
  return class_mapping::build_class_mapping(trees, ordered);
}

// The change summaries live only as long as the resolution needs them.
nway::NWayResolution resolve(const class_mapping::RevisionClassMapping& mapping, const tree::NormalizedTree& base,
                             const nway_policy::RevisionList& revisions,
                             const std::map<RevisionId, delta::RevisionDelta>& deltas,
                             const nway_policy::MergePolicy& policy, const nway::ResolutionOverrides& overrides) {
  const auto summaries = class_mapping::summarize_class_changes(mapping, base, revisions, deltas);
  return nway::resolve_nway({mapping, summaries}, base, revisions, policy, overrides);
}

// Ties a revision id to the digest of its root, so conflicts are bound to the tree that was merged
// and not just to a revision number.
MergeInputId input_of(RevisionId revision, const tree::NormalizedTree& t) {
  KELM_ASSERT(t.contains(t.root()), "a normalized tree always contains its root");
  return MergeInputId{revision, t.digest(t.root())};
}

// Moves the root back to the top when the resolution gave it a parent.
std::optional<NWayMergeError> place_root(nway::NWayResolution& resolution, ClassId root,
                                         const class_mapping::RevisionClassMapping& mapping,
                                         const nway::RevisionTrees& trees) {
  const auto it = resolution.selections.find(root);
  KELM_ASSERT(it != resolution.selections.end(), "the base root has a selection record");
  ClassSelection& s = it->second;
  // A root without a source is an error rather than a conflict, because materialize_class needs a
  // live class to start from.
  if (!s.source) return NWayMergeError::dead_base_root();
  // The exchange clears the parent and hands back the old one, which the conflict then names. A
  // root that had no parent raises nothing.
  if (const auto parent = std::exchange(s.parent, std::nullopt))
    resolution.conflicts.push_back(class_conflict(trees, mapping, ConflictKind::MoveMove, parent, root,
                                                  "the merged root was assigned a parent; root placement was restored"));
  return std::nullopt;
}

// Needs the finished walk, since it reads the placed flags. If live class 12 names 8 as its parent
// but the children of 8 lack 12, and no copied subtree placed it, 12 is reported. Classes that are
// covered, or lie below a covered one, are skipped.
void raise_unreachable(const MaterializeState& state, const std::set<ClassId>& covered,
                       std::vector<Conflict>& conflicts) {
  for (const auto& [c, s] : state.selections) {
    if (!s.source || state.is_materialized(c) || has_selected_ancestor_in(c, state.selections, covered)) continue;
    conflicts.push_back(class_conflict(state.trees, state.mapping, ConflictKind::Policy, s.parent, c,
                                       fmt::format("live class {} is unreachable from the merged root", c)));
  }
}

// Positions in merged_records serve as node ids, which holds because entries were pushed in the
// pre-order the tree numbers its nodes by. The records are moved out, so this can run only once
// per state.
std::expected<tree::NormalizedTree, NWayMergeError> build_merged_tree(tree::NodeSpec root,
                                                                      MaterializeState& state) {
  auto merged = tree::NormalizedTree::from_root(std::move(root));
  if (!merged) return std::unexpected(NWayMergeError::from_tree(std::move(merged).error()));
  for (std::size_t n = 0; n < state.merged_records.size(); ++n) {
    std::optional<nway_policy::OverrideNode>& record = state.merged_records[n];
    if (!record) continue;
    auto set = merged->set_merged_record(static_cast<tree::NodeId>(n), std::move(record->key_path),
                                         std::move(record->contributions), std::move(record->value));
    if (!set) return std::unexpected(NWayMergeError::from_tree(std::move(set).error()));
  }
  return std::move(*merged);
}

std::vector<conflict::BoundConflict> bind_open_conflicts(std::vector<Conflict> conflicts,
                                                         const std::map<RevisionId, MergeInputId>& inputs,
                                                         const DecidedConflicts& decided) {
  // Holds the base as well as the revisions, in ascending id order.
  std::vector<MergeInputId> registered;
  for (const auto& [r, input] : inputs) registered.push_back(input);
  std::vector<conflict::BoundConflict> out;
  out.reserve(conflicts.size());
  for (Conflict& c : conflicts) {
    conflict::BoundConflict bound = conflict::bind_conflict_to_inputs(std::move(c), registered);
    // The id exists only after binding, so decided conflicts can be left out here and no earlier.
    if (!decided.decided.contains(bound.node_id)) out.push_back(std::move(bound));
  }
  // Sorting brings equal ids together for unique, and the stable sort keeps the one raised first:
  // ids 7, 3, 7, 5 become 3, 5, 7 with the earlier 7.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.node_id < b.node_id; });
  const auto tail = std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.node_id == b.node_id; });
  out.erase(tail, out.end());
  return out;
}

}  // namespace

std::expected<NWayMergeOutput, NWayMergeError> merge_nway_trees(
    const tree::NormalizedTree& base, const nway_policy::RevisionList& revisions,
    const nway_policy::MergePolicy& policy, std::span<const conflict::ExactConflictDecision> resolutions,
    std::span<const KnownMatching> known) {
  if (auto error = validate(revisions)) return std::unexpected(std::move(*error));
  NWayMergeOutput out;

  auto start = Clock::now();
  Matchings matchings = match_revisions(base, revisions, known);
  out.matching_ns = elapsed_ns(start);

  start = Clock::now();
  // The time for the mapping is kept aside and added to the merge time at the end, so that the
  // deltas in between are counted apart.
  const class_mapping::RevisionClassMapping mapping = map_classes(base, revisions, matchings);
  std::uint64_t merge_ns = elapsed_ns(start);

  start = Clock::now();
  out.inputs.emplace(kBaseRevision, input_of(kBaseRevision, base));
  for (const auto& [t, r] : revisions) {
    out.inputs.emplace(r, input_of(r, *t));
    // The lookup by at() holds because match_revisions files a base matching for each revision.
    // Matchings between two revisions may be absent when they add nothing to their seed, so they
    // must not be read this way.
    out.deltas.emplace(r, delta::compute_revision_delta(base, r, *t, matchings.at({kBaseRevision, r})));
  }
  out.delta_ns = elapsed_ns(start);

  start = Clock::now();
  const nway::RevisionTrees trees(base, revisions);
  DecidedConflicts decided;
  // Without decisions the default stays: no overrides for the resolution and no conflict ids to
  // leave out at binding.
  if (!resolutions.empty()) {
    auto applied = apply_exact_decisions(resolutions, out.inputs, mapping, trees);
    if (!applied) return std::unexpected(std::move(applied).error());
    decided = std::move(*applied);
  }

  nway::NWayResolution resolution = resolve(mapping, base, revisions, out.deltas, policy, decided.overrides);
  // Has to run before the matchings are cleared, as it reads their ambiguities and bound hits.
  raise_ambiguity_conflicts(matchings, mapping, trees, resolution.conflicts);
  // The merged tree is built next, the largest step for memory: the matchings are done with.
  matchings.clear();
  raise_refused_join_conflicts(mapping, trees, resolution.conflicts);
  const ClassId root = mapping.class_of({kBaseRevision, base.root()});
  // Done before the walk, which asserts that the root is live. Clearing its parent also lets walks
  // up the selected parents end at the root.
  if (auto error = place_root(resolution, root, mapping, trees)) return std::unexpected(std::move(*error));

  // Refers to the resolution's selections and conflicts, so conflicts raised during the walk land
  // in the same list. The resolution's conflicts may be moved away only after the walk.
  MaterializeState state(trees, mapping, resolution.selections, resolution.conflicts);
  tree::NodeSpec merged_root = materialize_class(state, root);
  raise_unreachable(state, resolution.covered, resolution.conflicts);
  auto merged = build_merged_tree(std::move(merged_root), state);
  if (!merged) return std::unexpected(std::move(merged).error());
  out.merged = std::move(*merged);
  out.provenance.reserve(state.provenance.size());
  // The position is the merged node's id, as for the merged records. Each source set is moved out
  // of the state.
  for (std::size_t n = 0; n < state.provenance.size(); ++n)
    out.provenance.emplace_back(static_cast<std::uint32_t>(n), std::move(state.provenance[n]));

  drop_covered_evidence(resolution.evidence, resolution.selections, resolution.covered);
  filter_conflicts(resolution.conflicts, resolution.selections, resolution.covered, mapping, base);
  // Compares with the finished tree, so out.merged must be set by now. Binding follows last
  // because it consumes the conflict list.
  drop_ambiguities_of_a_sole_change(resolution.conflicts, base, revisions, out.merged);
  out.conflicts = bind_open_conflicts(std::move(resolution.conflicts), out.inputs, decided);
  out.evidence = std::move(resolution.evidence);

  // The sum includes the policy's share, which is taken off below: 900 with a policy share of 200
  // gives 700, and a share larger than the sum gives 0 instead of wrapping.
  merge_ns = util::saturating_add(merge_ns, elapsed_ns(start));
  out.policy_ns = resolution.policy_ns;
  out.merge_ns = merge_ns > out.policy_ns ? merge_ns - out.policy_ns : 0;
  return out;
}

}  // namespace kelm::merge::kernel::nway_merge
