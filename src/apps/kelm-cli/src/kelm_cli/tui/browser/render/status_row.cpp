// The status row: the keys that do something in the current context, and a warning while the
// mouse is released to the terminal.
#include <utility>

#include "kelm_cli/tui/browser/render/frame_parts.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {
namespace {

using Hints = std::vector<std::pair<std::string_view, std::string_view>>;

template <typename... Phases>
bool status_in_phase(const app::App& app) {
  return (std::holds_alternative<Phases>(app.phase) || ...);
}

Hints context_hints(const app::App& app) {
  if (app.help_open) return {{"any key", "close"}};
  if (app.confirm_leave_out) return {{"y", "analyze without them"}, {"Esc", "cancel"}};
  if (app.confirm_build) return {{"y", "build"}, {"Esc", "cancel"}};
  if (status_in_phase<app::phase::BuildingBaseData>(app)) return {{"q", "quit"}};
  if (app.options_dialog) return {{"Space", "toggle"}, {"Esc", "close"}};
  if (status_in_phase<app::phase::Inspecting>(app)) return {{"?", "keys"}, {"q", "quit"}};
  if (status_in_phase<app::phase::Analyzing>(app)) return {{"?", "keys"}, {"q", "cancel and quit"}};
  if (app.review_focus == app::ReviewFocus::Search) return {{"type", "filter paths"}, {"Enter", "keep"}, {"Esc", "clear"}};
  if (app.analysis() != nullptr && app.view == app::BrowserView::Review)
    return {{"↑↓", "move"}, {"Tab", "panel"}, {"0-6", "filter"}, {"/", "search"}, {"c", "copy"},
            {"i", "playset"}, {"r", "refresh"}, {"?", "keys"}, {"q", "quit"}};
  if (app.can_analyze())
    return {{"a", "analyze"}, {"x", "exclude"}, {"R", "repair"}, {"Tab", "panel"},
            {"c", "copy"},    {"r", "refresh"}, {"?", "keys"},   {"q", "quit"}};
  if (app.analysis_input_ready)
    return {{"X", "exclude broken"}, {"R", "repair all"}, {"x", "exclude"}, {"Tab", "panel"},
            {"c", "copy"},           {"r", "refresh"},    {"?", "keys"},   {"q", "quit"}};
  return {{"R", "repair"}, {"Tab", "panel"}, {"c", "copy"}, {"r", "refresh"}, {"?", "keys"}, {"q", "quit"}};
}

// The base data can be built from here: the browser is at rest with nothing open, the data is
// not ready and the game was found.
bool offers_base_data_build(const app::App& app) {
  return status_in_phase<app::phase::Ready, app::phase::Analyzed, app::phase::AnalysisFailed>(app) &&
         !app.base_data_ready && !app.options_dialog && !app.confirm_leave_out && !app.confirm_build && !app.help_open &&
         app.review_focus != app::ReviewFocus::Search && app.data_build_args().has_value();
}

std::size_t hint_width(std::string_view key, std::string_view label) {
  std::size_t width = 0;
  for (const term::Span& span : key_hint(key, label)) width += term::display_width(span.text);
  return width;
}

// On a narrow screen the hints before the last two give way, from the end, so that `? keys` and
// `q quit` stay in sight.
void fit_hints(Hints& hints, std::size_t width) {
  const auto total = [&] {
    std::size_t sum = 1;
    for (const auto& [key, label] : hints) sum += hint_width(key, label);
    return sum;
  };
  while (hints.size() > 2 && total() > width) hints.erase(hints.end() - 3);
}

}  // namespace

void draw_status_row(const term::Rect& area, const app::App& app, term::Buffer& buffer) {
  Hints hints = context_hints(app);
  if (offers_base_data_build(app)) hints.insert(hints.begin(), {"B", "build base data"});
  const std::size_t released = app.mouse_captured ? 0 : term::display_width("mouse released (m)");
  fit_hints(hints, area.width > released ? area.width - released : 0);
  std::vector<term::Span> spans{term::Span{" ", {}}};
  for (const auto& [key, label] : hints) {
    auto hint = key_hint(key, label);
    spans.insert(spans.end(), std::make_move_iterator(hint.begin()), std::make_move_iterator(hint.end()));
  }
  if (!app.mouse_captured) spans.push_back(term::Span{"mouse released (m)", term::fg(term::colors::yellow)});
  term::Paragraph paragraph;
  paragraph.text.push_back(term::Line(std::move(spans)));
  paragraph.render(area, buffer);
}

}  // namespace kelm_cli::tui::browser::render
