/*
 * Divides the area and hands each part to one panel function. The next step gets a strip of five
 * rows across the full width; below it the mods table takes 62 percent of the width, and the
 * remaining column holds the selected mod in nine rows above the issues. The panels share `app`,
 * passed by mutable reference so that they can write back to it.
 */
#include "kelm_cli/tui/browser/render/playset_view.h"

#include <array>

#include "kelm_cli/tui/term/layout.h"

namespace kelm_cli::tui::browser::render {

void draw_playset_view(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  using term::Constraint;
  constexpr std::array rows{Constraint::length(5), Constraint::min(3)};
  const auto main = term::split(area, term::Direction::vertical, rows);
  constexpr std::array columns{Constraint::percentage(62), Constraint::percentage(38)};
  const auto rest = term::split(main[1], term::Direction::horizontal, columns);
  constexpr std::array right{Constraint::length(9), Constraint::min(3)};
  const auto side = term::split(rest[1], term::Direction::vertical, right);
  draw_next_step(main[0], app, buffer);
  draw_mods_table(rest[0], app, buffer);
  draw_selected_mod(side[0], app, buffer);
  draw_issues(side[1], app, buffer);
}

}  // namespace kelm_cli::tui::browser::render
