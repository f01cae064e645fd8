// The Review view drawn from App states: the summary's filter tabs and search line, the units
// list with its tags, and the detail of the selected unit.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "browser_app_fixture.h"
#include "drawn_screen.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

using namespace app::testing;
using namespace render::testing;
namespace colors = term::colors;
using kelm::merge::analyze::ReviewStatus;

// The five units of the fixture with their counts.
app::App counted_app() {
  app::App app = five_units_app();
  auto& view = std::get<app::phase::Analyzed>(app.phase).view;
  // The total comes first, then one count per tab in the order of the tabs: 2 + 1 + 1 + 0 + 0 + 1
  // = 5. The counts are stored apart from the units, so they have to be kept in step with the
  // fixture by hand.
  view.counts = {5, 2, 1, 1, 0, 0, 1};
  return app;
}

// The summary panel's two lines inside its borders.
std::vector<std::string> summary_lines(const DrawnScreen& screen, const app::App& app) {
  // Row y is the border, so the tabs are at y + 1 and the search line at y + 2. summary_area is
  // filled in by drawing, so the app must be drawn before this is called.
  return {inner_text(screen.rows[app.summary_area.y + 1u]), inner_text(screen.rows[app.summary_area.y + 2u])};
}

// Each tab shows its key, its name and its count; the numbers are those set in counted_app.
const std::string kTabs =
    " 0 all 5   1 safe 2   2 copy 1   3 needs_user_choice 1   4 unsupported_input 0   5 engine_failure 0   6 deferred 1";

TEST(ReviewView, SummaryLines) {
  struct Case {
    const char* name;
    std::function<void(app::App&)> setup;
    std::string search_line;
    term::Color first_colour;
  } cases[] = {
      {"at rest", [](app::App&) {}, "press / to search paths", colors::dark_gray},
      {"search being edited, empty", [](app::App& a) { a.review_focus = app::ReviewFocus::Search; }, "search ▏",
       colors::cyan},
      {"search being edited", [](app::App& a) {
         // The keys go through the app's own handler, so the case also covers how "/" opens the
         // search. While it is being edited, a cursor mark follows the text.
         a.handle_key(ch('/'));
         a.handle_key(ch('e'));
         a.handle_key(ch('v'));
       },
       "search ev▏", colors::cyan},
      {"search kept", [](app::App& a) {
         a.handle_key(ch('/'));
         a.handle_key(ch('z'));
         // Enter ends the editing but keeps the text, so the cursor mark is gone and the search
         // word remains.
         a.handle_key(key(term::KeyCode::enter));
       },
       "search z", colors::cyan},
      {"an info line over the search", [](app::App& a) {
         a.handle_key(ch('/'));
         a.handle_key(ch('e'));
         a.handle_key(key(term::KeyCode::enter));
         // After Enter the c is a command and no longer search text. The 12 in the message equals
         // the length of "events/a.txt", and the message takes the place of the kept search.
         a.handle_key(ch('c'));
       },
       "✔ Copied 12 characters.", colors::cyan},
      {"an error line", [](app::App& a) { a.error_line = R"(no \\?\C:\x)"; }, R"(✖ no C:\x)", colors::red},
      {"options changed", [](app::App& a) { a.workers += 1; },
       "press / to search paths   Options changed: press r to re-analyze.", colors::dark_gray},
  };
  for (const Case& c : cases) {
    app::App app = counted_app();
    c.setup(app);
    const DrawnScreen screen = draw_screen(app, 160, 30);
    EXPECT_EQ(summary_lines(screen, app), (std::vector<std::string>{kTabs, c.search_line})) << c.name;
    // The panel starts at column 0, so column 1 is the first cell inside its border.
    EXPECT_EQ(screen.buffer.at(1, app.summary_area.y + 2u).fg, c.first_colour) << c.name;
  }
}

TEST(ReviewView, FilterTabsAndStatus) {
  struct Case {
    std::uint8_t filter;
    const char* active_tab;
    term::Color colour;
  } cases[] = {{app::kAllDispositions, " 0 all 5 ", colors::white},
               {1, " 2 copy 1 ", colors::blue},
               {2, " 3 needs_user_choice 1 ", colors::yellow},
               {5, " 6 deferred 1 ", colors::dark_gray}};
  for (const Case& c : cases) {
    app::App app = counted_app();
    // The filter counts from 0 while the tabs' keys leave 0 for "all", so filter 1 belongs to the
    // tab with key 2.
    app.disposition_filter = c.filter;
    const DrawnScreen screen = draw_screen(app, 160, 30);
    // The active tab is drawn inverted: black on its disposition's colour. An inactive tab has
    // that colour as its text and no background of its own.
    const term::Cell& active = screen.cell_of(c.active_tab);
    EXPECT_EQ(active.fg, colors::black) << c.active_tab;
    EXPECT_EQ(active.bg, c.colour) << c.active_tab;
    EXPECT_EQ(active.modifiers, term::modifier::bold) << c.active_tab;
    const term::Cell& other = screen.cell_of(c.filter == 4 ? " 1 safe" : " 5 engine_failure");
    EXPECT_EQ(other.fg, c.filter == 4 ? colors::green : colors::red) << c.active_tab;
    EXPECT_EQ(other.bg, term::Color{}) << c.active_tab;
  }
  struct StatusCase {
    ReviewStatus status;
    const char* title;
    term::Color colour;
  } statuses[] = {{ReviewStatus::ReadyToCommit, "╭ Analysis · ready to commit ─", colors::green},
                  {ReviewStatus::CommittableWithDeferrals, "╭ Analysis · committable with deferrals ─", colors::yellow},
                  {ReviewStatus::Blocked, "╭ Analysis · blocked ─", colors::red}};
  for (const StatusCase& c : statuses) {
    app::App app = counted_app();
    // The status is set directly and the counts stay the same, so the title and border colour must
    // come from the status alone.
    std::get<app::phase::Analyzed>(app.phase).view.status = c.status;
    const DrawnScreen screen = draw_screen(app, 160, 30);
    EXPECT_TRUE(screen.rows[app.summary_area.y].starts_with(c.title)) << c.title;
    EXPECT_EQ(screen.buffer.at(0, app.summary_area.y).fg, c.colour) << c.title;
    EXPECT_EQ(screen.buffer.at(2, app.summary_area.y).modifiers, term::modifier::bold) << c.title;
  }
}

