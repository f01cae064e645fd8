// The keys of the two views: the Playset view's exclusions and panel focus, the Review view's
// filter, search and units list.
#include <algorithm>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/app/navigation.h"

namespace kelm_cli::tui::browser::app {

using term::KeyCode;

void App::handle_playset_key(const term::KeyEvent& key) {
  if (is_char(key, U'X')) {
    // The pointers lead into the playset while the loop changes only the exclusions, so they stay
    // valid during the inserts.
    const auto problems = problem_mods();
    for (const DetectedPlaysetMod* mod : problems) exclusions.insert(mod->id);
    if (problems.empty()) error_line = "Every mod can be analyzed; nothing to exclude.";
  } else if (is_char(key, U'x')) {
    toggle_exclusion();
  } else if (is_char(key, U'/') || (key.code == KeyCode::character && key.character >= U'0' && key.character <= U'6')) {
    error_line = analysis() != nullptr ? std::string("The filter and search work on the review: press i to return to it.")
                                       : "The filter and search work on the review. " + no_review_reason();
  } else if (key.code == KeyCode::tab) {
    // Tab goes round Mods, Detail, Issues and back to Mods; Shift-Tab below takes the same ring
    // the other way.
    playset_focus = playset_focus == PlaysetFocus::Mods     ? PlaysetFocus::Detail
                    : playset_focus == PlaysetFocus::Detail ? PlaysetFocus::Issues
                                                            : PlaysetFocus::Mods;
  } else if (key.code == KeyCode::back_tab) {
    playset_focus = playset_focus == PlaysetFocus::Mods     ? PlaysetFocus::Issues
                    : playset_focus == PlaysetFocus::Issues ? PlaysetFocus::Detail
                                                            : PlaysetFocus::Mods;
  } else if (const auto move = nav_move(key)) {
    if (playset_focus == PlaysetFocus::Mods) {
      const auto* mods = playset_mods();
      // An empty or absent list gives last 0, which keeps the row at 0 and avoids 0 - 1 wrapping
      // round.
      const std::size_t last = mods && !mods->empty() ? mods->size() - 1 : 0;
      const std::size_t row = moved_row(selected_mod, last, *move);
      if (row != selected_mod) mod_detail_scroll = 0;
      selected_mod = row;
    } else {
      // A reference, so that the move is written back to the scroll of whichever text panel has
      // the focus.
      std::uint16_t& scroll = playset_focus == PlaysetFocus::Detail ? mod_detail_scroll : issues_scroll;
      scroll = moved_scroll(scroll, *move);
    }
  }
  // Esc matches no branch above, so it is handled here whatever panel has the focus. Without an
  // analysis there is no review to go to and the view stays.
  if (key.code == KeyCode::esc && analysis() != nullptr) view = BrowserView::Review;
}

void App::toggle_exclusion() {
  const DetectedPlaysetMod* mod = focused_mod();
  if (mod == nullptr) {
    error_line = no_mod_reason();
    return;
  }
  // erase returns how many ids it removed: 0 means the mod was not excluded, so it is added now.
  if (!exclusions.erase(mod->id)) exclusions.insert(mod->id);
}

void App::handle_review_key(const term::KeyEvent& key) {
  // The digits and / are tested before the focus, so they work from the list and the detail panel
  // alike. Key 3 gives filter value 2.
  if (key.code == KeyCode::character && key.character >= U'0' && key.character <= U'6') {
    // Keys 1 to 6 pick one disposition in review order, 0 every unit.
    set_disposition_filter(key.character == U'0' ? kAllDispositions
                                                 : static_cast<std::uint8_t>(key.character - U'1'));
    return;
  }
  if (is_char(key, U'/')) {
    review_focus = ReviewFocus::Search;
    return;
  }
  if (review_focus == ReviewFocus::List) {
    handle_review_list_key(key);
    return;
  }
  // Reached when the list does not have the focus: these keys lead back to it, and the list moves
  // scroll the text instead.
  if (key.code == KeyCode::left || key.code == KeyCode::tab || key.code == KeyCode::back_tab ||
      key.code == KeyCode::esc) {
    review_focus = ReviewFocus::List;
  } else if (const auto move = nav_move(key)) {
    unit_detail_scroll = moved_scroll(unit_detail_scroll, *move);
  }
}

void App::handle_review_list_key(const term::KeyEvent& key) {
  const std::size_t visible = visible_units().size();
  if (key.code == KeyCode::enter || key.code == KeyCode::right || key.code == KeyCode::tab ||
      key.code == KeyCode::back_tab) {
    // With no unit under the selection, as in an empty list, the focus stays where it is.
    if (selected_unit < visible) review_focus = ReviewFocus::Detail;
  } else if (key.code == KeyCode::esc) {
    // Esc clears the search but leaves the disposition filter as it is.
    if (!search_query.empty()) set_search_query({});
  } else if (const auto move = nav_move(key)) {
    const std::size_t row = moved_row(selected_unit, visible > 0 ? visible - 1 : 0, *move);
    if (row != selected_unit) unit_detail_scroll = 0;
    selected_unit = row;
  }
}

std::optional<std::string> App::selected_unit_id() const {
  const std::vector<std::size_t> visible = visible_units();
  if (selected_unit >= visible.size()) return std::nullopt;
  // analysis() needs no null check here: visible_units is empty without an analysis, so the line
  // above has already returned.
  return analysis()->units[visible[selected_unit]].id;
}

// Finds the unit by id because its row may have changed. If it is no longer visible, or no id is
// given, the first row stays selected; the detail scroll returns to the top in every case.
void App::reselect_unit(const std::optional<std::string>& id) {
  selected_unit = 0;
  unit_detail_scroll = 0;
  if (!id) return;
  const std::vector<std::size_t> visible = visible_units();
  // Relies on the analysis still being there when an id is passed; the two setters below take the
  // id from it just before.
  const auto& units = analysis()->units;
  const auto found = std::ranges::find_if(visible, [&](std::size_t i) { return units[i].id == *id; });
  if (found != visible.end()) selected_unit = static_cast<std::size_t>(found - visible.begin());
}

void App::set_search_query(std::string query) {
  // The id must be read before the query changes, since selected_unit is a row of the old list. A
  // unit on row 5 that becomes row 1 under the new query is then found again at row 1.
  const std::optional<std::string> id = selected_unit_id();
  search_query = std::move(query);
  reselect_unit(id);
}

void App::set_disposition_filter(std::uint8_t filter) {
  // Same order as for the query: take the id under the old filter, then change it, then find the
  // unit's new row.
  const std::optional<std::string> id = selected_unit_id();
  disposition_filter = filter;
  reselect_unit(id);
}

}  // namespace kelm_cli::tui::browser::app
