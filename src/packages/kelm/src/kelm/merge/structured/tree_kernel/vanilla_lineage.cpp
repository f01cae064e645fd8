/*
 * Merges the contributor files of one path over the vanilla file through the DAG pipeline, then
 * works out which contributors stand behind each top-level definition key. Both public lineage
 * functions check the vanilla expectation and hand a context to one shared run. That run picks a
 * join and its adapter, lowers vanilla into the root state, runs the pipeline and reads two maps
 * from the resulting computation: one from the final lineage, the other from the recorded deltas
 * of the nodes, ordered by the DAG.
 */
#include "kelm/merge/structured/tree_kernel/vanilla_lineage.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>

#include "kelm/merge/planning/dag/dependency_order.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/definition_module/definition_module_join.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/definition_key.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"
#include "kelm/merge/transform/entity_transform.h"
#include "kelm/merge/transform/transform_adapters.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using game::eu4::script::ParsedScriptFile;
using kernel::RevisionNode;
using ContributorFiles = std::unordered_map<std::string, ParsedScriptFile>;
using TouchedKeys = std::map<std::string, std::set<std::string>>;

// A chosen join keeps plain pointers to these objects, so they have static storage and are shared
// between runs.
const WholeFileAdapter kLineageWholeFile;
const DefinitionModuleAdapter kLineageDefinitionAdapter;
const EventFileJoin kLineageEventJoin;
const ClausewitzFileJoin kLineageClausewitzJoin;
const definition_module::DefinitionModuleJoin kLineageModuleJoin;
const std::optional<ParsedScriptFile> kLineageNoVanilla;

// Apart from the shared transform this only borrows: the vanilla outcome holds a pointer and the
// others are references, so the caller's objects must outlive the run.
struct LineageContext {
  VanillaBase vanilla;
  const planning::dag::PathDag& dag;
  const ContributorFiles& contributors;
  const game::eu4::content::MergePolicies& policies;
  resolution::conflict_handler::ConflictHandler& handler;
  std::shared_ptr<const transform::EntityTransform> transform;
  bool definition_module = false;
};

bool is_events_file(const ParsedScriptFile& file) { return file.file_kind.as_str() == "events"; }

const ParsedScriptFile* vanilla_file(const VanillaBase& vanilla) {
  const auto* present = std::get_if<VanillaBase::Present>(&vanilla.outcome);
  return present == nullptr ? nullptr : present->file;
}

// A path that does not parse counts as not covered, not as an error.
bool transform_applies(const transform::EntityTransform& transform, std::string_view game_path) {
  const auto path = model::game_path::GamePath::parse(game_path);
  return path && transform.applies_to(*path);
}

// The transform that the adapter of the path's family infers from the lineage's files.
transform::InferredTransform family_transform(const LineageContext& context) {
  const auto path = model::game_path::GamePath::parse(context.dag.path);
  // This is success with an empty pointer, not an error: choose_join then goes on to the joins
  // that need no transform.
  if (!path) return nullptr;
  const auto* adapter = transform::transform_adapter_for_path(*path);
  if (adapter == nullptr) return nullptr;
  return adapter->infer_dag_transform(
      {context.dag.path, context.dag, vanilla_file(context.vanilla), context.contributors, context.policies});
}

// A tree join and the partition adapter paired with it, alive for the whole run.
struct ChosenJoin {
  // When set, join and adapter both point at this object. Moving the struct moves only the owning
  // pointer, so those two addresses stay valid.
  std::unique_ptr<TransformModuleAdapter> transform_join;
  const TreeJoinProtocol* join = nullptr;
  const TreePartitionAdapter* adapter = nullptr;
  std::shared_ptr<const transform::EntityTransform> transform;
};

// The first match wins: a transform, then the definition module, then the events kind, then the
// general join. An events file whose path has a transform is therefore merged by the transform's
// join.
std::expected<ChosenJoin, std::string> choose_join(const LineageContext& context, const ParsedScriptFile* first_file) {
  ChosenJoin out;
  std::shared_ptr<const transform::EntityTransform> transform;
  // A given transform that does not cover this path is passed over and one is inferred instead, so
  // a failed inference can end the run even though the caller supplied a transform.
  if (context.transform && transform_applies(*context.transform, context.dag.path)) {
    transform = context.transform;
  } else {
    auto inferred = family_transform(context);
    if (!inferred) return std::unexpected(std::move(inferred.error()));
    transform = std::move(*inferred);
  }
  if (transform) {
    // The adapter takes its copy before the pointer is moved into the result below; in the other
    // order it would receive an empty one.
    out.transform_join = std::make_unique<TransformModuleAdapter>(transform);
    out.join = out.transform_join.get();
    out.adapter = out.transform_join.get();
    out.transform = std::move(transform);
  } else if (context.definition_module) {
    out.join = &kLineageModuleJoin;
    out.adapter = &kLineageDefinitionAdapter;
  } else if (first_file != nullptr && is_events_file(*first_file)) {
    out.join = &kLineageEventJoin;
    out.adapter = &kLineageWholeFile;
  } else {
    // Also taken when there is no first file at all, since then no kind can be tested.
    out.join = &kLineageClausewitzJoin;
    out.adapter = &kLineageWholeFile;
  }
  return out;
}

std::expected<std::optional<std::string>, std::string> project_edit_node(const PartitionObservation& observation,
                                                                        const RevisionNode& node) {
  return project_delta_node(observation, node.revision, node.node);
}

// Adds the keys of every node the observation's delta refers to, edits first, then matches.
std::expected<void, std::string> touch_observation(const PartitionObservation& observation, std::set<std::string>& keys) {
  const kernel::delta::RevisionDelta& delta = observation.delta;
  // Must come before the partition test: otherwise an unchanged named partition would count as
  // touched merely by being observed.
  if (delta.edits.empty() && delta.correspondence.empty()) return {};
  if (!observation.partition.is_file()) {
    // Outside the file partition the partition's name is itself the key, so no node has to be
    // projected.
    keys.insert(observation.partition.name);
    return {};
  }
  const auto touch = [&](const std::optional<RevisionNode>& node) -> std::expected<void, std::string> {
    if (!node) return {};
    auto key = project_edit_node(observation, *node);
    if (!key) return std::unexpected(std::move(key.error()));
    // A node that belongs to no definition, such as the root, projects to an empty key and adds
    // nothing.
    if (*key) keys.insert(std::move(**key));
    return {};
  };
  using namespace kernel::delta;
  for (const DeltaEdit& edit : delta.edits) {
    // Four slots fit the widest edit, a move; the others fill two, and touch skips the empty rest.
    std::array<std::optional<RevisionNode>, 4> nodes;
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          // Parents are projected along with the nodes, so a node moved from below definition a to
          // below definition b touches both a and b.
          if constexpr (std::is_same_v<E, Insert>) nodes = {e.node, e.parent};
          else if constexpr (std::is_same_v<E, Delete>) nodes = {e.parent, e.node};
          else if constexpr (std::is_same_v<E, Move>) nodes = {e.base_parent, e.revision_parent, e.base, e.revision};
          else nodes = {e.base, e.revision};
        },
        edit);
    for (const auto& node : nodes)
      if (auto touched = touch(node); !touched) return touched;
  }
  // Matched pairs count as well as edits, so a key can be listed for a node whose delta holds no
  // edit under it.
  for (const auto& [base, revision] : delta.correspondence) {
    if (auto touched = touch(base); !touched) return touched;
    if (auto touched = touch(revision); !touched) return touched;
  }
  return {};
}

std::expected<TouchedKeys, std::string> touched_keys(const SemanticMergeComputation& computation) {
  TouchedKeys out;
  for (const ContributorDelta& record : computation.contributor_deltas) {
    // Creates the entry even if nothing is touched, and gathers several records of one node into
    // one set. mod_dependency_closure leaves out the empty sets.
    std::set<std::string>& keys = out[record.node];
    for (const PartitionObservation& observation : record.observations)
      if (auto touched = touch_observation(observation, keys); !touched) return std::unexpected(std::move(touched.error()));
  }
  return out;
}

