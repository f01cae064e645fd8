#include "kelm/merge/structured/tree_kernel/fact_evidence.h"

#include <fmt/format.h>

#include <optional>
#include <variant>

#include "kelm/merge/structured/tree_kernel/definition_key.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using kernel::RevisionNode;
using kernel::nway_policy::MergeEvidence;

// The node an evidence entry stands for; nothing when it names none.
std::optional<RevisionNode> evidence_origin(const MergeEvidence& e) {
  if (const auto* selected = std::get_if<kernel::nway_policy::SelectedEvidence>(&e.payload)) return selected->source;
  if (const auto* deleted = std::get_if<kernel::nway_policy::DeletedEvidence>(&e.payload)) return deleted->base;
  // Merged values and child lists come from several inputs: the lowest revision stands for them.
  if (e.candidates.empty()) return std::nullopt;
  return *e.candidates.begin();
}

// The key of the top-level assignment above `origin` in the fact's trees; nothing for the root
// or a top-level node that is no keyed assignment.
std::expected<std::optional<std::string>, std::string> top_level_key(const TreeJoinFact& fact, RevisionNode origin) {
  const kernel::tree::NormalizedTree* tree = &fact.base_tree;
  if (origin.revision != kernel::kBaseRevision) {
    const auto found = fact.revision_trees.find(origin.revision);
    if (found == fact.revision_trees.end())
      return std::unexpected(fmt::format("merge evidence references unknown revision {} in partition {}",
                                         origin.revision, display(fact.partition)));
    tree = found->second.get();
  }
  auto key = top_level_definition_key(*tree, origin.node);
  if (!key) return std::unexpected(fmt::format("failed to project merge evidence to a definition: {}", key.error()));
  return key;
}

}  // namespace

std::expected<FactEvidence, std::string> attribute_fact_evidence(const TreeJoinFact& fact) {
  FactEvidence out;
  for (const MergeEvidence& e : fact.driver.evidence) {
    std::optional<std::string> key;
    if (!fact.partition.is_file()) {
      key = fact.partition.name;
    } else if (const auto origin = evidence_origin(e)) {
      auto projected = top_level_key(fact, *origin);
      if (!projected) return std::unexpected(std::move(projected.error()));
      key = std::move(*projected);
    }
    if (!key) continue;
    DefinitionEvidence& d = out[*key];
    ++d.entries;
    d.combined = d.combined || std::holds_alternative<kernel::nway_policy::MergedEvidence>(e.payload);
    for (const RevisionNode& c : e.candidates) d.revisions.insert(c.revision);
  }
  return out;
}

void add_evidence(FactEvidence& into, const FactEvidence& from) {
  for (const auto& [key, evidence] : from) {
    DefinitionEvidence& d = into[key];
    d.entries += evidence.entries;
    d.revisions.insert(evidence.revisions.begin(), evidence.revisions.end());
    d.combined = d.combined || evidence.combined;
  }
}

}  // namespace kelm::merge::structured::tree_kernel
