// The mouse over the panels as last drawn: focus and row selection by click, the wheel, and the
// text selection that a drag starts and a release hands to the session.
#include <gtest/gtest.h>

#include <functional>

#include "browser_app_fixture.h"

namespace kelm_cli::tui::browser::app {
namespace {

using namespace testing;
using term::MouseButton;
using term::MouseEvent;
using term::MouseKind;
using term::Rect;

// Columns and rows are counted from 0 in the same screen coordinates as the panel areas, so a test
// can aim at a cell by adding to an area's origin. The button is a parameter because a right press
// also selects a row but must not begin a text selection.
MouseEvent press(std::uint16_t column, std::uint16_t row, MouseButton button = MouseButton::left) {
  return {MouseKind::press, button, column, row};
}
MouseEvent drag(std::uint16_t column, std::uint16_t row) { return {MouseKind::drag, MouseButton::left, column, row}; }
MouseEvent release(std::uint16_t column, std::uint16_t row) {
  return {MouseKind::release, MouseButton::left, column, row};
}
// The event names no button but still carries the pointer position, because the panel under the
// pointer takes the wheel, not the one that had the focus.
MouseEvent wheel(bool down, std::uint16_t column, std::uint16_t row) {
  return {down ? MouseKind::wheel_down : MouseKind::wheel_up, MouseButton::none, column, row};
}

// The Playset layout of an 80 by 24 screen: input on top, the mods table (border, header row,
// then rows 6 to 12) beside the mod detail, the issues below.
App playset_screen() {
  std::vector<DetectedPlaysetMod> mods;
  // Positions run from 1 to 8 while selected_mod counts from 0, so index 7 is the mod "m8".
  for (std::uint64_t i = 1; i <= 8; ++i) mods.push_back(playset_mod(i, "m" + std::to_string(i)));
  App app = ready_app(std::move(mods));
  // No frame is drawn in these tests, so the areas that mouse handling looks up are set by hand.
  // They must not overlap, or a click would have more than one possible target.
  app.input_area = Rect{0, 0, 80, 3};
  app.status_area = Rect{0, 3, 80, 1};
  app.mods_area = Rect{0, 4, 40, 10};
  app.mod_detail_area = Rect{40, 4, 40, 10};
  app.issues_area = Rect{0, 14, 80, 10};
  // Two mods are scrolled off the top, which makes screen row and mod index differ: a click on row
  // r selects 2 + (r - 6). Row 6 gives index 2 and row 11 gives index 7, the last mod; row 12
  // would give 8 and selects nothing.
  app.mods_offset = 2;
  return app;
}

// The Review layout: the units list (border, then rows 5 to 12) beside the unit detail.
App review_screen() {
  App app = five_units_app();
  app.input_area = Rect{0, 0, 80, 3};
  app.summary_area = Rect{0, 3, 80, 1};
  app.units_area = Rect{0, 4, 34, 10};
  app.unit_detail_area = Rect{34, 4, 46, 10};
  // This list has no header row, so a click on row r selects 1 + (r - 5). With five units the last
  // index is 4, reached on row 8.
  app.units_offset = 1;
  return app;
}

// One row of a test table: the events are sent in order to a single App, and the state is examined
// once after the last of them.
struct MouseCase {
  const char* name;
  // May be left empty when the starting screen needs no change; the runner tests it before
  // calling. check has no such guard and must be set.
  std::function<void(App&)> setup;
  std::vector<MouseEvent> events;
  std::function<void(const App&)> check;
};

// Each case gets a fresh App from start, so selection, focus and scroll never leak from one case
// into the next and the order of the table does not matter.
void run_mouse_cases(const std::function<App()>& start, std::span<const MouseCase> cases) {
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    App app = start();
    if (c.setup) c.setup(app);
    for (const MouseEvent& e : c.events) app.handle_mouse(e);
    c.check(app);
  }
}

TEST(BrowserMouse, PlaysetPanels) {
  // Builds the check for cases that differ only in row and focus. The values are captured by copy
  // because the returned lambda outlives this call's parameters.
  const auto mod = [](std::size_t selected, PlaysetFocus focus) {
    return [=](const App& a) {
      EXPECT_EQ(a.selected_mod, selected);
      EXPECT_EQ(a.playset_focus, focus);
    };
  };
  // Starts away from the defaults, so a case can tell a reset scroll or a moved focus from one
  // that was never touched.
  const auto scrolled = [](App& a) {
    a.mod_detail_scroll = 4;
    a.playset_focus = PlaysetFocus::Issues;
  };
  const MouseCase cases[] = {
      {"a click on a row selects the mod under it", scrolled, {press(5, 7), release(5, 7)},
       [](const App& a) {
         // Row 7 is one below the first mod row, so the index is 2 + (7 - 6) = 3. Selecting
         // another mod also puts the detail scroll back from 4 to 0, since the old offset belonged
         // to the previous mod.
         EXPECT_EQ(a.selected_mod, 3u) << "offset 2, third row";
         EXPECT_EQ(a.mod_detail_scroll, 0);
         EXPECT_EQ(a.playset_focus, PlaysetFocus::Mods);
         EXPECT_FALSE(a.copy_requested) << "nothing moved, nothing copied";
         EXPECT_FALSE(a.has_selection);
         EXPECT_FALSE(a.selecting);
       }},
      {"the header row only takes the focus", scrolled, {press(5, 5)},
       [](const App& a) {
         // Without a new selection the detail still shows the same mod, so its scroll of 4 is kept
         // while the focus moves from the issues to the mods.
         EXPECT_EQ(a.selected_mod, 0u);
         EXPECT_EQ(a.mod_detail_scroll, 4);
         EXPECT_EQ(a.playset_focus, PlaysetFocus::Mods);
       }},
      {"the top and bottom borders too", {}, {press(5, 4), press(5, 13)}, mod(0, PlaysetFocus::Mods)},
      {"a row past the last mod", {}, {press(5, 12)}, mod(0, PlaysetFocus::Mods)},
      {"the last mod's row", {}, {press(5, 11)}, mod(7, PlaysetFocus::Mods)},
      {"a right click selects as well", {}, {press(5, 6, MouseButton::right)},
       [](const App& a) {
         // Row 6 is the first mod row, which holds index 2 at this offset.
         EXPECT_EQ(a.selected_mod, 2u);
         EXPECT_FALSE(a.selecting) << "no text selection";
       }},
      {"the wheel moves three mods", {}, {wheel(true, 5, 8), wheel(true, 5, 8)}, mod(6, PlaysetFocus::Mods)},
      {"and stops at the last", {}, {wheel(true, 5, 8), wheel(true, 5, 8), wheel(true, 5, 8)},
       mod(7, PlaysetFocus::Mods)},
      {"and at the first", [](App& a) { a.selected_mod = 2; }, {wheel(false, 5, 8)}, mod(0, PlaysetFocus::Mods)},
      {"over the header row too", {}, {wheel(true, 5, 5)}, mod(3, PlaysetFocus::Mods)},
      {"the wheel over the detail scrolls it", {}, {wheel(true, 50, 8), wheel(true, 50, 8), wheel(false, 50, 8)},
       [](const App& a) {
         // Each notch moves three lines: 0 + 3 + 3 - 3 = 3. The selected mod stays put although
         // the pointer is on a row where the table would scroll.
         EXPECT_EQ(a.mod_detail_scroll, 3);
         EXPECT_EQ(a.playset_focus, PlaysetFocus::Detail);
         EXPECT_EQ(a.selected_mod, 0u);
       }},
      {"a click on the issues focuses them", {}, {press(3, 20)},
       [](const App& a) {
         EXPECT_EQ(a.playset_focus, PlaysetFocus::Issues);
         EXPECT_EQ(a.issues_scroll, 0);
       }},
      {"the wheel over the issues stops at 0", {}, {wheel(false, 3, 20)},
       [](const App& a) { EXPECT_EQ(a.issues_scroll, 0); }},
      {"a click outside every panel focuses nothing", scrolled, {press(85, 30)},
       [](const App& a) { EXPECT_EQ(a.playset_focus, PlaysetFocus::Issues); }},
      {"a pointer move does nothing", {}, {MouseEvent{MouseKind::move, MouseButton::none, 5, 7}},
       mod(0, PlaysetFocus::Mods)},
      {"a horizontal wheel does nothing", scrolled, {MouseEvent{MouseKind::wheel_right, MouseButton::none, 5, 7}},
       mod(0, PlaysetFocus::Issues)},
  };
  run_mouse_cases(playset_screen, cases);
}

TEST(BrowserMouse, ReviewPanels) {
  // The scroll defaults to 0, which is also what a newly selected unit must show; cases that keep
  // the old unit pass their expected scroll explicitly.
  const auto unit = [](std::size_t selected, ReviewFocus focus, std::uint16_t scroll = 0) {
    return [=](const App& a) {
      EXPECT_EQ(a.selected_unit, selected);
      EXPECT_EQ(a.review_focus, focus);
      EXPECT_EQ(a.unit_detail_scroll, scroll);
    };
  };
  // A scroll of 6 separates the two kinds of list click: selecting unit 2 drops it to 0, while a
  // click on the border changes the focus alone and leaves it at 6.
  const auto in_detail = [](App& a) {
    a.review_focus = ReviewFocus::Detail;
    a.unit_detail_scroll = 6;
  };
  // Row 6 selects 1 + (6 - 5) = 2, and row 9 would be index 5, past the last unit. Two notches go
  // from 0 to 3 and then stop at 4, even with the pointer on the bottom border at row 13. The
  // query "zzz" matches no unit, so the detail has nothing to show and cannot take the focus.
  const MouseCase cases[] = {
      {"a click selects the row under it", in_detail, {press(3, 6)}, unit(2, ReviewFocus::List)},
      {"a border click only focuses", in_detail, {press(3, 4)}, unit(0, ReviewFocus::List, 6)},
      {"a row past the visible units", {}, {press(3, 9)}, unit(0, ReviewFocus::List)},
      {"the wheel over the list", {}, {wheel(true, 3, 13), wheel(true, 3, 13)}, unit(4, ReviewFocus::List)},
      {"the detail takes the focus and scrolls", {}, {wheel(true, 50, 8)}, unit(0, ReviewFocus::Detail, 3)},
      {"no detail focus without a visible unit", [](App& a) { a.search_query = "zzz"; }, {press(50, 8)},
       unit(0, ReviewFocus::List)},
      {"the Playset view keeps its own layout", [](App& a) { a.view = BrowserView::Playset; }, {press(3, 6)},
       unit(0, ReviewFocus::List)},
  };
  run_mouse_cases(review_screen, cases);
}

TEST(BrowserMouse, TextSelection) {
  // selection_area is compared as well because it is the bound that later drags are clamped to,
  // fixed by where the press landed.
  const auto selection = [](render::Selection s, bool copy, Rect area) {
    return [=](const App& a) {
      EXPECT_EQ(a.selection, s);
      EXPECT_EQ(a.copy_requested, copy);
      EXPECT_EQ(a.selection_area, area);
    };
  };
  // The mod detail area without its one-cell border: columns 41 to 78 and rows 5 to 12. A drag to
  // 20, 30 therefore ends at 41, 12, and one to 79, 4 ends at 78, 5.
  const Rect detail_inside{41, 5, 38, 8};
  // Copying is requested by the release, so the case that stops after a drag expects false. A
  // press outside the panels is bounded by its own row instead, which is why a drag from 85, 30 to
  // 2, 2 ends at 2, 30.
  const MouseCase cases[] = {
      {"a drag inside a panel", {}, {press(45, 6), drag(50, 8), release(50, 8)},
       selection({45, 6, 50, 8}, true, detail_inside)},
      {"a drag across the panel's edge stays inside", {}, {press(45, 6), drag(20, 30), release(20, 30)},
       selection({45, 6, 41, 12}, true, detail_inside)},
      {"a press on a border starts inside it", {}, {press(40, 4), drag(79, 4)},
       selection({41, 5, 78, 5}, false, detail_inside)},
      {"a press outside every panel keeps to its row", {}, {press(85, 30), drag(2, 2), release(2, 2)},
       selection({85, 30, 2, 30}, true, Rect{0, 30, 65535, 1})},
      {"a drag back to the anchor copies nothing", {}, {press(45, 6), drag(50, 8), drag(45, 6), release(45, 6)},
       [](const App& a) {
         // What counts is where the pointer ends, not that it moved: back at 45, 6 the range is
         // empty, although it had reached 50, 8 in between.
         EXPECT_FALSE(a.copy_requested);
         EXPECT_FALSE(a.has_selection);
       }},
      {"a drag without a press does nothing", {}, {drag(50, 8)},
       [](const App& a) { EXPECT_FALSE(a.has_selection); }},
      {"the options dialog takes no mouse", [](App& a) { a.options_dialog = 0; }, {press(5, 7), drag(9, 7)},
       [](const App& a) {
         // Column 5, row 7 would select index 3 on the bare screen, so an index still at 0 shows
         // that the press never reached the table behind the dialog.
         EXPECT_FALSE(a.selecting);
         EXPECT_EQ(a.selected_mod, 0u);
       }},
      {"nor the leave-out confirmation", [](App& a) { a.confirm_leave_out = true; }, {press(5, 7)},
       [](const App& a) { EXPECT_EQ(a.selected_mod, 0u); }},
      {"nor the help", [](App& a) { a.help_open = true; }, {wheel(true, 5, 7)},
       [](const App& a) { EXPECT_EQ(a.selected_mod, 0u); }},
      {"nor the search line", [](App& a) { a.review_focus = ReviewFocus::Search; }, {press(5, 7)},
       [](const App& a) { EXPECT_EQ(a.selected_mod, 0u); }},
      {"the build confirmation does not block it", [](App& a) { a.confirm_build = true; }, {press(5, 7)},
       [](const App& a) { EXPECT_EQ(a.selected_mod, 3u); }},
  };
  run_mouse_cases(playset_screen, cases);

  // This case stands apart from the table because it mixes in a key event, which MouseCase cannot
  // hold. The drag is left without a release, so the selection is still in progress when the key
  // arrives.
  App app = playset_screen();
  app.handle_mouse(press(45, 6));
  app.handle_mouse(drag(50, 8));
  app.handle_key(testing::ch('j'));
  EXPECT_FALSE(app.has_selection) << "a key ends the selection";
}

}  // namespace
}  // namespace kelm_cli::tui::browser::app
