// The units list: one line per unit that passes the filter and the search, its disposition's tag
// and its path. Only the lines the list shows are built: a large merge has tens of thousands.
#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/disposition_look.h"
#include "kelm_cli/tui/browser/render/padding.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/review_view.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/list.h"
#include "kelm_cli/tui/term/scroll.h"

namespace kelm_cli::tui::browser::render {
namespace {

using kelm::merge::review::ReviewDisposition;

// The length of the longest tag, CHOOSE. Shorter tags are padded to it so that the paths line up,
// and the path width is computed from it too, so a longer tag means raising it.
constexpr std::size_t kUnitTagWidth = 6;

std::string_view unit_tag(ReviewDisposition disposition) {
  switch (disposition) {
    case ReviewDisposition::Safe:
      return "SAFE";
    case ReviewDisposition::Copy:
      return "COPY";
    case ReviewDisposition::NeedsUserChoice:
      return "CHOOSE";
    case ReviewDisposition::UnsupportedInput:
      return "UNSUP";
    case ReviewDisposition::EngineFailure:
      return "FAIL";
    case ReviewDisposition::Deferred:
      break;
  }
  return "DEFER";
}

// `path_width`: the cells left for the path, which loses its beginning when it is longer.
term::Line unit_item(const kelm::merge::review::ReviewUnit& unit, std::size_t path_width) {
  return term::Line(std::vector<term::Span>{
      {padded_right(unit_tag(unit.disposition), kUnitTagWidth),
       term::fg(disposition_colour(unit.disposition)).with(term::modifier::bold)},
      {" ", {}},
      {shortened_from_left(unit.path, path_width), {}},
  });
}

}  // namespace

void draw_units_list(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                     std::span<const std::size_t> visible, term::Buffer& buffer) {
  // A selection past the end of the filtered list, or any selection in an empty one, counts as
  // none: no row is highlighted.
  const std::optional<std::size_t> selected =
      app.selected_unit < visible.size() ? std::optional(app.selected_unit) : std::nullopt;
  // Clipped to the buffer before the border is taken off, so rows and widths count only cells that
  // exist on screen.
  const term::Rect inside = area.intersection(buffer.area()).inner(1);
  const std::size_t rows = inside.height;
  // With 40 cells inside and a two-cell selection symbol, 6 + 1 + 2 are taken and 31 remain for
  // the path; without a selection it gets 33. The check on the next line keeps the unsigned
  // subtraction from wrapping in a very narrow panel.
  const std::size_t taken = kUnitTagWidth + 1 + (selected ? term::display_width(selected_row_symbol) : 0);
  const std::size_t path_width = inside.width > taken ? inside.width - taken : 0;
  const std::size_t offset = term::kept_first_row(app.units_offset, selected, rows, visible.size());

  term::List list;
  // `visible` holds indices into `analysis.units`, not units. With offset 100 and 20 rows, only
  // entries 100 to 119 are built.
  for (std::size_t i = offset; i < visible.size() && i - offset < rows; ++i)
    list.items.push_back(unit_item(analysis.units[visible[i]], path_width));
  // The list holds just the built window, so its selection is relative to it: row 105 at offset
  // 100 becomes 5. This relies on the offset never being past the selected row.
  if (selected) list.selected = *selected - offset;
  list.highlight_style = selected_row_style;
  list.highlight_symbol = selected_row_symbol;
  list.block = tinted_panel(fmt::format(" Units · {}/{} ", visible.size(), analysis.units.size()),
                            term::colors::dark_gray, app.review_focus == app::ReviewFocus::List);
  list.render(area, buffer);
  app.units_area = area;
  // Kept for the next draw, which starts from this offset when it picks the first row.
  app.units_offset = offset;
}

}  // namespace kelm_cli::tui::browser::render
