/*
 * Builds partition lineages from script texts and reads them back as text. A text is parsed,
 * lowered as a whole file under the plain policies and held in a shared tree; lineages wrap such a
 * tree, key paths lead to its nodes, and the sets recorded for a node are rendered as strings. A
 * node id has a meaning only in the tree it was looked up in, so the lookup and the lineage must
 * use the same tree.
 */
#pragma once
// Partition trees and lineages of short scripts, and lineage sets as short texts
// ("mod1@10,mod2@20") that table rows can compare.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "join_fixture.h"
#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"

namespace kelm::merge::structured::tree_kernel::testing {

inline SharedTree file_tree(std::string_view text) {
  const FileStatements file = script(text);
  const PartitionSource source = WholeFileAdapter().prepare(file);
  auto tree = normalize_partition_isolated(source, PartitionKey::file(), plain_policy());
  EXPECT_TRUE(tree) << text;
  return std::make_shared<const kernel::tree::NormalizedTree>(std::move(*tree));
}

// The nodes are matched first, because the delta is derived from that matching; the revised tree
// is numbered revision 1.
inline kernel::delta::RevisionDelta delta_of(const SharedTree& base, const SharedTree& revised) {
  const auto matching = kernel::matching::match_trees(kernel::matching::kDefaultMatchOptions, *base, *revised);
  return kernel::delta::compute_revision_delta(*base, 1, *revised, matching);
}

// The base game's lineage of a tree: no contributors, an empty origin set for every node.
inline PartitionLineage root_lineage(const SharedTree& tree) {
  PartitionLineage out{tree, {}, {}};
  // The empty sets must be present: recording a fact's lineage fails for an input node that has no
  // origins entry.
  for (NodeId n = 0; n < tree->size(); ++n) out.node_origins.assign(n, {});
  return out;
}

// The assignment at a slash-separated key path ("a/b"); the root for "".
inline NodeId node_at(const kernel::tree::NormalizedTree& tree, std::string_view path) {
  if (path.empty()) return tree.root();
  for (NodeId n = 0; n < tree.size(); ++n) {
    // Only assignments are compared, so a node of another kind cannot answer for the path.
    if (!tree.label(n).starts_with("clausewitz.assignment:")) continue;
    // When a key is repeated, the assignment with the lowest node id wins.
    if (fmt::format("{}", fmt::join(tree.key_path(n), "/")) == path) return n;
  }
  ADD_FAILURE() << "no assignment at " << path;
  return tree.root();
}

// The value node of the assignment at `path`.
inline NodeId value_at(const kernel::tree::NormalizedTree& tree, std::string_view path) {
  const NodeId n = node_at(tree, path);
  EXPECT_EQ(tree.children(n).size(), 1u) << path;
  // A childless assignment is reported above and returned itself, so front() is not called on an
  // empty list.
  return tree.children(n).empty() ? n : tree.children(n).front();
}

inline std::string text_of(const std::set<LineageContributor>& set) {
  std::vector<std::string> parts;
  for (const auto& [id, precedence] : set) parts.push_back(fmt::format("{}@{}", id, precedence));
  return fmt::format("{}", fmt::join(parts, ","));
}

inline std::string text_of(const std::set<LineageOrigin>& set) {
  std::vector<std::string> parts;
  for (const auto& o : set) parts.push_back(fmt::format("{}@{}", o.mod_id.value_or("base"), o.precedence));
  return fmt::format("{}", fmt::join(parts, ","));
}

inline std::string contributors_of(const PartitionLineage& l, NodeId n) {
  const auto* set = l.node_contributors.find(n);
  return set == nullptr ? "" : text_of(*set);
}

inline std::string origins_of(const PartitionLineage& l, NodeId n) {
  const auto* set = l.node_origins.find(n);
  return set == nullptr ? "<none>" : text_of(*set);
}

}  // namespace kelm::merge::structured::tree_kernel::testing