TEST(ReviewView, UnitsListAndDetail) {
  app::App app = counted_app();
  const DrawnScreen screen = draw_screen(app, 160, 30);
  EXPECT_TRUE(screen.shows("┏ ▸ Units · 5/5 "));
  EXPECT_TRUE(screen.shows("┃▶ SAFE   events/a.txt"));
  // Tags are padded to six characters and followed by a space. SAFE therefore has three spaces
  // before its path and CHOOSE has one.
  EXPECT_TRUE(screen.shows("┃  CHOOSE history/b.txt")) << "CHOOSE fills the tag column";
  EXPECT_TRUE(screen.shows("┃  DEFER  common/ideas/x.txt"));
  EXPECT_EQ(screen.cell_of("CHOOSE").fg, colors::yellow);
  EXPECT_EQ(screen.cell_of("CHOOSE").modifiers, term::modifier::bold);
  EXPECT_EQ(screen.cell_of("history/b.txt").fg, term::Color{});
  EXPECT_EQ(screen.cell_of("▶ SAFE").bg, selected_row_background);
  EXPECT_TRUE(screen.shows("╭ Detail ")) << "unfocused";
  EXPECT_TRUE(screen.shows("│events/a.txt")) << "the detail of the selected unit";

  // j moves the selection to the second unit and Enter moves the focus to the detail panel.
  app.handle_key(ch('j'));
  app.handle_key(key(term::KeyCode::enter));
  // A drawn screen is a snapshot, so the keys show up only in a new drawing. The heavy border has
  // moved from the list to the detail, which now shows the second unit.
  const DrawnScreen moved = draw_screen(app, 160, 30);
  EXPECT_TRUE(moved.shows("╭ Units · 5/5 "));
  EXPECT_TRUE(moved.shows("┏ ▸ Detail "));
  EXPECT_TRUE(moved.shows("┃history/b.txt"));
}

TEST(ReviewView, NothingToShow) {
  struct Case {
    const char* name;
    std::function<app::App()> make;
    std::string tabs;
    const char* title;
  } cases[] = {
      {"no units", [] { return analyzed_app({}); },
       " 0 all 0   1 safe 0   2 copy 0   3 needs_user_choice 0   4 unsupported_input 0   5 engine_failure 0   6 deferred 0",
       "Units · 0/0"},
      {"a search matching nothing keeps the counts",
       [] {
         app::App a = counted_app();
         // The search is left open without Enter, so the case also shows that the list is filtered
         // while typing.
         a.handle_key(ch('/'));
         for (char32_t c : U"nothing") a.handle_key(ch(c));
         return a;
       },
       kTabs, "Units · 0/5"},
  };
  for (const Case& c : cases) {
    app::App app = c.make();
    const DrawnScreen screen = draw_screen(app, 160, 30);
    // Only the tabs are compared, since the search lines of the two cases differ. A search narrows
    // the list to 0/5 but leaves the counts as they were.
    EXPECT_EQ(summary_lines(screen, app)[0], c.tabs) << c.name;
    EXPECT_TRUE(screen.shows(c.title)) << c.name;
    EXPECT_FALSE(screen.shows("▶")) << c.name;
    EXPECT_TRUE(screen.shows("│No unit matches this filter.")) << c.name;
    EXPECT_EQ(screen.cell_of("No unit matches").fg, colors::dark_gray) << c.name;
  }
}

TEST(ReviewView, LongListScrollsToTheSelectedUnit) {
  std::vector<ReviewUnit> units;
  // Zero-padded numbers keep the paths the same length and make each one unique, so a search on
  // the screen cannot match part of another path.
  for (int i = 0; i < 5000; ++i)
    units.push_back(review_unit(fmt::format("file:events/e{:04}.txt", i), "events", ReviewDisposition::Copy));
  app::App app = analyzed_app(std::move(units));
  app.handle_key(key(term::KeyCode::end));
  const DrawnScreen screen = draw_screen(app, 120, 30);
  // Two rows of the panel are its borders. The height comes from the drawing, so the expectations
  // follow the layout instead of a fixed number.
  const std::size_t rows = app.units_area.height - 2u;
  // The list scrolls just far enough to put the last unit on the bottom row. With 20 rows the
  // offset would be 4980, showing units 4980 to 4999.
  EXPECT_EQ(app.units_offset, 5000 - rows);
  EXPECT_TRUE(screen.shows("▶ COPY   events/e4999.txt"));
  EXPECT_TRUE(screen.shows(fmt::format("  COPY   events/e{:04}.txt", 5000 - rows)));
  // This is the unit just above the first visible one; with 20 rows it would be 4979.
  EXPECT_FALSE(screen.shows(fmt::format("events/e{:04}.txt", 4999 - rows)));
}

}  // namespace
}  // namespace kelm_cli::tui::browser::render
