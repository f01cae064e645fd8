#pragma once
// The second input stage of every analysing command, run directly after `resolve_input` on its
// result: each mod's semantic snapshot and descriptor loaded, the installed base snapshot loaded,
// and the per-path contributor inventory built with its merge bases. With retained semantic
// paths the mods are narrowed to the documents that can influence them.

#include <expected>

#include "kelm/input/base_game_data.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/input/resolve/resolved_input.h"

namespace kelm::input::resolve {

// Consumes the resolved input; the first failure ends the stage and nothing is returned partially.
[[nodiscard]] std::expected<InputInventory, InputResolveError> build_input_inventory(
    ResolvedInput input, const BaseGameData& base_data = default_base_game_data());

}  // namespace kelm::input::resolve
