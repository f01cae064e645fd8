#pragma once
// How a review disposition looks wherever the browser shows one: its label and its colour.

#include <string_view>

#include "kelm/merge/review/review_unit.h"
#include "kelm_cli/tui/term/style.h"

namespace kelm_cli::tui::browser::render {

// "safe", "copy", "needs_user_choice", "unsupported_input", "engine_failure", "deferred".
std::string_view disposition_label(kelm::merge::review::ReviewDisposition disposition);

// Safe green, copy blue, needs_user_choice yellow, unsupported_input magenta, engine_failure red,
// deferred dark gray.
term::Color disposition_colour(kelm::merge::review::ReviewDisposition disposition);

}  // namespace kelm_cli::tui::browser::render
