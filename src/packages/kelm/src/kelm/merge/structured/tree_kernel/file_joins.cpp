/*
 * Merges a script file as one partition and prepares the inputs for such joins and for definition
 * modules. The event-file and Clausewitz-file joins share one helper and differ in a flag and in
 * the wording of their error, while the transform-module join calls the structured merge itself
 * and passes its transform along. The base and the known matchings come from the request, and a
 * successful result goes through file_join_output with the caller's recorder. The prepare methods
 * do no merging.
 */
#include "kelm/merge/structured/tree_kernel/file_joins.h"

#include <fmt/format.h>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

// `failure` is a format string read at run time, so the compiler does not check it against its
// argument: it may use one placeholder, which receives the text of the merge error.
std::expected<TreeJoinOutput, std::string> whole_file_join(const TreeMergeRequest& request,
                                                           std::span<const FileStatements* const> revisions,
                                                           const policy::ContentFamilyMergePolicy& policy,
                                                           std::span<const ExactSelection> selections, bool event_file,
                                                           std::string_view failure, const FactRecorder* recorder) {
  auto result = merge::merge_file_partition(base_file(request), revisions, policy.policies(), event_file, selections,
                                            known_matchings(request, PartitionKey::file()));
  if (!result) return std::unexpected(fmt::format(fmt::runtime(failure), result.error().display()));
  return file_join_output(std::move(*result), recorder);
}

}  // namespace

std::expected<TreeJoinOutput, std::string> EventFileJoin::merge_n_way(const TreeMergeRequest& request,
                                                                      std::span<const FileStatements* const> revisions,
                                                                      const policy::ContentFamilyMergePolicy& policy,
                                                                      std::span<const ExactSelection> selections,
                                                                      const FactRecorder* recorder) const {
  return whole_file_join(request, revisions, policy, selections, true, "event file join failed: {}", recorder);
}

std::expected<TreeJoinOutput, std::string> ClausewitzFileJoin::merge_n_way(
    const TreeMergeRequest& request, std::span<const FileStatements* const> revisions,
    const policy::ContentFamilyMergePolicy& policy, std::span<const ExactSelection> selections,
    const FactRecorder* recorder) const {
  return whole_file_join(request, revisions, policy, selections, false, "Clausewitz file join failed: {}", recorder);
}

std::expected<TreeJoinOutput, std::string> TransformModuleAdapter::merge_n_way(
    const TreeMergeRequest& request, std::span<const FileStatements* const> revisions,
    const policy::ContentFamilyMergePolicy& policy, std::span<const ExactSelection> selections,
    const FactRecorder* recorder) const {
  // The merge gets the same shared transform that prepare puts into the partition source, so both
  // steps work from one transform.
  auto result =
      merge::merge_structured_file(base_file(request), revisions, policy.policies(), game::eu4::cwt::cwt_query(), false,
                                   selections, transform_, known_matchings(request, PartitionKey::file()));
  if (!result) return std::unexpected(fmt::format("transform-module join failed: {}", result.error().display()));
  return file_join_output(std::move(*result), recorder);
}

// The source is given the address of the input, not a copy of it.
PartitionSource TransformModuleAdapter::prepare(const FileStatements& input) const {
  return PartitionSource{transform_, &input, std::nullopt};
}

PartitionSource WholeFileAdapter::prepare(const FileStatements& input) const {
  return PartitionSource{nullptr, &input, std::nullopt};
}

// The definition index is computed on every call, so preparing the same input twice indexes it
// twice.
PartitionSource DefinitionModuleAdapter::prepare(const FileStatements& input) const {
  return PartitionSource{nullptr, &input, index_definitions(input)};
}

}  // namespace kelm::merge::structured::tree_kernel
