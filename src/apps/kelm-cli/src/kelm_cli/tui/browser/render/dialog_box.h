#pragma once
// A dialog over the whole screen: a popup of the preferred size centred on the screen, the cells
// under it cleared, its lines inside.

#include <cstdint>
#include <string>

#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::browser::render {

struct DialogLook {
  std::string title;
  term::Color colour;
  std::uint16_t width = 0;
  std::uint16_t height = 0;  // preferred; the lines' count plus the borders for most dialogs
  bool wrap = false;
};

void draw_dialog(const DialogLook& look, term::Text lines, term::Buffer& buffer);

// The rows a dialog of these lines asks for: one per line and the two borders.
std::uint16_t dialog_height(const term::Text& lines);

}  // namespace kelm_cli::tui::browser::render
