/*
 * Runs one tree merge for a request: numbers the revisions, calls the join, and repackages its
 * output with each fact tied to the revision table. Facts travel by one of two routes, through a
 * binding wrapper to the caller's recorder or in the returned list, and on both a fact naming an
 * unnumbered revision fails the merge. The file-level helpers at the end supply the join side,
 * turning a per-file result into an output with a single fact.
 */
#include "kelm/merge/structured/tree_kernel/merge_partition.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace kelm::merge::structured::tree_kernel {
namespace {

constexpr std::string_view kUnknownRevision = "merge adapter returned facts for an unknown revision";

// Binds each fact to the revision table before it goes on; a fact that names a revision outside
// the table goes nowhere and fails the merge once the join returns.
class BindingRecorder final : public FactRecorder {
 public:
  // Keeps references only, so the table and the next recorder must outlive the join that uses this
  // one.
  BindingRecorder(const RevisionTable& table, const MergeFactRecorder& next) : table_(table), next_(next) {}

  void record(std::size_t position, TreeJoinFact fact) const override {
    for (RevisionId r : fact.revisions)
      if (!table_.contains(r)) {
        // The flag publishes no other data, so relaxed ordering is enough. It is a flag because
        // `record` has no way to return an error.
        unknown_revision_.store(true, std::memory_order_relaxed);
        return;
      }
    next_.record(position, MergeFact{std::move(fact), table_});
  }
  bool unknown_revision() const { return unknown_revision_.load(std::memory_order_relaxed); }

 private:
  const RevisionTable& table_;
  const MergeFactRecorder& next_;
  mutable std::atomic<bool> unknown_revision_{false};
};

}  // namespace

FileStatements base_file(const TreeMergeRequest& request) {
  return FileStatements{std::string(request.path.as_str()), request.base};
}

std::vector<kernel::nway_merge::KnownMatching> known_matchings(const TreeMergeRequest& request,
                                                              const PartitionKey& partition) {
  std::vector<kernel::nway_merge::KnownMatching> out;
  // The binary search relies on `request.matchings` being sorted by partition. The results are
  // borrowed pointers, valid only while the request's matchings live; a partition without
  // matchings gives an empty list.
  for (const PartitionMatching& m : std::ranges::equal_range(request.matchings, partition, {}, &PartitionMatching::partition))
    out.push_back({m.base.get(), m.revision.get(), m.matching.get()});
  return out;
}

std::expected<MergedJoinOutput, std::string> merge_partition(const TreeJoinProtocol& join,
                                                             const policy::ContentFamilyMergePolicy& policy,
                                                             const TreeMergeRequest& request,
                                                             std::span<const ExactSelection> selections,
                                                             const MergeFactRecorder* recorder) {
  if (request.revisions.empty())
    return std::unexpected(fmt::format("tree merge requires at least one revision for {}", request.path.as_str()));
  // Checked before the merge rather than after it: the answer is the same and no join runs on
  // inputs that cannot all be numbered.
  if (request.revisions.size() > std::numeric_limits<RevisionId>::max())
    return std::unexpected(std::string("too many semantic merge revisions"));
  std::vector<const FileStatements*> inputs;
  inputs.reserve(request.revisions.size());
  for (const TreeMergeRevision& r : request.revisions) inputs.push_back(&r.input);

  RevisionTable table;
  // Numbers follow request order from 1, so three revisions become 1, 2 and 3, and 0 is not in the
  // table. The size check above ensures that `i + 1` fits a RevisionId.
  for (std::size_t i = 0; i < request.revisions.size(); ++i)
    table.emplace(static_cast<RevisionId>(i + 1), std::pair(request.revisions[i].label, request.revisions[i].precedence));

  // Without a recorder the join receives null and is expected to list its facts in the output.
  std::optional<BindingRecorder> binding;
  if (recorder != nullptr) binding.emplace(table, *recorder);
  auto output = join.merge_n_way(request, inputs, policy, selections, binding ? &*binding : nullptr);
  if (!output) return std::unexpected(std::move(output.error()));

  MergedJoinOutput out{std::move(output->statements), std::move(output->alternate_statements),
                       std::move(output->conflicts), {}};
  // A join that lists its facts rather than handing them over is taken at its word all the same.
  for (std::size_t i = 0; i < output->facts.size(); ++i) {
    TreeJoinFact& fact = output->facts[i];
    if (binding) {
      // The index in the list serves as the position, and the wrapper applies the same revision
      // check as for facts handed over directly.
      binding->record(i, std::move(fact));
      continue;
    }
    for (RevisionId r : fact.revisions)
      if (!table.contains(r)) return std::unexpected(std::string(kUnknownRevision));
    out.facts.push_back(MergeFact{std::move(fact), table});
  }
  // Asked after the loop so that it covers facts from both routes. The recorder may by then hold
  // other facts of this failed merge.
  if (binding && binding->unknown_revision()) return std::unexpected(std::string(kUnknownRevision));
  return out;
}

TreeJoinFact join_fact(merge::StructuredMergeOutput&& result, PartitionKey partition) {
  TreeJoinFact fact{.partition = std::move(partition)};
  // The revision numbers are taken from the tree map's keys, so this must happen before the map is
  // moved into the fact.
  for (const auto& [revision, tree] : result.revision_trees) fact.revisions.insert(revision);
  fact.base_tree = std::move(result.base_tree);
  fact.driver = std::move(result.driver);
  fact.revision_trees = std::move(result.revision_trees);
  fact.rewrite_provenance = std::move(result.rewrite_provenance);
  return fact;
}

TreeJoinOutput file_join_output(merge::StructuredMergeOutput result, const FactRecorder* recorder) {
  TreeJoinOutput out;
  // Copied, not moved: the driver goes into the fact with its conflicts, and the output needs them
  // too. All three fields are taken before `join_fact` consumes the result.
  out.conflicts = result.driver.conflicts;
  out.statements = std::move(result.merged.statements);
  out.alternate_statements = std::move(result.rendered.statements);
  TreeJoinFact fact = join_fact(std::move(result), PartitionKey::file());
  // A file-level merge yields one fact, so its position is 0.
  if (recorder != nullptr) recorder->record(0, std::move(fact));
  else out.facts.push_back(std::move(fact));
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel
