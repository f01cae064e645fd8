/*
 * Makes copies of the revision states for a join where some mod replaces the module's path, and
 * completes the replacers' copies. pad_replace_path_revisions decides whether padding applies,
 * gathers the base definitions that some revision has, and appends to each replacer those it
 * lacks. Statements, lineage and recorded deltas have to change together: rebuild_file_lineage
 * reads the already padded statements, and trim_delta runs on the keys and partitions gathered
 * while padding. Other revisions are copied unchanged, so results line up with the input by index.
 */
#include "kelm/merge/structured/tree_kernel/padded_revisions.h"

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include <fmt/format.h>

namespace kelm::merge::structured::tree_kernel {

using game::eu4::script::parser::AstStatement;
using kernel::tree::NormalizedTree;
using State = SemanticMergeComputation;

namespace {

// What follows this prefix in a node label is compared with statement keys, so it must match the
// prefix the normalized trees use.
constexpr std::string_view kAssignmentLabel = "clausewitz.assignment:";

// A bare value has no key to pad by, so one in any input turns padding off for the whole join.
bool has_top_level_item(const std::vector<AstStatement>& statements) {
  return std::ranges::any_of(statements, [](const AstStatement& s) { return s.is_item(); });
}

std::set<std::string, std::less<>> top_level_keys(const std::vector<AstStatement>& statements) {
  std::set<std::string, std::less<>> keys;
  for (const AstStatement& s : statements)
    if (s.is_assignment()) keys.emplace(s.key());
  return keys;
}

// The padded file's lineage: each node takes its sets from its match in the revision's own whole
// file, else from its match in the base's.
std::expected<PartitionLineage, std::string> rebuild_file_lineage(const State& copy, const State& base,
                                                                  const std::string& path,
                                                                  const TreeDagProtocol::Fields& fields) {
  // Holds the statements with the padding already appended; the prepared source points into it, so
  // it must outlive the normalizing call.
  const FileStatements padded{path, copy.statements};
  auto normalized = normalize_partition_isolated(fields.partition_adapter->prepare(padded), PartitionKey::file(),
                                                 *fields.policy);
  if (!normalized) return std::unexpected(normalized.error().display());
  const auto ancestor = base.lineage.find(PartitionKey::file());
  if (ancestor == base.lineage.end()) return std::unexpected("missing whole-module ancestor lineage");
  const auto own = copy.lineage.find(PartitionKey::file());
  if (own == copy.lineage.end()) return std::unexpected("missing whole-module reset lineage");

  PartitionLineage out{std::make_shared<const NormalizedTree>(std::move(*normalized)), {}, {}};
  const NormalizedTree& tree = *out.tree;
  const auto own_matching = kernel::matching::match_trees(fields.match_options, *own->second.tree, tree);
  const auto ancestor_matching = kernel::matching::match_trees(fields.match_options, *ancestor->second.tree, tree);
  // The revision's own match wins, so only nodes it cannot explain fall back to the base. If the
  // mod ships `a` and `b` was padded in, nodes of `a` normally resolve through the first matching
  // and those of `b` through the second.
  for (NodeId t = 0; t < tree.size(); ++t) {
    const PartitionLineage* from = &own->second;
    auto s = own_matching.left_for_right(t);
    if (!s) {
      from = &ancestor->second;
      s = ancestor_matching.left_for_right(t);
    }
    // A node matched in neither tree fails the rebuild instead of going on without lineage. Below,
    // missing contributors are accepted, but missing origins are an error.
    if (!s) return std::unexpected(fmt::format("padded entity node {} has no source lineage", t));
    if (const auto* c = from->node_contributors.find(*s)) out.node_contributors.assign(t, *c);
    const auto* o = from->node_origins.find(*s);
    if (o == nullptr) return std::unexpected("padded entity node has no origin");
    out.node_origins.assign(t, *o);
  }
  return out;
}

// Whether the edit deletes a node at or under a top-level definition with one of `keys`.
bool deletes_padded(const NormalizedTree& base, const kernel::delta::DeltaEdit& edit,
                    const std::set<std::string, std::less<>>& keys) {
  const auto* deletion = std::get_if<kernel::delta::Delete>(&edit);
  if (deletion == nullptr || !base.contains(deletion->node.node)) return false;
  NodeId n = deletion->node.node;
  // Climbs until the parent is the root, leaving `n` at the top-level node: for root > a > b > c,
  // deleting c ends at a. The root itself has no parent and is rejected next.
  for (auto p = base.parent(n); p && *p != base.root(); p = base.parent(n)) n = *p;
  if (!base.parent(n)) return false;
  const std::string_view label = base.label(n);
  return label.starts_with(kAssignmentLabel) && keys.contains(label.substr(kAssignmentLabel.size()));
}

// Touches only deltas recorded under this revision's node and precedence; others in the copy stay
// as they are. A whole-file observation loses just the deletions of padded definitions, while an
// observation of a padded definition partition is dropped entirely.
void trim_delta(State& copy, const JoinRevision& revision, const std::set<std::string, std::less<>>& padded_keys,
                const std::set<PartitionKey>& padded_partitions) {
  for (ContributorDelta& d : copy.contributor_deltas) {
    if (d.node != revision.node || d.precedence != revision.precedence) continue;
    for (PartitionObservation& o : d.observations)
      if (o.partition.is_file())
        std::erase_if(o.delta.edits, [&](const auto& e) { return deletes_padded(*o.base_tree, e, padded_keys); });
    std::erase_if(d.observations, [&](const PartitionObservation& o) { return padded_partitions.contains(o.partition); });
  }
}

}  // namespace

// An error at any revision abandons all copies, so the caller never gets a partly padded set.
std::expected<std::optional<std::vector<State>>, std::string> pad_replace_path_revisions(
    const planning::dag_pipeline::DagJoinInput<State>& input, const TreeDagProtocol::Fields& fields) {
  if (!fields.tree_join->merges_definitions() || input.dag.replacers.empty()) return std::nullopt;
  if (has_top_level_item(input.base.statements) ||
      std::ranges::any_of(input.revisions, [](const JoinRevision& r) { return has_top_level_item(r.state.statements); }))
    return std::nullopt;

  // Keys come from all revisions, replacers included. With base a, b, c, a replacer holding a and
  // another mod holding b, the replacer is padded with b; c stays absent because no revision has
  // it.
  std::set<std::string, std::less<>> revision_keys;
  for (const JoinRevision& r : input.revisions) revision_keys.merge(top_level_keys(r.state.statements));
  // Points into the base's statements, which stay unchanged during the call. A key the base
  // repeats keeps all its statements in file order.
  std::map<std::string, std::vector<const AstStatement*>, std::less<>> base_definitions;
  for (const AstStatement& s : input.base.statements)
    if (s.is_assignment() && revision_keys.contains(s.key())) base_definitions[std::string(s.key())].push_back(&s);
  if (base_definitions.empty()) return std::nullopt;

  std::vector<State> copies;
  copies.reserve(input.revisions.size());
  for (const JoinRevision& r : input.revisions) copies.push_back(r.state);
  // A base without a whole-file entry has its lineage cut by definition, which decides how the
  // padded lineage is made below.
  const bool per_definition = !input.base.lineage.contains(PartitionKey::file());

  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (!input.dag.is_replacer(input.revisions[i].node)) continue;
    State& copy = copies[i];
    // Taken before anything is appended, so it holds just the keys the replacer shipped.
    const auto own = top_level_keys(copy.statements);
    std::set<std::string, std::less<>> padded_keys;
    std::set<PartitionKey> padded_partitions;
    // Padding goes after the replacer's own statements, in key order and not in the base's file
    // order.
    for (const auto& [key, statements] : base_definitions) {
      if (own.contains(key)) continue;
      for (const AstStatement* s : statements) copy.statements.push_back(*s);
      padded_keys.insert(key);
      if (!per_definition) continue;
      const PartitionKey partition = PartitionKey::definition(key);
      const auto entry = input.base.lineage.find(partition);
      if (entry == input.base.lineage.end())
        return std::unexpected(
            fmt::format("non-empty reset merge ancestor is missing lineage for partition {}", display(partition)));
      // Replaces any entry the copy already had for this partition, so its lineage describes the
      // base's version just appended.
      copy.lineage.insert_or_assign(partition, entry->second);
      padded_partitions.insert(partition);
    }
    // Has to wait until the loop has appended every missing definition, since the whole file is
    // normalized and matched once.
    if (!padded_keys.empty() && !per_definition) {
      auto rebuilt = rebuild_file_lineage(copy, input.base, input.dag.path, fields);
      if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
      copy.lineage.insert_or_assign(PartitionKey::file(), std::move(*rebuilt));
    }
    trim_delta(copy, input.revisions[i], padded_keys, padded_partitions);
    // The statements have changed, so what was copied along in this field must not be reused for
    // them.
    if (!padded_keys.empty()) copy.lowered = {};
  }
  return copies;
}

}  // namespace kelm::merge::structured::tree_kernel
