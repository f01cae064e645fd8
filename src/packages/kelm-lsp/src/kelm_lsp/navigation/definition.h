#pragma once
// textDocument/definition: from an event id, a localisation key, a flag or a symbol call at
// the cursor to the places that define it.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm_lsp/server/locations.h"
#include "kelm_lsp/server/server_state.h"

#include <string_view>
#include <vector>

namespace kelm_lsp {

// The definitions of what lies under the cursor, repeats removed; empty when there are none.
std::vector<Location> definition_locations(const ServerState& state, std::string_view uri,
                                           kelm::game::eu4::editor::position::Position position);

}  // namespace kelm_lsp
