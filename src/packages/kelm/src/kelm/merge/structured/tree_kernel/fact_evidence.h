#pragma once
// What one merged partition's evidence says of the definitions it touched. A join reads this off
// its fact while the fact's trees are at hand and keeps only the summary: the trees of every
// merged definition, held until the unit's trace is projected, were a large share of what a
// definition module's merge kept alive.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kelm/merge/structured/tree_kernel/tree_join.h"

namespace kelm::merge::structured::tree_kernel {

// What the evidence attributes to one definition.
struct DefinitionEvidence {
  std::uint64_t entries = 0;
  std::set<RevisionId> revisions;
  bool combined = false;
};

// Definition key to its evidence, for one fact.
using FactEvidence = std::map<std::string, DefinitionEvidence, std::less<>>;
using SharedFactEvidence = std::shared_ptr<const FactEvidence>;

// A definition partition credits all its evidence to its definition; a whole-file partition
// credits each entry to the top-level definition above the node it names (entries that name no
// node, or a top-level node that is no keyed assignment, are left out). Fails when an entry's
// node is not in the fact's trees.
std::expected<FactEvidence, std::string> attribute_fact_evidence(const TreeJoinFact& fact);

// Adds `from`'s entries, revisions and combination to `into`, key by key.
void add_evidence(FactEvidence& into, const FactEvidence& from);

}  // namespace kelm::merge::structured::tree_kernel
