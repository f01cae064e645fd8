#pragma once
// Semantic lineages built by hand for the provenance tests: the final statements normalised per
// partition, every node given the same origins and sources, then single nodes changed.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/output/materialize/provenance_lineage.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::output::materialize::testing {

using materialize::NodeId;
using materialize::Origin;

inline Origin base_game() { return {std::nullopt, 0}; }
inline Origin mod(std::string_view id, std::uint64_t order) { return {std::string(id), order}; }

struct LineageFixture {
  explicit LineageFixture(std::string_view game_path)
      : policy(structured::policy::family_merge_policies(game_path)), context{&policy, nullptr, true}, path(game_path) {}

  // One partition lineage per partition of the statements.
  SemanticLineage lineage_of(std::string_view,
                             const std::vector<game::eu4::script::parser::AstStatement>& statements,
                             const std::set<Origin>& origins, const std::set<Origin>& sources = {}) const {
    SemanticLineage out;
    for (const auto& [partition, members] : partition_statements(statements, true))
      out.emplace(partition, partition_lineage(partition, members, origins, sources));
    return out;
  }

  // The lineage of a unit merged as one whole file, as interface files are.
  SemanticLineage whole_file_lineage(const std::vector<game::eu4::script::parser::AstStatement>& statements,
                                     const std::set<Origin>& origins, const std::set<Origin>& sources) const {
    SemanticLineage out;
    out.emplace(Partition::file(), partition_lineage(Partition::file(), statements, origins, sources));
    return out;
  }

  PartitionLineage partition_lineage(const Partition& partition,
                                     const std::vector<game::eu4::script::parser::AstStatement>& members,
                                     const std::set<Origin>& origins, const std::set<Origin>& sources) const {
    auto tree = normalize_partition(path, partition, members, context);
    EXPECT_TRUE(tree.has_value());
    PartitionLineage entry{std::make_shared<const NormalizedTree>(std::move(*tree)), NormalizedTree::kRoot, {}, {}};
    for (NodeId id = 0; id < entry.final_tree->size(); ++id) {
      entry.origins[id] = origins;
      if (!sources.empty()) entry.sources[id] = sources;
    }
    return entry;
  }

  structured::policy::ContentFamilyMergePolicy policy;
  NormalizationContext context;
  std::string path;
};

// The nodes with this label, in tree order.
inline std::vector<NodeId> labelled(const NormalizedTree& tree, std::string_view label) {
  std::vector<NodeId> out;
  for (NodeId id = 0; id < tree.size(); ++id)
    if (tree.label(id) == label) out.push_back(id);
  return out;
}

// The text with "@" standing for the one generated key of the map.
inline std::string with_key(std::string_view text, const std::map<std::string, std::string>& map) {
  std::string out(text);
  if (map.size() == 1)
    for (std::size_t at; (at = out.find('@')) != std::string::npos;) out.replace(at, 1, map.begin()->first);
  return out;
}

}  // namespace kelm::merge::output::materialize::testing
