#pragma once
// The semantic snapshots of all mods of a resolved input, loaded one after the other in mod
// order; the first failure ends the walk.

#include <expected>
#include <optional>
#include <vector>

#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/input/resolve/resolved_input.h"

namespace kelm::input::mod_snapshot {

// One entry per mod, in mod order; none for a mod without root. Mod i uses the Workshop
// semantic snapshot key at position i, when there is one.
[[nodiscard]] std::expected<std::vector<std::optional<ModSemanticSnapshot>>, resolve::InputResolveError> load_mod_snapshots(
    const resolve::ResolvedInput& input);

}  // namespace kelm::input::mod_snapshot
