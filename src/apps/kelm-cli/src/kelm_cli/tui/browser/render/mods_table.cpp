// The mods table: the detected playset's mods in load order with their id, version and status,
// the selected one marked. Only the rows the table shows are built.
#include <array>

#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/mod_status.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/playset_view.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/scroll.h"
#include "kelm_cli/tui/term/table.h"

namespace kelm_cli::tui::browser::render {
namespace {

using kelm::input::inspect::DetectedPlaysetMod;
using term::Constraint;

// Wider than this, the table has room for a Version column.
constexpr std::uint16_t kModsNarrowWidth = 89;

// The cells here, the cells of mod_row and the widths in draw_mods_table must agree in number and
// order. The same `wide` flag goes to all three, so Version appears as the fourth column
// everywhere or nowhere.
term::TableRow mods_header(bool wide) {
  term::TableRow header;
  header.cells = {"  #", "Mod", "Workshop id"};
  if (wide) header.cells.emplace_back("Version");
  header.cells.emplace_back("Status");
  header.style = term::fg(term::colors::cyan).with(term::modifier::bold);
  return header;
}

term::TableRow mod_row(const DetectedPlaysetMod& mod, const std::set<std::string>& exclusions, bool wide) {
  const ModStatus status = mod_status(mod, exclusions);
  const bool excluded = exclusions.contains(mod.id);
  term::TableRow row;
  // Right-aligned in three cells, to line up with the "  #" heading and the column's fixed width
  // of 3.
  row.cells.emplace_back(fmt::format("{:>3}", mod.position), hint_style);
  // Crossing out marks the user's own exclusion; a mod disabled in the launcher keeps its plain
  // name and differs by its status.
  row.cells.emplace_back(mod.name, excluded ? hint_style.with(term::modifier::crossed_out) : term::Style{});
  row.cells.emplace_back(mod.id, hint_style);
  if (wide) row.cells.emplace_back(mod.version.value_or(""), hint_style);
  row.cells.emplace_back(fmt::format("● {}", status.label), term::fg(status.colour));
  return row;
}

}  // namespace

void draw_mods_table(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  // Stands in for the list when there is no playset, so the code below needs no null checks and
  // simply builds no rows. The reference binds to one of the two lists without copying it.
  static const std::vector<DetectedPlaysetMod> kNoMods;
  const auto& mods = app.inspection && app.inspection->playset ? app.inspection->playset->mods : kNoMods;
  const bool wide = area.width > kModsNarrowWidth;
  // An index beyond the list becomes no selection, so nothing is highlighted and an empty playset
  // needs no special case.
  const std::optional<std::size_t> selected =
      app.selected_mod < mods.size() ? std::optional(app.selected_mod) : std::nullopt;
  // The table's rows below its border and header.
  const term::Rect inside = area.intersection(buffer.area()).inner(1);
  // One row goes to the header: an area 20 rows high has 18 inside its border and 17 for mods. The
  // test keeps a panel of no height from wrapping below zero.
  const std::size_t body_rows = inside.height > 0 ? inside.height - 1u : 0u;
  // Starts from the offset of the last frame, so the list stays put between frames and need not be
  // placed anew around the selection.
  const std::size_t offset = term::kept_first_row(app.mods_offset, selected, body_rows, mods.size());

  term::Table table;
  table.widths = {Constraint::length(3), Constraint::min(12), Constraint::length(10)};
  if (wide) table.widths.push_back(Constraint::length(9));
  table.widths.push_back(Constraint::length(16));
  table.header = mods_header(wide);
  for (std::size_t i = offset; i < mods.size() && i - offset < body_rows; ++i)
    table.rows.push_back(mod_row(mods[i], app.exclusions, wide));
  // The table knows just the rows built above, so the index is made relative to them: mod 25 with
  // offset 20 is row 5. This needs an offset no greater than the selection, or the subtraction
  // would wrap.
  if (selected) table.selected = *selected - offset;
  table.highlight_style = selected_row_style;
  table.highlight_symbol = selected_row_symbol;
  table.block = tinted_panel(fmt::format(" Mods · {} in load order (later wins) ", mods.size()), term::colors::dark_gray,
                             app.playset_focus == app::PlaysetFocus::Mods);
  table.render(area, buffer);
  app.mods_area = area;
  // Kept for the next frame's start and for turning a clicked row back into a mod; it must be the
  // offset these rows were built with.
  app.mods_offset = offset;
}

}  // namespace kelm_cli::tui::browser::render
