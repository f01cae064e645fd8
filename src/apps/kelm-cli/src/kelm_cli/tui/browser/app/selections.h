#pragma once
// Lists cut out of the inspected playset for the browser: the mods the user left out, in
// playset order.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/input/inspect/current_input.h"

namespace kelm_cli::tui::browser::app {

// The playset mods whose id is excluded, in playset order; exclusions that name no mod of the
// playset are not among them.
std::vector<const kelm::input::inspect::DetectedPlaysetMod*> excluded_mods(
    const std::optional<kelm::input::inspect::CurrentEu4Input>& inspection, const std::set<std::string>& exclusions);

// The ids of those mods.
std::vector<std::string> excluded_mod_ids(const std::optional<kelm::input::inspect::CurrentEu4Input>& inspection,
                                          const std::set<std::string>& exclusions);

}  // namespace kelm_cli::tui::browser::app
