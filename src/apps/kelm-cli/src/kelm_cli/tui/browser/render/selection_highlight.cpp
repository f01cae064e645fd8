// The mouse text selection over the drawn frame: its cells in reverse video, toggled, so that a
// selection over text already shown reversed stands out too.
#include "kelm_cli/tui/browser/render/frame_parts.h"
#include "kelm_cli/tui/browser/render/selection.h"

namespace kelm_cli::tui::browser::render {

void draw_selection_highlight(const app::App& app, term::Buffer& buffer) {
  const term::Rect clip = app.selection_area.intersection(buffer.area());
  for (const ScreenCell& cell : selection_cells(app.selection, clip)) {
    if (!buffer.contains(cell.column, cell.row)) continue;
    term::Cell& c = buffer.at(cell.column, cell.row);
    c.modifiers ^= term::modifier::reversed;
  }
}

}  // namespace kelm_cli::tui::browser::render
