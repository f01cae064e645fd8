// The mouse over the panels the screen showed last: focus, row selection, wheel scrolling, and
// the start of a text selection that the session copies once the button is released.
#include <algorithm>
#include <array>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/app/navigation.h"

namespace kelm_cli::tui::browser::app {
namespace {

using term::MouseButton;
using term::MouseKind;
using term::Rect;

constexpr int kMouseScrollRows = 3;

// The right and bottom edges are exclusive, so a rect without width or height holds no cell, and
// panels that merely touch never both claim one.
bool mouse_panel_holds(const Rect& rect, std::uint16_t column, std::uint16_t row) {
  return rect.x <= column && column < rect.right() && rect.y <= row && row < rect.bottom();
}

// One cell in from every edge, saturating.
Rect mouse_panel_inside(const Rect& rect) {
  // Shrinking by two takes off both borders: x 4 and width 10 become x 5 and width 8. A width of 0
  // or 1 becomes 0 instead of wrapping round to a huge unsigned value.
  const auto grow = [](std::uint16_t v) { return static_cast<std::uint16_t>(v == 65535 ? v : v + 1); };
  const auto shrink = [](std::uint16_t v) { return static_cast<std::uint16_t>(v < 2 ? 0 : v - 2); };
  return Rect{grow(rect.x), grow(rect.y), shrink(rect.width), shrink(rect.height)};
}

// Between `start` and the larger of `start` and start + extent - 1 (at most 65535).
std::uint16_t mouse_clamped_into(std::uint16_t v, std::uint16_t start, std::uint16_t extent) {
  // The sum is made in long because start + extent can pass 16 bits. With start 5 and extent 3 the
  // last cell is 7, so 9 becomes 7. With extent 0 the sum gives 4, which is raised to 5, since
  // std::clamp needs its low bound not to exceed its high one.
  const long last = std::min(65535L, std::max<long>(start, long{start} + extent - 1));
  return static_cast<std::uint16_t>(std::clamp<long>(v, start, last));
}

render::ScreenCell mouse_clamped_to(const Rect& rect, std::uint16_t column, std::uint16_t row) {
  return {mouse_clamped_into(column, rect.x, rect.width), mouse_clamped_into(row, rect.y, rect.height)};
}

// The row moved by `delta` within 0 and `last`.
std::size_t mouse_moved_row(std::size_t row, std::size_t last, int delta) {
  // Only the sign of `delta` counts; the distance is the constant. Row 10 goes to 7, row 2 to 0,
  // and the outer min pulls back a row that lies beyond a list that has shrunk.
  if (delta < 0) return std::min(row > kMouseScrollRows ? row - kMouseScrollRows : 0, last);
  // Compares the rows still left below instead of adding first, so nothing can overflow or wrap.
  // With last 7, row 3 has four left and goes to 6, while row 5 has two left and stops at 7.
  return std::min(last - std::min(last, row) > kMouseScrollRows ? row + kMouseScrollRows : last, last);
}

}  // namespace

void App::handle_mouse(const term::MouseEvent& event) {
  // An open dialog or an active search line swallows the whole event, so the panels beneath
  // neither take focus nor move.
  if (options_dialog || confirm_leave_out || help_open || review_focus == ReviewFocus::Search) return;
  const bool left = event.button == MouseButton::left;
  if (event.kind == MouseKind::drag && left) {
    // A drag counts only after a left press has set the anchor and the area. The end cell is
    // clamped to that area, so the selection stays in the panel where it began even when the
    // pointer leaves it.
    if (!selecting) return;
    has_selection = true;
    const render::ScreenCell end = mouse_clamped_to(selection_area, event.column, event.row);
    selection = render::Selection{selection_anchor.column, selection_anchor.row, end.column, end.row};
    return;
  }
  if (event.kind == MouseKind::release && left) {
    selecting = false;
    // A press does not reset `selection`, so without a drag these are still the cells of an
    // earlier one; has_selection must be checked as well. A drag that ends back on its anchor cell
    // selects nothing and is dropped.
    const bool moved = selection.end_column != selection.anchor_column || selection.end_row != selection.anchor_row;
    if (has_selection && moved) copy_requested = true;
    else has_selection = false;
    return;
  }
  // A left press goes on below as a click too, so one press both sets the anchor and moves focus
  // or row.
  if (event.kind == MouseKind::press && left) start_mouse_selection(event);
  int scroll = 0;
  if (event.kind == MouseKind::wheel_down) scroll = kMouseScrollRows;
  else if (event.kind == MouseKind::wheel_up) scroll = -kMouseScrollRows;
  // Any button's press counts as a click here, though only the left one starts a text selection.
  const bool click = event.kind == MouseKind::press;
  if (!click && scroll == 0) return;
  if (review_layout()) click_review(event, scroll, click);
  else click_playset(event, scroll, click);
}

void App::start_mouse_selection(const term::MouseEvent& event) {
  const std::array review_panels{&input_area, &summary_area, &units_area, &unit_detail_area};
  const std::array playset_panels{&input_area, &status_area, &mods_area, &mod_detail_area, &issues_area};
  // The arrays hold four and five pointers and so differ in type; the spans give both branches a
  // common one. They only borrow the arrays, which live until the function returns.
  const std::span<const Rect* const> panels =
      review_layout() ? std::span<const Rect* const>(review_panels) : std::span<const Rect* const>(playset_panels);
  const auto hit =
      std::ranges::find_if(panels, [&](const Rect* r) { return mouse_panel_holds(*r, event.column, event.row); });
  // A press outside the listed panels gets a strip one row high across the screen, so a drag from
  // there stays on the pressed row.
  selection_area = hit != panels.end() ? mouse_panel_inside(**hit) : Rect{0, event.row, 65535, 1};
  selecting = true;
  selection_anchor = mouse_clamped_to(selection_area, event.column, event.row);
  // The press alone drops any earlier selection; the first drag sets the flag again.
  has_selection = false;
}

void App::click_review(const term::MouseEvent& event, int scroll, bool click) {
  const std::size_t visible = visible_units().size();
  std::size_t row = selected_unit;
  if (mouse_panel_holds(units_area, event.column, event.row)) {
    review_focus = ReviewFocus::List;
    const bool inside_borders = event.row > units_area.y && event.row + 1 < units_area.bottom();
    if (click && inside_borders) {
      // One border row lies above the first unit. With the panel at y 4 and offset 10, a click on
      // row 7 gives 10 + 2 = 12. The border check keeps the subtraction from going below zero.
      const std::size_t target = units_offset + (event.row - units_area.y - 1u);
      // A click on the blank space below the last unit gives the panel focus but keeps the
      // selected row.
      if (target < visible) row = target;
    } else if (scroll != 0) {
      row = mouse_moved_row(selected_unit, visible > 0 ? visible - 1 : 0, scroll);
    }
    // Another unit's text starts at its top, while a click on the row already selected keeps the
    // reading position.
    if (row != selected_unit) unit_detail_scroll = 0;
    selected_unit = row;
  } else if (mouse_panel_holds(unit_detail_area, event.column, event.row) && selected_unit < visible) {
    review_focus = ReviewFocus::Detail;
    // A click arrives with scroll 0, so it takes focus and leaves the text where it is.
    unit_detail_scroll = scrolled_by(unit_detail_scroll, scroll);
  }
}

void App::click_playset(const term::MouseEvent& event, int scroll, bool click) {
  if (mouse_panel_holds(mods_area, event.column, event.row)) {
    playset_focus = PlaysetFocus::Mods;
    const auto* mods = playset_mods();
    const std::size_t count = mods ? mods->size() : 0;
    std::size_t row = selected_mod;
    // Below the top border and the header row, above the bottom border.
    const bool on_mod_row = event.row > mods_area.y + 1 && event.row + 1 < mods_area.bottom();
    if (click && on_mod_row) {
      // The border and the header row make two rows above the first mod: with the panel at y 4 and
      // offset 0, screen row 6 is mod 0.
      const std::size_t target = mods_offset + (event.row - mods_area.y - 2u);
      if (target < count) row = target;
    } else if (scroll != 0) {
      row = mouse_moved_row(selected_mod, count > 0 ? count - 1 : 0, scroll);
    }
    if (row != selected_mod) mod_detail_scroll = 0;
    selected_mod = row;
  } else if (mouse_panel_holds(mod_detail_area, event.column, event.row)) {
    playset_focus = PlaysetFocus::Detail;
    mod_detail_scroll = scrolled_by(mod_detail_scroll, scroll);
  } else if (mouse_panel_holds(issues_area, event.column, event.row)) {
    playset_focus = PlaysetFocus::Issues;
    issues_scroll = scrolled_by(issues_scroll, scroll);
  }
}

}  // namespace kelm_cli::tui::browser::app
