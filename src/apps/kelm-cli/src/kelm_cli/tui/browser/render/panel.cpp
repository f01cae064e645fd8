/*
 * Builds the border and title styles of the browser's boxes; drawing them is left to the caller.
 * Both panel functions choose between one focused look and the rounded look, so a change to
 * `focused_block` reaches every focused panel, while popups have no focus and are rounded in the
 * given colour.
 */
#include "kelm_cli/tui/browser/render/panel.h"

#include <fmt/format.h>

namespace kelm_cli::tui::browser::render {
namespace {

term::Block rounded_block(std::string title, term::Color colour) {
  term::Block block;
  block.borders = term::border_sets::rounded;
  block.border_style = term::fg(colour);
  block.title = term::Line(std::move(title), term::fg(colour).with(term::modifier::bold));
  return block;
}

// The mark goes directly before the title, so a title with its own leading blank, such as " Detail
// ", becomes " ▸ Detail ".
term::Block focused_block(std::string_view title) {
  term::Block block;
  block.borders = term::border_sets::thick;
  block.border_style = term::fg(term::colors::cyan);
  block.title = term::Line(fmt::format(" ▸{}", title), term::fg(term::colors::cyan).with(term::modifier::bold));
  return block;
}

}  // namespace

term::Block panel(std::string_view title, bool focused) {
  return focused ? focused_block(title) : rounded_block(std::string(title), term::colors::dark_gray);
}

// `colour` has no effect while the panel is focused.
term::Block tinted_panel(std::string title, term::Color colour, bool focused) {
  return focused ? focused_block(title) : rounded_block(std::move(title), colour);
}

term::Block popup(std::string title, term::Color colour) { return rounded_block(std::move(title), colour); }

}  // namespace kelm_cli::tui::browser::render
