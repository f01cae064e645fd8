#pragma once
// The localisation keys that the rules require of the definitions in the files a load reads (a
// triggered modifier's `desc_<name>`, an event's title) and that no localisation entry of the
// load defines: the editor's localisation rule, run over every mod file the game reads.

#include <span>
#include <vector>

#include "kelm/game/eu4/analysis/replaced_files.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/model/analysis/finding.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::check {

// The findings, of rule "missing-localisation", in the mods' files that `replaced` does not hide,
// less those `reported` already holds at the same place. None when the rules cannot be loaded.
std::vector<model::analysis::Finding> required_localisation_findings(
    const input::resolve::InputInventory& inventory, const model::semantic::SemanticIndex& index,
    const game::eu4::analysis::ReplacedFiles& replaced, std::span<const model::analysis::Finding> reported);

}  // namespace kelm::check
