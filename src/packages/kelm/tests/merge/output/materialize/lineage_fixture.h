#pragma once
// Semantic lineages built by hand for the provenance tests: the final statements normalised per
// partition, every node given the same origins and sources, then single nodes changed.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "merge/passes/structured_stand_ins.h"
#include "merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::output::materialize::testing {

using passes::NodeId;
using passes::Origin;

inline Origin base_game() { return {std::nullopt, 0}; }
inline Origin mod(std::string_view id, std::uint64_t order) { return {std::string(id), order}; }

struct LineageFixture {
  explicit LineageFixture(std::string_view game_path)
      : policy(structured::policy::family_merge_policies(game_path)), context{&policy} {}

  // One partition lineage per partition of the statements.
  passes::SemanticLineage lineage_of(std::string_view game_path,
                                     const std::vector<game::eu4::script::parser::AstStatement>& statements,
                                     const std::set<Origin>& origins, const std::set<Origin>& sources = {}) const {
    passes::SemanticLineage out;
    for (const auto& [partition, members] : passes::partition_statements(game_path, statements))
      out.emplace(partition, partition_lineage(members, origins, sources));
    return out;
  }

  // The lineage of a unit merged as one whole file, as interface files are.
  passes::SemanticLineage whole_file_lineage(const std::vector<game::eu4::script::parser::AstStatement>& statements,
                                             const std::set<Origin>& origins, const std::set<Origin>& sources) const {
    passes::SemanticLineage out;
    out.emplace(passes::Partition::file_node(), partition_lineage(statements, origins, sources));
    return out;
  }

  passes::PartitionLineage partition_lineage(const std::vector<game::eu4::script::parser::AstStatement>& members,
                                             const std::set<Origin>& origins, const std::set<Origin>& sources) const {
    auto tree = passes::normalize_partition(members, context);
    EXPECT_TRUE(tree.has_value());
    passes::PartitionLineage entry{std::move(*tree), passes::NormalizedTree::kRoot, {}, {}};
    for (NodeId id = 0; id < entry.final_tree.size(); ++id) {
      entry.origins[id] = origins;
      if (!sources.empty()) entry.sources[id] = sources;
    }
    return entry;
  }

  structured::policy::ContentFamilyMergePolicy policy;
  passes::NormalizationContext context;
};

// The nodes with this label, in tree order.
inline std::vector<NodeId> labelled(const passes::NormalizedTree& tree, std::string_view label) {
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
