// What the c key copies: the text of whatever has the focus.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/render/plain_text.h"
#include "kelm_cli/tui/browser/render/playset_view.h"
#include "kelm_cli/tui/browser/render/unit_detail.h"

namespace kelm_cli::tui::browser::app {
namespace {

// Name, then position and id, each on its own line; version, dependencies and source error add a
// line only when present, so a mod with none of them gives two lines.
std::string focused_mod_detail(const DetectedPlaysetMod& mod) {
  std::vector<std::string> lines{mod.name, fmt::format("#{} {}", mod.position, mod.id)};
  if (mod.version) lines.push_back(fmt::format("version {}", *mod.version));
  if (!mod.declared_dependencies.empty())
    lines.push_back(fmt::format("depends on: {}", fmt::join(mod.declared_dependencies, ", ")));
  if (mod.source_error) lines.push_back(*mod.source_error);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace

// Picks the text by view first, then by the focused panel.
std::string App::focused_text() const {
  if (review_layout()) {
    const std::vector<std::size_t> visible = visible_units();
    // Covers a filter or search that matches nothing: the copied text is empty.
    if (selected_unit >= visible.size()) return {};
    // selected_unit is a row of the visible list, not an index into the units: with visible units
    // {2, 5, 9}, row 1 is units[5].
    const auto& unit = analysis()->units[visible[selected_unit]];
    if (review_focus == ReviewFocus::Detail) return render::plain_text(render::unit_detail(unit));
    return unit.path;
  }
  // What the Issues panel shows, without the blank line that ends its last entry.
  const auto issues = [&] {
    std::string text = render::plain_text(render::issue_panel_lines(*this));
    while (text.ends_with('\n')) text.pop_back();
    return text;
  };
  const DetectedPlaysetMod* mod = focused_mod();
  // The issues do not depend on a selected mod, so they can be copied even from an empty playset.
  if (mod == nullptr) return playset_focus == PlaysetFocus::Issues ? issues() : std::string();
  switch (playset_focus) {
    case PlaysetFocus::Mods:
      return fmt::format("#{} {} {}", mod->position, mod->id, mod->name);
    case PlaysetFocus::Detail:
      return focused_mod_detail(*mod);
    case PlaysetFocus::Issues:
      // Leaves the switch for the shared return below.
      break;
  }
  return issues();
}

}  // namespace kelm_cli::tui::browser::app
