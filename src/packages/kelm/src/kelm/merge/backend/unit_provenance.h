#pragma once
// The provenance steps of a tree-merge unit run: the GUI tooltips, then the diplomatic-action
// tooltips, both read against the lineage the merge recorded, their localisation entries gathered
// into one map for the run body to write.

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/backend/merge_backend.h"
#include "kelm/merge/output/materialize/provenance_tooltip.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"
#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::backend {

// The statements with their tooltips pointed at generated keys, and the keys' texts (GUI entries
// replace diplomatic-action entries of the same key). Unchanged, with no entry, without
// --provenance or for a file neither pass reads. Fails with the message that ends the unit.
std::expected<output::materialize::ProvenanceTooltips, std::string> attach_unit_provenance(
    const BackendUnitRequest& request, const game::eu4::content::MergePolicies& policies,
    std::shared_ptr<const transform::EntityTransform> transform,
    const std::map<structured::tree_kernel::PartitionKey, structured::tree_kernel::PartitionLineage>& lineage,
    std::vector<game::eu4::script::parser::AstStatement> statements);

}  // namespace kelm::merge::backend
