#pragma once
// Provenance tooltips of diplomatic actions. A diplomatic action's `condition` blocks name, in
// `tooltip`, the localisation key the game shows when the condition blocks the action. With
// provenance on, each such tooltip of a merged file is pointed at a generated key whose text
// shows the old key's text (by reference), the mod or game that first defined the condition and
// the mods that changed it, as the unit's semantic lineage records them.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/output/materialize/provenance_names.h"
#include "kelm/merge/output/materialize/provenance_lineage.h"

namespace kelm::merge::output::materialize {

struct ProvenanceTooltips {
  std::vector<game::eu4::script::parser::AstStatement> statements;
  ProvenanceLocalisationMap localisation;
};

// The statements unchanged with an empty map when provenance is off or the file lies outside
// common/diplomatic_actions/. A definition whose final tree is no longer the one its lineage
// describes keeps its tooltips. Fails, with the message that ends the unit, where the final file
// and its lineage do not line up otherwise (other partitions, missing origins).
std::expected<ProvenanceTooltips, std::string> attach_provenance_tooltips(
    bool provenance, std::string_view game_path, std::vector<game::eu4::script::parser::AstStatement> statements,
    const SemanticLineage& lineage, const NormalizationContext& context,
    const ModDisplayNames& names);

}  // namespace kelm::merge::output::materialize
