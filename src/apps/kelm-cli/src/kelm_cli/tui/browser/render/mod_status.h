#pragma once
// The status of a playset mod as the Playset view shows it: left out by the user, disabled in the
// launcher, usable, or not analysable because of its source error, tested in that order.

#include <set>
#include <string>
#include <string_view>

#include "kelm/input/inspect/current_input.h"
#include "kelm_cli/tui/term/style.h"

namespace kelm_cli::tui::browser::render {

struct ModStatus {
  std::string_view label;  // "excluded", "disabled", "ok", "cannot analyze"
  term::Color colour;
};

ModStatus mod_status(const kelm::input::inspect::DetectedPlaysetMod& mod, const std::set<std::string>& exclusions);

}  // namespace kelm_cli::tui::browser::render
