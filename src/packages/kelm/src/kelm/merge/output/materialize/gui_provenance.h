#pragma once
// GUI provenance. With provenance on, each supported control of a merged interface file whose
// content came from mods points one tooltip attribute at a generated key whose text says
// "Merged from" and the mods' names, after the control's own tooltip text when it has one. Best
// effort: wherever the final file and its lineage do not line up, the file stays as it was.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/output/materialize/provenance_tooltip.h"

namespace kelm::merge::output::materialize {

// Whether the unit merges over the base game's copy of the file.
enum class VanillaBaseMode { Required, KnownAbsent, ExplicitlyDisabled };

// The statements unchanged with an empty map unless provenance is on, the file is a `.gui` file
// below interface/ or common/interface/, and the lineage is one whole-file partition that the
// final statements still normalise to. Fails only on a node outside the tree, a widget lost
// between projection and file, or a key collision.
std::expected<ProvenanceTooltips, std::string> attach_gui_provenance_tooltips(
    bool provenance, VanillaBaseMode vanilla_base, std::string_view game_path,
    std::vector<game::eu4::script::parser::AstStatement> statements, const SemanticLineage& lineage,
    const NormalizationContext& context, const ModDisplayNames& names);

}  // namespace kelm::merge::output::materialize
