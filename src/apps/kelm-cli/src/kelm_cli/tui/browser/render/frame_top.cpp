// The two rows above the main area: the header with the view tabs, and the Input panel with the
// game, the base data and the playset that the inspection found.
#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/frame_parts.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/padding.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {
namespace {

using kelm::input::inspect::BaseDataState;
using kelm::input::inspect::CurrentEu4Input;

// The longest label, "Base data", has 9 characters, which leaves two blanks before the value;
// "Game" is followed by seven.
constexpr std::size_t kInputLabelWidth = 11;

term::Span input_label(std::string_view label) { return hint_text(padded_right(label, kInputLabelWidth)); }

// The path goes into the last span behind two blanks, the form that shorten_trailing_path looks
// for. A game without a known path still gives a full line.
term::Line game_line(const CurrentEu4Input& input) {
  const auto& game = input.game;
  return term::Line(std::vector<term::Span>{
      input_label("Game"),
      {fmt::format("{} {}", game.name, game.version.value_or("(version unknown)")), {}},
      hint_text(game.install_path ? fmt::format("  {}", path_display(*game.install_path)) : "  not found"),
  });
}

term::Line base_data_line(const CurrentEu4Input& input) {
  const auto& base = input.base_data;
  // Missing is the starting value, so a state that is neither Ready nor Stale shows as missing in
  // red.
  std::string_view word = "missing";
  term::Color colour = term::colors::red;
  if (base.state == BaseDataState::Ready) word = "ready", colour = term::colors::green;
  if (base.state == BaseDataState::Stale) word = "stale", colour = term::colors::yellow;
  return term::Line(std::vector<term::Span>{
      input_label("Base data"),
      {fmt::format("● {}", word), term::fg(colour).with(term::modifier::bold)},
      {fmt::format(" {}", base.version.value_or("")), {}},
      hint_text(fmt::format("  {}", base.detail)),
  });
}

term::Line playset_line(const CurrentEu4Input& input) {
  // Without a playset the line is complete with its red note, which has no leading blanks and is
  // therefore left alone by shorten_trailing_path.
  if (!input.playset)
    return term::Line(std::vector<term::Span>{input_label("Playset"),
                                              {"no launcher playset found", term::fg(term::colors::red)}});
  const auto& playset = *input.playset;
  return term::Line(std::vector<term::Span>{
      input_label("Playset"),
      {fmt::format("{} · {} mods", playset.name, playset.mods.size()), {}},
      hint_text(fmt::format("  {}", path_display(playset.source_path))),
  });
}

// The line's last piece, a path after two blanks, loses the path's beginning when the line would
// not fit `width` cells: on a narrow screen the end of a path is what tells it apart.
void shorten_trailing_path(term::Line& line, std::size_t width) {
  // Guards the spans.size() arithmetic and the back() call below, neither of which is valid for a
  // line without spans.
  if (line.spans.empty()) return;
  std::size_t used = 0;
  // Adds up the display width of all spans but the last, in cells and not bytes, because
  // characters such as "·" take several bytes in UTF-8.
  for (std::size_t i = 0; i + 1 < line.spans.size(); ++i) used += term::display_width(line.spans[i].text);
  std::string& last = line.spans.back().text;
  // A last span without the two blanks is not treated as a path, and a line that already fits
  // stays whole.
  if (!last.starts_with("  ") || used + term::display_width(last) <= width) return;
  // With width 60 and 30 cells used, the path gets 28 cells after its two blanks. The comparison
  // keeps the unsigned subtraction from wrapping on a very narrow screen; the room is then 0.
  const std::size_t room = width > used + 2 ? width - used - 2 : 0;
  last = "  " + shortened_from_left(std::string_view(last).substr(2), room);
}

}  // namespace

void draw_header(const term::Rect& area, const app::App& app, term::Buffer& buffer) {
  // The same test as in draw_main_area, so the Review chip lights up when that view can really be
  // shown, and not merely when it was asked for.
  const bool review = app.analysis() != nullptr && app.view == app::BrowserView::Review;
  const term::Style inactive = hint_style;
  term::Paragraph left;
  left.text.push_back(term::Line(std::vector<term::Span>{
      {" kelm ", chip_style},
      {"  EU4 merge analysis   ", term::Style{}.with(term::modifier::bold)},
      {" Playset ", review ? inactive : chip_style},
      {" Review ", review ? chip_style : inactive},
      {" ", {}},
  }));
  left.render(area, buffer);
  // A second paragraph over the same row lets one line hold left-aligned and right-aligned text.
  // It is rendered after the tabs, so its text wins where the two meet on a narrow screen.
  term::Paragraph right;
  right.text.push_back(term::Line(std::vector<term::Span>{hint_text("analysis writes nothing ")}, term::Alignment::right));
  right.render(area, buffer);
}

void draw_input_panel(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  term::Paragraph paragraph;
  if (!app.inspection) {
    paragraph.text.emplace_back("◌ Inspecting the installed EU4 game and launcher playset…", term::fg(term::colors::cyan));
  } else {
    paragraph.text = {game_line(*app.inspection), base_data_line(*app.inspection), playset_line(*app.inspection)};
    // The width that text really has: the panel clipped to the screen, less one border cell on
    // each side, so 80 columns give 78.
    const std::size_t width = area.intersection(buffer.area()).inner(1).width;
    shorten_trailing_path(paragraph.text[0], width);
    shorten_trailing_path(paragraph.text[2], width);
  }
  paragraph.block = panel(" Input ", false);
  paragraph.render(area, buffer);
  // Recorded on both branches, so the panel can be hit by the mouse while the inspection still
  // runs.
  app.input_area = area;
}

}  // namespace kelm_cli::tui::browser::render
