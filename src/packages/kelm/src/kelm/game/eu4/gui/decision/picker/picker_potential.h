#pragma once
// The visibility of each action of a province picker, as a test on the candidate province: the
// project's override or the potentials, moved from the GUI's bindings to the province's scope.

#include <span>
#include <string_view>

#include "kelm/game/eu4/gui/context/scope_rewriter.h"
#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"
#include "kelm/game/eu4/gui/feature_catalog.h"
#include "kelm/game/eu4/gui/gate.h"
#include "kelm/game/eu4/gui/gui_overrides.h"

namespace kelm::game::eu4::gui::decision::picker {

struct PotentialBlocks {
  // One AND block per feature, up to the first that failed.
  Statements blocks;
  // A ROOT of some visibility could not be rebound; the later features got no block.
  bool failed = false;
};

PotentialBlocks picker_potential_blocks(std::span<const Feature> features, std::span<const Gate> shared_gates,
                                        std::string_view mod, const GuiOverrides& overrides,
                                        context::ScopeRewriter& rewriter);

}  // namespace kelm::game::eu4::gui::decision::picker