// Definition key to the contributors that reached it, from the final lineage.
std::expected<std::map<std::string, std::set<LineageContributor>>, std::string> contributors_per_key(
    const SemanticMergeComputation& computation) {
  std::map<std::string, std::set<LineageContributor>> out;
  for (const auto& [partition, lineage] : computation.lineage) {
    if (!partition.is_file()) {
      // The entry appears even if no node has contributors; order_contributors drops such empty
      // sets later.
      auto& set = out[partition.name];
      for (const auto& [node, contributors] : lineage.node_contributors) set.insert(contributors.begin(), contributors.end());
      continue;
    }
    for (const auto& [node, contributors] : lineage.node_contributors) {
      auto key = top_level_definition_key(*lineage.tree, node);
      if (!key) return std::unexpected(fmt::format("failed to project semantic provenance node: {}", key.error()));
      // Nodes below the same definition add to one set, so a contributor found on several of them
      // is kept once.
      if (*key) out[**key].insert(contributors.begin(), contributors.end());
    }
  }
  return out;
}

ContributorsByKey order_contributors(const std::map<std::string, std::set<LineageContributor>>& per_key) {
  ContributorsByKey out;
  for (const auto& [key, set] : per_key) {
    if (set.empty()) continue;
    std::vector<LineageContributor> sorted(set.begin(), set.end());
    // The set is ordered by id first, but the result must go by precedence and use the id only for
    // ties: (a, 5) and (b, 2) come out as b, a.
    std::ranges::sort(sorted, [](const LineageContributor& a, const LineageContributor& b) {
      return std::tie(a.second, a.first) < std::tie(b.second, b.first);
    });
    std::vector<std::string>& ids = out[key];
    for (auto& [id, precedence] : sorted) ids.push_back(std::move(id));
  }
  return out;
}

