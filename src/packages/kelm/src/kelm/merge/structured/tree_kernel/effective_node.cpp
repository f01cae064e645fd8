// What one DAG node's mod changed against its baseline: both sides are cut into the same
// partitions, each changed partition is lowered, matched and diffed, and its new lineage derived.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <vector>

#include <fmt/format.h>

#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/structured/tree_kernel/contributor_delta.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"
#include "kelm/merge/structured/trivia/statement_equality.h"
#include "kelm/util/parallel_until_first_failure.h"
#include "kelm/logging/timing/kernel_phase.h"

namespace kelm::merge::structured::tree_kernel {

using game::eu4::script::ParsedScriptFile;
using game::eu4::script::parser::AstStatement;
using kernel::tree::NormalizedTree;
using timing::KernelPhase;
using timing::time_kernel_phase;

namespace {

// What observing one partition gave: nothing for an unchanged partition.
struct PartitionResult {
  // Set together with the lineage, or not at all.
  std::optional<PartitionObservation> observation;
  std::optional<PartitionLineage> lineage;
  // The node's side of the partition, lowered, and its match with the baseline's side.
  SharedPartition lowered;
  // Also empty for a changed partition that was matched with other than the default options.
  std::optional<PartitionMatching> matching;
};

// Looks at top-level statements only; a nested assignment with the same key does not count.
bool has_definition(const std::vector<AstStatement>& statements, std::string_view key) {
  return std::ranges::any_of(statements, [&](const AstStatement& s) { return s.is_assignment() && s.key() == key; });
}

// A definition the parser had to leave out would read as deleted; the baseline's copy stands in
// for it, where the definition stood when the file has a place on disk.
void restore_isolated_definitions(const ParsedScriptFile& file, const std::vector<AstStatement>& baseline,
                                  std::vector<AstStatement>& statements) {
  for (const auto& issue : file.parse_issues) {
    if (!issue.isolation) continue;
    const std::string& key = issue.isolation->definition;
    // A copy that did parse takes precedence over the baseline's. The test also stops a second
    // issue about the same definition from inserting it twice, since the first round's copies are
    // already in the list.
    if (has_definition(statements, key)) continue;
    // Collects all baseline statements with this key in their order, because a key may be defined
    // more than once. If the baseline has none, the insertion below adds nothing.
    std::vector<AstStatement> run;
    for (const AstStatement& s : baseline)
      if (s.is_assignment() && s.key() == key) run.push_back(s);
    // The position is looked up anew for each issue, since an insertion invalidates iterators into
    // the vector.
    auto at = statements.end();
    if (file.path)
      at = std::ranges::find_if(statements, [&](const AstStatement& s) { return s.span().start.line >= issue.line; });
    statements.insert(at, std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  }
}

bool has_isolation(const ParsedScriptFile& file) {
  return std::ranges::any_of(file.parse_issues, [](const auto& issue) { return issue.isolation.has_value(); });
}

bool same_statements(std::span<const AstStatement* const> a, std::span<const AstStatement* const> b) {
  // Compares the statements behind the pointers. Number and order count too, so swapping two
  // definitions of one key is a change.
  return std::ranges::equal(a, b, [](const AstStatement* x, const AstStatement* y) {
    return trivia::statements_equal(*x, *y);
  });
}

bool partition_unchanged(const PartitionSource& baseline, const PartitionSource& node, const PartitionKey& key) {
  if (key.is_file()) return trivia::statement_lists_equal(baseline.file->statements, node.file->statements);
  // Without an index on both sides nothing can be compared, so the partition is treated as changed
  // and goes through the full diff.
  if (!baseline.definitions || !node.definitions) return false;
  // Static, so that the lambda can return a reference to it for a missing key. A key missing on
  // both sides compares equal, a key missing on one side does not.
  static const std::vector<const AstStatement*> kNone;
  const auto find = [&](const DefinitionIndex& index) -> const std::vector<const AstStatement*>& {
    const auto it = index.definitions.find(key.name);
    return it == index.definitions.end() ? kNone : it->second;
  };
  return same_statements(find(*baseline.definitions), find(*node.definitions));
}

// Shared by the parallel observations, which only read it. Apart from the contributor and the flag
// it holds references, so it must not outlive the locals and the input of effective_node.
struct ObservationContext {
  const PartitionSource& baseline;
  const PartitionSource& node;
  const SemanticMergeComputation& state;
  const policy::ContentFamilyMergePolicy& policy;
  const kernel::matching::MatchOptions& match_options;
  DeltaContributor contributor;
  bool replaces_path = false;
};

std::expected<SharedPartition, std::string> normalize_side(const PartitionSource& source, const PartitionKey& key,
                                                           const policy::ContentFamilyMergePolicy& policy,
                                                           std::string_view failure) {
  auto lowered = lower_partition(source, key, policy);
  // The caller picks the format text at run time, so fmt cannot check it while compiling; it needs
  // one placeholder for the error.
  if (!lowered) return std::unexpected(fmt::format(fmt::runtime(failure), lowered.error().display()));
  return std::move(*lowered);
}

// The partition's tree, kept alive with the rest of what lowering it gave.
SharedTree tree_of(const SharedPartition& lowered) { return SharedTree(lowered, &lowered->tree); }

std::expected<PartitionResult, std::string> observe_partition(const ObservationContext& c, const PartitionKey& key) {
  const auto held = c.state.lineage.find(key);
  const PartitionLineage* parent = held == c.state.lineage.end() ? nullptr : &held->second;
  // Skipping requires an existing lineage, since an unchanged partition without one would end up
  // with none. A replaced path is observed even when equal, because its nodes are credited anew.
  if (!c.replaces_path && parent != nullptr && partition_unchanged(c.baseline, c.node, key)) return PartitionResult{};

  auto trees = time_kernel_phase(KernelPhase::ObserveNormalize,
                                 [&]() -> std::expected<std::pair<SharedTree, SharedPartition>, std::string> {
                                   // The parent's tree is reused where there is one: this saves
                                   // lowering the baseline again, and validate_contributor_delta
                                   // insists that the base be the tree the parent lineage belongs
                                   // to.
                                   SharedTree base_tree = parent ? parent->tree : nullptr;
                                   if (!base_tree) {
                                     auto base = normalize_side(c.baseline, key, c.policy,
                                                                "failed to normalize source-delta base: {}");
                                     if (!base) return std::unexpected(std::move(base.error()));
                                     // The tree shares ownership with the lowered partition, so it
                                     // survives the end of this block.
                                     base_tree = tree_of(*base);
                                   }
                                   auto revision = normalize_side(c.node, key, c.policy,
                                                                  "failed to normalize source-delta revision: {}");
                                   if (!revision) return std::unexpected(std::move(revision.error()));
                                   return std::pair(std::move(base_tree), std::move(*revision));
                                 });
  if (!trees) return std::unexpected(std::move(trees.error()));
  auto& [base_tree, lowered] = *trees;
  // Shares ownership with `lowered`, so it stays valid when `lowered` is moved into the result.
  SharedTree revision_tree = tree_of(lowered);

  const auto matching = time_kernel_phase(KernelPhase::ObserveMatch, [&] {
    return std::make_shared<const kernel::matching::Matching>(
        kernel::matching::match_trees(c.match_options, *base_tree, *revision_tree));
  });
  auto delta = time_kernel_phase(KernelPhase::ObserveDelta, [&] {
    return kernel::delta::compute_revision_delta(*base_tree, 1, *revision_tree, *matching);
  });
  // A baseline partition with content but no lineage is refused here, unless the node replaces the
  // path.
  auto lineage = time_kernel_phase(KernelPhase::ObserveLineage, [&] {
    return validate_contributor_delta(c.contributor, parent, base_tree, revision_tree, delta, c.replaces_path);
  });
  if (!lineage) return std::unexpected(std::move(lineage.error()));
  // A join merges with the default options; a matching made with others is no use to it.
  std::optional<PartitionMatching> kept;
  // Has to copy the tree pointers before the return statement moves them into the observation.
  if (c.match_options == kernel::matching::kDefaultMatchOptions)
    kept = PartitionMatching{key, base_tree, revision_tree, matching};
  return PartitionResult{PartitionObservation{std::move(base_tree), std::move(revision_tree), std::move(delta), key},
                         std::move(*lineage), std::move(lowered), std::move(kept)};
}

// Every partition, in parallel. A failure stops the partitions after it in key order, so the
// failure reported is the first in key order, whatever the number of threads.
std::vector<std::expected<PartitionResult, std::string>> observe_partitions(const ObservationContext& c,
                                                                            const std::vector<PartitionKey>& keys) {
  // An unwritten slot already holds an empty, successful result, so success alone does not prove
  // that a partition was observed.
  std::vector<std::expected<PartitionResult, std::string>> results(keys.size());
  // Each call writes only the slot of its own index, so the results need no lock.
  const auto failed = util::parallel_until_first_failure(keys.size(), [&](std::size_t i) {
    results[i] = observe_partition(c, keys[i]);
    return results[i].has_value();
  });
  // Cuts off slots that may not have run and would look like successes. A failure at index 2 of 5
  // leaves three results, the last of them the error.
  if (failed) results.resize(*failed + 1);
  return results;
}

// Assembles the node's state from the baseline's carried-over records and the freshly observed
// partitions. The lowered trees and matchings come from this node alone; the baseline's are not
// carried over.
SemanticMergeComputation effective_state(const SemanticMergeComputation& baseline,
                                         std::vector<AstStatement> statements, ContributorDelta delta,
                                         std::vector<std::pair<PartitionKey, PartitionLineage>> lineages,
                                         LoweredPartitions lowered, std::vector<PartitionMatching> observed) {
  SemanticMergeComputation out;
  out.statements = std::move(statements);
  out.contributor_deltas = baseline.contributor_deltas;
  // A delta the baseline already lists is not added a second time.
  if (std::ranges::find(out.contributor_deltas, delta) == out.contributor_deltas.end())
    out.contributor_deltas.push_back(std::move(delta));
  out.merge_evidence = baseline.merge_evidence;
  out.handler_resolutions = baseline.handler_resolutions;
  out.resolved_conflict_ids = baseline.resolved_conflict_ids;
  out.exact_selections = baseline.exact_selections;
  out.file_selections = baseline.file_selections;
  // Only the partitions the node left alone keep the baseline's lineage; `lineages` is in key order.
  const auto replaced = [&](const PartitionKey& key) {
    // The binary search relies on `lineages` having been filled from the sorted keys in
    // effective_node.
    return std::ranges::binary_search(lineages, key, {}, [](const auto& entry) -> const PartitionKey& { return entry.first; });
  };
  // The entries come in key order, so the end is the right hint for each insertion.
  for (const auto& [key, lineage] : baseline.lineage)
    if (!replaced(key)) out.lineage.emplace_hint(out.lineage.end(), key, lineage);
  // Runs after the copy above, which still searches `lineages` by key; here its values are moved
  // out.
  for (auto& [key, lineage] : lineages) out.lineage.insert_or_assign(key, std::move(lineage));
  out.lowered = std::move(lowered);
  out.observed = std::move(observed);
  return out;
}

}  // namespace

void TreeDagProtocol::node_failed(const planning::dag_pipeline::EffectiveNodeInput<State>& input) const {
  // Keeps the first failing baseline that has conflicts. A failure without conflicts leaves the
  // slot free for a later one, and once filled it is not overwritten here.
  if (!captured_ && !input.baseline.conflicts.empty()) captured_ = input.baseline;
}

std::expected<SemanticMergeComputation, std::string> TreeDagProtocol::effective_node(
    planning::dag_pipeline::EffectiveNodeInput<State> input) const {
  const ParsedScriptFile& file = input.contributor;
  // Works on a copy of the statements, since restoring definitions edits the list and it later
  // moves into the new state.
  FileStatements node_file{file.ast.path, file.ast.statements};
  // Must happen before the partitions are prepared, or a definition the parser left out would be
  // observed as a deletion. A replacing node does not build on the baseline, so nothing is filled
  // in from there.
  if (!input.replaces_path && has_isolation(file))
    restore_isolated_definitions(file, input.baseline.statements, node_file.statements);
  // The baseline's statements are given the node's path, so that both sides are prepared under the
  // same one.
  const FileStatements baseline_file{node_file.path, input.baseline.statements};

  const PartitionSource baseline_source = fields_.partition_adapter->prepare(baseline_file);
  const PartitionSource node_source = fields_.partition_adapter->prepare(node_file);
  std::vector<PartitionKey> keys = partition_keys(baseline_source, node_source);
  // Several later steps depend on this order: which failure is reported first, the search for
  // repeated keys, the insertion hints and the binary search in effective_state.
  std::ranges::sort(keys);

  const ObservationContext context{baseline_source, node_source,          input.baseline,
                                   *fields_.policy, fields_.match_options, {input.node, input.precedence},
                                   input.replaces_path};
  auto results = observe_partitions(context, keys);
  // A shortened result list ends in an error, so getting past this loop means there is one usable
  // result per key and the indexing below stays in range.
  for (auto& result : results)
    if (!result) return std::unexpected(std::move(result.error()));
  // Equal keys are neighbours after the sort. A repeated key would give one partition two
  // lineages, and the later would overwrite the earlier.
  if (std::ranges::adjacent_find(keys) != keys.end())
    return std::unexpected("source observation repeated a semantic partition");

  ContributorDelta delta{input.node, input.precedence, {}};
  std::vector<std::pair<PartitionKey, PartitionLineage>> lineages;
  LoweredPartitions lowered{node_file.path, {}};
  std::vector<PartitionMatching> observed;
  // An unchanged partition has an empty result and adds to none of the four lists, which is how
  // effective_state knows to keep the baseline's lineage for it.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    PartitionResult& r = *results[i];
    if (r.matching) observed.push_back(std::move(*r.matching));
    if (r.observation) delta.observations.push_back(std::move(*r.observation));
    if (r.lineage) lineages.emplace_back(keys[i], std::move(*r.lineage));
    if (r.lowered) lowered.partitions.emplace_hint(lowered.partitions.end(), keys[i], std::move(r.lowered));
  }
  // The definition indexes hold pointers to statements, so the node's statements may be moved away
  // only now that observation is finished.
  return effective_state(input.baseline, std::move(node_file.statements), std::move(delta), std::move(lineages),
                         std::move(lowered), std::move(observed));
}

}  // namespace kelm::merge::structured::tree_kernel
