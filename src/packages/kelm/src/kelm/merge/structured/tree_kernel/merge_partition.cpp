#include "kelm/merge/structured/tree_kernel/merge_partition.h"

#include <fmt/format.h>

#include <limits>
#include <vector>

namespace kelm::merge::structured::tree_kernel {

FileStatements base_file(const TreeMergeRequest& request) {
  return FileStatements{std::string(request.path.as_str()), request.base};
}

std::expected<MergedJoinOutput, std::string> merge_partition(const TreeJoinProtocol& join,
                                                             const policy::ContentFamilyMergePolicy& policy,
                                                             const TreeMergeRequest& request,
                                                             std::span<const ExactSelection> selections) {
  if (request.revisions.empty())
    return std::unexpected(fmt::format("tree merge requires at least one revision for {}", request.path.as_str()));
  // Checked before the merge rather than after it: the answer is the same and no join runs on
  // inputs that cannot all be numbered.
  if (request.revisions.size() > std::numeric_limits<RevisionId>::max())
    return std::unexpected(std::string("too many semantic merge revisions"));
  std::vector<const FileStatements*> inputs;
  inputs.reserve(request.revisions.size());
  for (const TreeMergeRevision& r : request.revisions) inputs.push_back(&r.input);

  auto output = join.merge_n_way(request, inputs, policy, selections);
  if (!output) return std::unexpected(std::move(output.error()));

  RevisionTable table;
  for (std::size_t i = 0; i < request.revisions.size(); ++i)
    table.emplace(static_cast<RevisionId>(i + 1), std::pair(request.revisions[i].label, request.revisions[i].precedence));

  MergedJoinOutput out{std::move(output->statements), std::move(output->alternate_statements),
                       std::move(output->conflicts), {}};
  out.facts.reserve(output->facts.size());
  for (TreeJoinFact& fact : output->facts) {
    for (RevisionId r : fact.revisions)
      if (!table.contains(r)) return std::unexpected(std::string("merge adapter returned facts for an unknown revision"));
    out.facts.push_back(MergeFact{std::move(fact), table});
  }
  return out;
}

TreeJoinFact join_fact(merge::StructuredMergeOutput&& result, PartitionKey partition) {
  TreeJoinFact fact{.partition = std::move(partition)};
  for (const auto& [revision, tree] : result.revision_trees) fact.revisions.insert(revision);
  fact.base_tree = std::move(result.base_tree);
  fact.driver = std::move(result.driver);
  fact.revision_trees = std::move(result.revision_trees);
  fact.rewrite_provenance = std::move(result.rewrite_provenance);
  return fact;
}

TreeJoinOutput file_join_output(merge::StructuredMergeOutput result) {
  TreeJoinOutput out;
  out.conflicts = result.driver.conflicts;
  out.statements = std::move(result.merged.statements);
  out.alternate_statements = std::move(result.rendered.statements);
  out.facts.push_back(join_fact(std::move(result), PartitionKey::file()));
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel
