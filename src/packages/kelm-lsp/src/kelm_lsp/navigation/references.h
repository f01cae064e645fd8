#pragma once
// textDocument/references: the sites of a flag or a localisation key, or the references that
// resolve to the symbol definitions at the cursor.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm_lsp/server/locations.h"
#include "kelm_lsp/server/server_state.h"

#include <string_view>
#include <vector>

namespace kelm_lsp {

// Repeats removed; empty when there are none. `include_declaration` adds the definitions
// themselves, except for flags, whose every site counts alike.
std::vector<Location> reference_locations(const ServerState& state, std::string_view uri,
                                          kelm::game::eu4::editor::position::Position position,
                                          bool include_declaration);

}  // namespace kelm_lsp
