#pragma once
// Where a popup goes: its preferred size cut to a reference rectangle, centred in it.

#include <cstdint>

#include "kelm_cli/tui/term/rect.h"

namespace kelm_cli::tui::browser::render {

// Width and height at most the reference's, centred with integer halves (rounded down); the right
// and bottom edges stop at 65535.
term::Rect popup_area(const term::Rect& reference, std::uint16_t width, std::uint16_t height);

}  // namespace kelm_cli::tui::browser::render
