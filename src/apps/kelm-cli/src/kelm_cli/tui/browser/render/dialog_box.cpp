/*
 * Clears a popup area in the buffer and renders the given lines there as one paragraph; the height
 * helper gives the look's preferred height and has to be called before the lines are moved into
 * the draw call.
 */
#include "kelm_cli/tui/browser/render/dialog_box.h"

#include <algorithm>

#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/popup_area.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {

void draw_dialog(const DialogLook& look, term::Text lines, term::Buffer& buffer) {
  const term::Rect area = popup_area(buffer.area(), look.width, look.height);
  buffer.clear(area);
  term::Paragraph paragraph;
  paragraph.text = std::move(lines);
  paragraph.block = popup(look.title, look.colour);
  paragraph.wrap = look.wrap;
  paragraph.render(area, buffer);
}

std::uint16_t dialog_height(const term::Text& lines) {
  // Two lines ask for four rows. Without the cap the cast would wrap, and 65,536 rows would become
  // 0.
  return static_cast<std::uint16_t>(std::min<std::size_t>(lines.size() + 2, 0xffff));
}

}  // namespace kelm_cli::tui::browser::render
