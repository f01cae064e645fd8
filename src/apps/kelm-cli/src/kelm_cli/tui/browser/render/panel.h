#pragma once
// The browser's bordered panels and popups.

#include <string>
#include <string_view>

#include "kelm_cli/tui/term/block.h"

namespace kelm_cli::tui::browser::render {

// A panel with a fixed title: rounded and dark gray, or thick and cyan with the title marked
// " ▸{title}" when it has the focus.
term::Block panel(std::string_view title, bool focused);

// A panel in the caller's colour while unfocused; focused, it looks like any focused panel.
term::Block tinted_panel(std::string title, term::Color colour, bool focused);

// A popup's box: rounded, border and bold title in one colour. Callers that draw over other
// content clear the cells under it first.
term::Block popup(std::string title, term::Color colour);

}  // namespace kelm_cli::tui::browser::render