std::expected<VanillaLineageOutput, std::string> run_semantic_lineage(const LineageContext& context) {
  const ParsedScriptFile* vanilla = vanilla_file(context.vanilla);
  VanillaLineageOutput out;
  if (vanilla != nullptr) out.base_statements = vanilla->ast.statements;

  // The file whose kind helps to pick the join: vanilla if present, otherwise a contributor. It
  // may be null, which choose_join allows for.
  const ParsedScriptFile* first_file =
      vanilla != nullptr ? vanilla
                         : planning::dag_join::first_contributor_entry(context.dag, kLineageNoVanilla, context.contributors);
  auto chosen_join = choose_join(context, first_file);
  if (!chosen_join) return std::unexpected(std::move(chosen_join.error()));
  const ChosenJoin& chosen = *chosen_join;
  // The protocol borrows this policy and the chosen join by pointer, so both must stay in scope
  // until the pipeline has run.
  const policy::ContentFamilyMergePolicy policy(context.policies, chosen.transform);
  out.transform = chosen.transform;

  // Without a vanilla file the root stays empty; the protocol accepts such a root for a terminal
  // join because the mode is then 1 or 2.
  SemanticMergeComputation root;
  if (vanilla != nullptr) {
    root.statements = vanilla->ast.statements;
    root.lowered.path = vanilla->ast.path;
    // Uses the same adapter the protocol is given, so that the root and the nodes are partitioned
    // by the same rules.
    auto lineage = vanilla_root_lineage(*chosen.adapter, vanilla->ast, policy, &root.lowered.partitions);
    if (!lineage) return std::unexpected(std::move(lineage.error()));
    root.lineage = std::move(*lineage);
    out.lowered_base.transform = chosen.transform;
    // Taken from the root before the pipeline runs, so these are vanilla's own trees and not
    // merged ones.
    for (const auto& [key, partition] : root.lineage) out.lowered_base.partitions.emplace(key, partition.tree);
  }

  TreeDagProtocol protocol({chosen.join, &policy, chosen.adapter, kernel::matching::kDefaultMatchOptions, &context.handler,
                            vanilla != nullptr, context.vanilla.mode()});
  // Only the final state is read: the nodes' baselines are not kept.
  auto pipeline = planning::dag_pipeline::run_dag_pipeline(context.dag, context.contributors, root, protocol,
                                                           planning::dag_pipeline::KeepBaselines::No);
  // There are three outcomes: a final state, a captured earlier state returned as a success with
  // stopped_early set, or a plain error when nothing was captured.
  if (pipeline) {
    out.computation = std::move(pipeline->final_state);
  } else if (auto captured = protocol.take_captured_computation()) {
    std::fputs(fmt::format("[merge] {}: DAG merge stopped early: {}\n", context.dag.path, pipeline.error()).c_str(), stderr);
    out.computation = std::move(*captured);
    out.stopped_early = std::move(pipeline.error());
  } else {
    return std::unexpected(std::move(pipeline.error()));
  }

  // Runs for a captured state too, so a merge that stopped early still gets its keys attributed,
  // as far as it came.
  auto touched = touched_keys(out.computation);
  if (!touched) return std::unexpected(std::move(touched.error()));
  auto per_key = contributors_per_key(out.computation);
  if (!per_key) return std::unexpected(std::move(per_key.error()));
  // Copied rather than moved, because the computation is returned as well and keeps its
  // statements.
  out.merged_statements = out.computation.statements;
  out.contributors_by_key = order_contributors(*per_key);
  out.dependency_closure = mod_dependency_closure(*touched, context.dag);
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> project_delta_node(const PartitionObservation& observation,
                                                                         kernel::RevisionId revision, NodeId node) {
  const kernel::tree::NormalizedTree* tree = nullptr;
  // A node id has meaning only in its own tree. If the delta's revision is 3, a node of revision 0
  // is looked up in the base tree, one of revision 3 in the revised tree, and revision 2 is an
  // error.
  if (revision == kernel::kBaseRevision) tree = observation.base_tree.get();
  else if (revision == observation.delta.revision.revision) tree = observation.revision_tree.get();
  else return std::unexpected(fmt::format("semantic delta references unknown revision {}", revision));
  auto key = top_level_definition_key(*tree, node);
  if (!key) return std::unexpected(fmt::format("failed to project semantic delta node: {}", key.error()));
  return key;
}

TraceContributorsByKey mod_dependency_closure(const TouchedKeys& touched_keys, const planning::dag::PathDag& dag) {
  const planning::dag::DependencyOrder order(dag);
  std::vector<std::string> mods;
  for (const auto& [mod, keys] : touched_keys)
    if (!keys.empty()) mods.push_back(mod);
  // The mods arrive in id order from the map, and the stable sort keeps that order wherever the
  // DAG order ranks two as equal.
  std::ranges::stable_sort(mods, order);
  TraceContributorsByKey out;
  // Walking the mods in sorted order leaves each key's list sorted too: if m1 touched a and b and
  // m2, ranked after it, touched b, then a gets m1 and b gets m1, m2.
  for (const std::string& mod : mods)
    for (const std::string& key : touched_keys.at(mod))
      out[key].push_back({mod, dag.precedence_of(mod), order.level(mod)});
  return out;
}

std::expected<VanillaLineageOutput, std::string> per_path_lineage(const PerPathLineageRequest& request,
                                                                  resolution::conflict_handler::ConflictHandler& handler) {
  auto inputs = planning::dag_join::vanilla_baseline(request.baseline);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  // The outcome points into inputs, which therefore has to live until the run below returns.
  auto vanilla = check_vanilla_base(inputs->vanilla, request.base_requirement);
  if (!vanilla) return std::unexpected(std::move(vanilla.error()));
  // The final false means that this path never takes the definition module join.
  return run_semantic_lineage(
      {*vanilla, inputs->dag, inputs->contributors, request.policies, handler, request.transform, false});
}

std::expected<VanillaLineageOutput, std::string> definition_module_lineage(
    std::shared_ptr<const transform::EntityTransform> transform, const planning::dag::PathDag& dag,
    const std::optional<ParsedScriptFile>& vanilla, const ContributorFiles& contributors,
    const game::eu4::content::MergePolicies& policies, VanillaBaseRequirement base_requirement,
    resolution::conflict_handler::ConflictHandler& handler) {
  auto checked = check_vanilla_base(vanilla, base_requirement);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Event files are merged as event files, never definition by definition.
  bool definition_module = !(vanilla && is_events_file(*vanilla));
  // One events file among the contributors is enough to turn this off for the whole unit, even if
  // vanilla is of another kind.
  for (const auto& [id, file] : contributors)
    if (is_events_file(file)) definition_module = false;
  // The flag only matters when no transform is found, since choose_join looks for a transform
  // first.
  return run_semantic_lineage({*checked, dag, contributors, policies, handler, std::move(transform), definition_module});
}

}  // namespace kelm::merge::structured::tree_kernel
