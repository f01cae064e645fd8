// Whole browser frames drawn from App states: the rows around the views, the status row of key
// hints, the progress popups, the selection highlight, and mouse clicks on what was drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "browser_app_fixture.h"
#include "drawn_screen.h"
#include "kelm_cli/tui/browser/render/frame_parts.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

using namespace app::testing;
using namespace render::testing;
using kelm::input::inspect::BaseDataState;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The header takes row 0 and the status row takes row 5, which leaves four rows for Input. Its
// three lines and two borders need five, so the Playset line gives way.
TEST(BrowserFrame, SixRowScreenKeepsHeaderInputAndStatusRow) {
  app::App app = ready_app({playset_mod(1, "alpha")});
  const DrawnScreen screen = draw_screen(app, 70, 6);
  EXPECT_TRUE(screen.rows[0].starts_with(" kelm   EU4 merge analysis "));
  EXPECT_TRUE(screen.rows[1].starts_with("╭ Input "));
  EXPECT_EQ(inner_text(screen.rows[2]), "Game       Europa Universalis IV (version unknown)  /games/eu4");
  EXPECT_TRUE(screen.rows[4].starts_with("╰─")) << "the Input panel is cut to the rows left";
  EXPECT_TRUE(screen.rows[5].starts_with("  a  analyze ")) << screen.rows[5];
  // Drawing writes the panel's rectangle back into the app. It is therefore valid only after a
  // draw, and it must give the cut height of 4, not the full one.
  EXPECT_EQ(app.input_area, (term::Rect{0, 1, 70, 4}));
}

TEST(BrowserFrame, ReviewTabIsActiveOnlyInTheReviewOfAnAnalysis) {
  struct Case {
    const char* name;
    // The cases start from two different fixtures, so each builds its whole app instead of
    // changing a common one.
    std::function<app::App()> make;
    bool review_tab;
    const char* main_text;
  } cases[] = {
      {"ready", [] { return ready_app({playset_mod(1, "alpha")}); }, false, "Next step"},
      {"analysed, Review view", [] { return five_units_app(); }, true, "Units · 5/5"},
      {"analysed, Playset view",
       [] {
         app::App a = five_units_app();
         a.view = app::BrowserView::Playset;
         return a;
       },
       false, "Analysis complete. Press  i  to return to the review."},
  };
  for (const Case& c : cases) {
    app::App app = c.make();
    const DrawnScreen screen = draw_screen(app, 120, 24);
    // The text includes the blank before the name, so the cell examined is the tab's padding. For
    // each case exactly one of the two tabs may have the cyan background.
    EXPECT_EQ(screen.cell_of(" Playset ").bg == term::colors::cyan, !c.review_tab) << c.name;
    EXPECT_EQ(screen.cell_of(" Review ").bg == term::colors::cyan, c.review_tab) << c.name;
    EXPECT_EQ(screen.cell_of(" Review ").fg, c.review_tab ? term::colors::black : term::colors::dark_gray) << c.name;
    EXPECT_TRUE(screen.shows(c.main_text)) << c.name;
    EXPECT_TRUE(screen.rows[0].ends_with("analysis writes nothing ")) << c.name;
  }
}

TEST(BrowserFrame, InputPanel) {
  // In the Base data line one blank precedes the version and two follow it. With an empty version
  // those blanks stay, which is why the missing case expects three of them before its detail text.
  struct Case {
    const char* name;
    std::function<void(app::App&)> setup;
    std::vector<std::string> lines;  // the panel's rows inside its borders
    const char* coloured;            // a text of the lines and its colour
    term::Color colour;
  } cases[] = {
      {"no inspection yet", [](app::App& a) { a.inspection.reset(); },
       {"◌ Inspecting the installed EU4 game and launcher playset…", "", ""}, "◌ Inspecting", term::colors::cyan},
      {"no version, no install directory, no playset",
       [](app::App& a) {
         // Both are missing at once, to check that each line has its own fallback text and neither
         // depends on the other.
         a.inspection->game.install_path.reset();
         a.inspection->playset.reset();
       },
       {"Game       Europa Universalis IV (version unknown)  not found", "Base data  ● missing", "Playset    no launcher playset found"},
       "no launcher", term::colors::red},
      {"base data ready",
       [](app::App& a) {
         a.inspection->game.version = "1.37.5";
         // The fields are the state, the version and a detail text; the state also picks the
         // colour of the dot and its word.
         a.inspection->base_data = {BaseDataState::Ready, "1.37.5", "installed snapshot"};
         a.inspection->playset->name = "Big playset";
         // The playset line ends with this path; the cases that leave it alone expect nothing
         // after the number of mods.
         a.inspection->playset->source_path = "/home/u/launcher-v2.sqlite";
       },
       {"Game       Europa Universalis IV 1.37.5  /games/eu4", "Base data  ● ready 1.37.5  installed snapshot",
        "Playset    Big playset · 1 mods  /home/u/launcher-v2.sqlite"},
       "● ready", term::colors::green},
      {"base data missing", [](app::App& a) { a.inspection->base_data = {BaseDataState::Missing, {}, "not installed"}; },
       {"Game       Europa Universalis IV (version unknown)  /games/eu4", "Base data  ● missing   not installed",
        "Playset    Current EU4 playset · 1 mods"},
       "● missing", term::colors::red},
      {"base data stale", [](app::App& a) { a.inspection->base_data = {BaseDataState::Stale, "1.36.2", "older game"}; },
       {"Game       Europa Universalis IV (version unknown)  /games/eu4", "Base data  ● stale 1.36.2  older game",
        "Playset    Current EU4 playset · 1 mods"},
       "● stale", term::colors::yellow},
  };
  for (const Case& c : cases) {
    app::App app = ready_app({playset_mod(1, "alpha")});
    c.setup(app);
    const DrawnScreen screen = draw_screen(app, 100, 20);
    std::vector<std::string> lines;
    // Row 0 is the header and row 1 the panel's top border, so the three content lines are rows 2
    // to 4.
    for (std::size_t y = 2; y <= 4; ++y) lines.push_back(inner_text(screen.rows[y]));
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(screen.cell_of(c.coloured).fg, c.colour) << c.name;
    // Before an inspection there is no Game label on the screen. The search then finds nothing,
    // and cell_of answers a blank cell with the default colour.
    EXPECT_EQ(screen.cell_of("Game").fg, app.inspection ? term::colors::dark_gray : term::Color{}) << c.name;
  }
}

// The status row as the key hints write it.
std::string status_text(std::vector<std::pair<std::string, std::string>> hints, std::string tail = {}) {
  // One blank opens the row and another precedes each key, so the single hint q, quit reads "  q
  // quit" once the trailing blanks are gone.
  std::string text = " ";
  for (const auto& [key, label] : hints) text += " " + key + "  " + label + "  ";
  // The tail goes in before the trimming, so the two blanks after the last hint still separate it
  // from the tail.
  text += tail;
  while (text.ends_with(' ')) text.pop_back();
  return text;
}

// The early cases switch on two states at once to fix which one wins: help before the leave-out
// question, that before the build question, then the running build, then the options dialog. A new
// state needs its place in this order.
TEST(BrowserStatusRow, OneContextPerState) {
  // These hints close the row in the Playset view at rest; the cases put their own ones in front.
  const std::vector<std::pair<std::string, std::string>> rest = {
      {"Tab", "panel"}, {"c", "copy"}, {"r", "refresh"}, {"?", "keys"}, {"q", "quit"}};
  // The argument is a copy, so adding the common hints to it leaves the caller's list as it was.
  auto with_rest = [&](std::vector<std::pair<std::string, std::string>> first) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  struct Case {
    const char* name;
    std::function<app::App()> make;
    std::string row;
  } cases[] = {
      {"help over everything",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         a.help_open = a.confirm_leave_out = true;
         return a;
       },
       status_text({{"any key", "close"}})},
      {"leave-out confirmation",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         // The build question is open as well, and only the keys of the leave-out question may be
         // offered.
         a.confirm_leave_out = a.confirm_build = true;
         return a;
       },
       status_text({{"y", "analyze without them"}, {"Esc", "cancel"}})},
      {"build confirmation",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         a.confirm_build = true;
         // The options dialog is open underneath, but its keys must not appear while the question
         // waits for an answer.
         a.options_dialog = 0;
         return a;
       },
       status_text({{"y", "build"}, {"Esc", "cancel"}})},
      {"base data being built",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         a.phase = app::phase::BuildingBaseData{};
         // Even with the dialog open, a running build offers quitting and nothing else.
         a.options_dialog = 0;
         return a;
       },
       status_text({{"q", "quit"}})},
      {"options dialog",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         // Here the dialog wins over the phase: the hints are its own and not those of the
         // inspection.
         a.phase = app::phase::Inspecting{};
         a.options_dialog = 2;
         return a;
       },
       status_text({{"Space", "toggle"}, {"Esc", "close"}})},
      {"inspecting",
       [] {
         app::App a;
         // The search focus is left set although there is no review yet; it must not bring up the
         // search hints.
         a.review_focus = app::ReviewFocus::Search;
         return a;
       },
       status_text({{"?", "keys"}, {"q", "quit"}})},
      {"analysing",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         // Starts the analysis through the app's own method instead of assigning a phase, so the
         // state is the one that method leaves behind.
         a.begin_analysis();
         return a;
       },
       status_text({{"?", "keys"}, {"q", "cancel and quit"}})},
      {"search being edited",
       [] {
         app::App a = five_units_app();
         a.review_focus = app::ReviewFocus::Search;
         return a;
       },
       status_text({{"type", "filter paths"}, {"Enter", "keep"}, {"Esc", "clear"}})},
      {"review", [] { return five_units_app(); },
       status_text({{"↑↓", "move"}, {"Tab", "panel"}, {"0-6", "filter"}, {"/", "search"}, {"c", "copy"},
                    {"i", "playset"}, {"r", "refresh"}, {"?", "keys"}, {"q", "quit"}})},
      {"ready to analyse", [] { return ready_app({playset_mod(1, "alpha")}); },
       status_text({{"a", "analyze"}, {"x", "exclude"}, {"R", "repair"}, {"Tab", "panel"}, {"c", "copy"},
                    {"r", "refresh"}, {"?", "keys"}, {"q", "quit"}})},
      {"input ready, a mod broken", [] { return ready_app({playset_mod(1, "alpha", "no descriptor")}); },
       status_text(with_rest({{"X", "exclude broken"}, {"R", "repair all"}, {"x", "exclude"}}))},
      {"input blocked",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         // Without usable input both analyze and exclude disappear, and only the repair hint
         // stands before the common ones.
         a.analysis_input_ready = false;
         return a;
       },
       status_text(with_rest({{"R", "repair"}}))},
      {"analysed, Playset view",
       [] {
         app::App a = five_units_app();
         // A finished analysis does not bring the analyze hint back in this view.
         a.view = app::BrowserView::Playset;
         return a;
       },
       status_text(with_rest({{"R", "repair"}}))},
      {"mouse released",
       [] {
         app::App a = ready_app({playset_mod(1, "alpha")});
         a.analysis_input_ready = false;
         // A released mouse changes no hint; it adds its note at the end of the row.
         a.mouse_captured = false;
         return a;
       },
       status_text(with_rest({{"R", "repair"}}), "mouse released (m)")},
  };
  // At 160 columns every expected row fits whole. A narrower screen would drop hints and mix that
  // rule into this test.
  for (const Case& c : cases) {
    app::App app = c.make();
    const DrawnScreen screen = draw_screen(app, 160, 24);
    EXPECT_EQ(inner_text(screen.rows.back()), c.row) << c.name;
  }
  app::App released = ready_app({playset_mod(1, "alpha")});
  released.mouse_captured = false;
  EXPECT_EQ(draw_screen(released, 160, 24).cell_of("mouse released").fg, term::colors::yellow);
}

// At 80 columns the review's hints do not all fit: those in the middle give way, from the end,
// so that the keys help and quit stay, and the filter tabs keep their names.
TEST(BrowserStatusRow, NarrowScreenKeepsKeysAndQuit) {
  app::App app = five_units_app();
  const DrawnScreen screen = draw_screen(app, 80, 24);
  // The nine review hints need 105 cells, as OneContextPerState spells them out, so some have to
  // go at 80.
  const std::string row = inner_text(screen.rows.back());
  // Searching for the key, the two blanks and the label together makes sure that a hint is kept
  // whole and not cut in the middle.
  EXPECT_NE(row.find(" ?  keys"), std::string::npos) << row;
  EXPECT_NE(row.find(" q  quit"), std::string::npos) << row;
  EXPECT_NE(row.find(" ↑↓  move"), std::string::npos) << "the first hints stay too: " << row;
  EXPECT_EQ(row.find(" i  playset"), std::string::npos) << "a middle hint gave way: " << row;
  for (const char* tab : {" 0 all ", " 1 safe", " 6 defer"}) EXPECT_TRUE(screen.shows(tab)) << tab;
}

// A failed analysis counts as being at rest, so the hint returns there; an overlay or an edited
// search hides it.
TEST(BrowserStatusRow, BuildHintOnlyAtRestWithTheGameFoundAndNoBaseData) {
  struct Case {
    const char* name;
    std::function<void(app::App&)> setup;
    bool hint;
  } cases[] = {
      {"ready, base data missing", [](app::App&) {}, true},
      {"base data ready", [](app::App& a) { a.base_data_ready = true; }, false},
      {"no game directory", [](app::App& a) { a.inspection->game.install_path.reset(); }, false},
      {"inspecting", [](app::App& a) { a.phase = app::phase::Inspecting{}; }, false},
      {"analysis failed", [](app::App& a) { a.phase = app::phase::AnalysisFailed{"boom"}; }, true},
      {"help open", [](app::App& a) { a.help_open = true; }, false},
      {"options open", [](app::App& a) { a.options_dialog = 0; }, false},
      {"search being edited", [](app::App& a) { a.review_focus = app::ReviewFocus::Search; }, false},
  };
  for (const Case& c : cases) {
    app::App app = ready_app({playset_mod(1, "alpha")});
    // Set before the setup runs, so that the second case can turn it back on.
    app.base_data_ready = false;
    c.setup(app);
    const std::string row = draw_screen(app, 160, 24).rows.back();
    // The hint has to be the first one in the row. The row is not trimmed here, which lets the
    // blanks after the label match too.
    EXPECT_EQ(row.starts_with("  B  build base data  "), c.hint) << c.name << ": " << row;
  }
}

// The popup's rows inside its borders, from its title row down.
std::vector<std::string> popup_lines(const DrawnScreen& screen, std::string_view title, std::size_t count) {
  // Fewer lines than asked for come back when the title is missing or the screen ends, so callers
  // check the size first.
  std::vector<std::string> lines;
  const auto at = screen.find(title);
  if (!at) return lines;
  for (std::size_t y = at->row + 1u; y < screen.rows.size() && lines.size() < count; ++y) {
    std::string row = screen.rows[y];
    // Each row read must contain a border, since substr throws when the start is not found. The
    // count therefore must not reach past the popup's last content line.
    const std::size_t start = row.find("│");
    const std::size_t end = row.rfind("│");
    // rfind gives the first byte of the closing border, which is longer than one byte; its size is
    // added so that inner_text can recognise and remove it whole.
    lines.push_back(inner_text(row.substr(start, end + std::string("│").size() - start)));
  }
  return lines;
}

TEST(BrowserPopups, AnalysisProgress) {
  const std::vector<std::string> hint = {"  Runs to completion over the frozen input. Press  q  to cancel and quit."};
  struct Case {
    const char* name;
    // The first two fields are the current stage's index and whether it has finished; the last two
    // are units done and units in total. Index 2 unfinished gives two ticks and a spinner, while
    // index 1 finished gives two ticks and no spinner.
    std::optional<app::AnalysisProgress> progress;
    std::string bar;
    std::vector<std::string> marks;
    // 50 of 200 units fill 0.25 of the bar; 300 of 200 stops at 1, although the label keeps the
    // real numbers. A total of 0 or no count leaves the bar empty.
    double filled;  // share of the bar in the bar's colour
  } cases[] = {
      {"before the first update: seconds since the start", std::nullopt, "7s", {"○", "○", "○", "○", "○"}, 0},
      // The clock counts from the start whatever the last update said; the spinner shows the
      // frame of 7.9 s (a turn every 250 ms).
      {"units known", app::AnalysisProgress{2, false, 12, 50, 200}, "50/200 units  7s", {"✔", "✔", "◒", "○", "○"}, 0.25},
      {"more done than the total", app::AnalysisProgress{2, false, 3, 300, 200}, "300/200 units  7s",
       {"✔", "✔", "◒", "○", "○"}, 1},
      {"no total: no units label", app::AnalysisProgress{1, true, 4, 9, 0}, "7s", {"✔", "✔", "○", "○", "○"}, 0},
      {"last stage finished", app::AnalysisProgress{4, true, 30, std::nullopt, std::nullopt}, "7s",
       {"✔", "✔", "✔", "✔", "✔"}, 0},
  };
  for (const Case& c : cases) {
    app::App app = ready_app({playset_mod(1, "alpha")});
    // Starts 7.9 s before the drawing instant. The label drops the fraction and says 7s; 7900 /
    // 250 gives turn 31, and 31 modulo 4 is 3, the fourth spinner frame ◒.
    app.phase = app::phase::Analyzing{c.progress, kDrawnAt - seconds(7) - milliseconds(900)};
    const DrawnScreen screen = draw_screen(app, 100, 30);
    // Eight lines cover the bar, a gap, the five stages from index 2 on, and one line after them.
    const std::vector<std::string> lines = popup_lines(screen, "╭ Analyzing every contributor ", 8);
    ASSERT_EQ(lines.size(), 8u) << c.name;
    // The label stands somewhere inside the bar; its blanks are skipped because only the wording
    // is compared.
    EXPECT_EQ(lines[0].substr(lines[0].find_first_not_of(' ')), c.bar) << c.name;
    const char* labels[] = {"Inventory inputs", "Resolve the playset", "Merge every unit", "Validate the result",
                            "Freeze the result"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[2 + i], "  " + c.marks[i] + " " + labels[i]) << c.name;
    const auto bar_start = screen.find("╭ Analyzing");
    const auto bar_y = static_cast<std::uint16_t>(bar_start->row + 1);
    std::size_t cyan = 0;
    // The bar is 70 cells wide and starts right after the left border. Its filled part shows only
    // as a background colour, so cells are counted instead of reading text.
    for (std::uint16_t x = bar_start->column + 1u; x < bar_start->column + 71u; ++x)
      cyan += screen.buffer.at(x, bar_y).bg == term::colors::cyan;
    // A quarter of 70 is 17.5, which lround takes up to 18 cells.
    EXPECT_EQ(cyan, static_cast<std::size_t>(std::lround(c.filled * 70))) << c.name;
  }
  app::App app = ready_app({playset_mod(1, "alpha")});
  // Starting at the drawing instant gives zero elapsed time and so the first spinner frame, the
  // one looked up below.
  app.phase = app::phase::Analyzing{app::AnalysisProgress{2, false, 1, {}, {}}, kDrawnAt};
  const DrawnScreen screen = draw_screen(app, 100, 30);
  EXPECT_EQ(screen.cell_of("◐").fg, term::colors::cyan);
  EXPECT_EQ(screen.cell_of("◐").modifiers, term::modifier::bold);
  EXPECT_EQ(screen.cell_of("✔").fg, term::colors::green);
  EXPECT_EQ(screen.cell_of("○").fg, term::colors::dark_gray);
}

TEST(BrowserPopups, BaseDataBuild) {
  // The stage number in the label is one more than the finished count, but with all eight finished
  // it stays at 8/8. Elapsed time is given in whole seconds even past a minute, as in 61s.
  struct Case {
    const char* name;
    std::optional<std::string> stage;
    std::uint64_t finished;
    // The spinner turns every 250 ms through four frames: 5000 ms is turn 20 and shows ◐, 5250 ms
    // is turn 21 and shows ◓, and 750 ms is turn 3 and shows ◒.
    milliseconds since_start;
    std::string bar;
    std::string marks;  // one per stage
  } cases[] = {
      {"three finished, parsing", "parse_documents", 3, milliseconds(5000), "stage 4/8  5s", "✔✔✔◐○○○○"},
      {"the spinner a quarter second on", "parse_documents", 3, milliseconds(5250), "stage 4/8  5s", "✔✔✔◓○○○○"},
      {"an unknown stage text: the stage at the finished count", "mystery", 2, milliseconds(750), "stage 3/8  0s",
       "✔✔◒○○○○○"},
      {"no stage yet", std::nullopt, 0, milliseconds(0), "stage 1/8  0s", "◐○○○○○○○"},
      {"every stage finished", "write_outputs", 8, milliseconds(61'000), "stage 8/8  61s", "✔✔✔✔✔✔✔✔"},
  };
  for (const Case& c : cases) {
    app::App app = ready_app({playset_mod(1, "alpha")});
    app.phase = app::phase::BuildingBaseData{c.stage, kDrawnAt - c.since_start, c.finished};
    const DrawnScreen screen = draw_screen(app, 100, 30);
    // Eleven lines are the source path, the bar, a gap and the eight stages.
    const std::vector<std::string> lines = popup_lines(screen, "╭ Building EU4 base data ", 11);
    ASSERT_EQ(lines.size(), 11u) << c.name;
    EXPECT_EQ(lines[0], "  from /games/eu4") << c.name;
    EXPECT_EQ(lines[1].substr(lines[1].find_first_not_of(' ')), c.bar) << c.name;
    std::string marks;
    // The mark begins after two blanks and runs to the next one. Its end is searched for because
    // the symbols take several bytes each.
    for (std::size_t i = 3; i < 11; ++i) marks += lines[i].substr(2, lines[i].find(' ', 2) - 2);
    EXPECT_EQ(marks, c.marks) << c.name;
  }
  app::App app = ready_app({playset_mod(1, "alpha")});
  app.phase = app::phase::BuildingBaseData{std::nullopt, kDrawnAt, 0};
  // The last stage's label must fit the popup uncut, and its open circle shows that nothing has
  // finished yet.
  EXPECT_TRUE(draw_screen(app, 100, 30).shows("○ Install into Kelm's data directory"));
}

TEST(BrowserSelectionHighlight, TogglesReverseVideo) {
  term::Buffer buffer(term::Rect{0, 0, 6, 2});
  // This cell is already reversed before the highlight is drawn, as a selected row might be.
  buffer.at(2, 0).modifiers = term::modifier::reversed | term::modifier::bold;
  app::App app;
  app.has_selection = true;
  app.selection_area = term::Rect{0, 0, 6, 2};
  // From column 1 to column 3 of row 0, with both ends included.
  app.selection = Selection{1, 0, 3, 0};
  draw_selection_highlight(app, buffer);
  std::string reversed;
  for (std::uint16_t x = 0; x < 6; ++x) reversed += (buffer.at(x, 0).modifiers & term::modifier::reversed) ? 'R' : '.';
  // Columns 1 and 3 gain the attribute while column 2 loses it, so a cell that was already
  // reversed still stands out from its surroundings.
  EXPECT_EQ(reversed, ".R.R..");
  EXPECT_EQ(buffer.at(2, 0).modifiers, term::modifier::bold) << "other attributes stay";
  EXPECT_EQ(buffer.at(1, 1).modifiers, 0);
}

TEST(BrowserSelectionHighlight, DrawnOverTheFrameInsideItsArea) {
  app::App app = ready_app({playset_mod(1, "alpha")});
  // Drawn only for its effect on the app: it records the panel's area, which the next lines and
  // the mouse handling rely on.
  draw_screen(app, 100, 24);
  // A drag inside the Next step panel, from the second line's start up to the first line.
  const term::Rect inner = app.status_area.inner(1);
  app.handle_mouse({term::MouseKind::press, term::MouseButton::left, inner.x, static_cast<std::uint16_t>(inner.y + 1)});
  // The drag ends above the point where it began, so the selection has to be put into reading
  // order before it is painted.
  app.handle_mouse({term::MouseKind::drag, term::MouseButton::left, 3, inner.y});
  const DrawnScreen screen = draw_screen(app, 100, 24);
  for (std::uint16_t y = 0; y < 24; ++y) {
    for (std::uint16_t x = 0; x < 100; ++x) {
      // In reading order the selection runs from column 3 to the panel's inner right edge, then
      // covers just the first cell of the next line. Every other cell on the screen must be free
      // of reverse video.
      const bool in = (y == inner.y && x >= 3 && x < inner.right()) || (y == inner.y + 1 && x == inner.x);
      EXPECT_EQ((screen.buffer.at(x, y).modifiers & term::modifier::reversed) != 0, in) << x << "," << y;
    }
  }
}

TEST(BrowserFrame, ClicksLandOnTheRowsDrawn) {
  std::vector<app::DetectedPlaysetMod> mods;
  // Two digits keep the names equally long, so that a search for one mod cannot match the
  // beginning of another.
  for (std::uint64_t i = 1; i <= 30; ++i) mods.push_back(playset_mod(i, fmt::format("m{:02}", i)));
  app::App playset = ready_app(std::move(mods));
  // Index 25 lies below what a 24-row screen can show from the top, which forces the table to
  // scroll.
  playset.selected_mod = 25;
  DrawnScreen screen = draw_screen(playset, 100, 24);
  EXPECT_GT(playset.mods_offset, 0u) << "the table scrolled to show the selected mod";
  auto at = screen.find("Mod m21");
  ASSERT_TRUE(at);
  // The click gives a screen position only. The app has to add the scroll offset left by the last
  // draw, so a draw must come first.
  playset.handle_mouse({term::MouseKind::press, term::MouseButton::left, at->column, at->row});
  // Mods are numbered from 1 and the selection counts from 0, so m21 is index 20.
  EXPECT_EQ(playset.selected_mod, 20u);

  std::vector<ReviewUnit> units;
  for (int i = 0; i < 40; ++i)
    units.push_back(review_unit(fmt::format("file:events/e{:02}.txt", i), "events", ReviewDisposition::Safe));
  app::App review = analyzed_app(std::move(units));
  // The same check for the unit list; its names count from 00, so e30 is index 30.
  review.selected_unit = 35;
  screen = draw_screen(review, 100, 24);
  EXPECT_GT(review.units_offset, 0u);
  at = screen.find("events/e30.txt");
  // The row has to be visible after scrolling, because the position is dereferenced for the click.
  ASSERT_TRUE(at);
  review.handle_mouse({term::MouseKind::press, term::MouseButton::left, at->column, at->row});
  EXPECT_EQ(review.selected_unit, 30u);
}

TEST(BrowserFrame, VerbatimPrefixIsNotShown) {
  app::App app = ready_app({playset_mod(1, "alpha")});
  app.inspection->game.install_path = R"(\\?\C:\Games\EU4)";
  // Two prefixed paths in one message: the prefix has to go wherever it occurs, not just at the
  // start of the text.
  app.error_line = R"(cannot read \\?\C:\a\b and \\?\D:\c)";
  const DrawnScreen screen = draw_screen(app, 120, 24);
  EXPECT_TRUE(screen.shows(R"((version unknown)  C:\Games\EU4)"));
  EXPECT_TRUE(screen.shows(R"(✖ cannot read C:\a\b and D:\c)"));
}

}  // namespace
}  // namespace kelm_cli::tui::browser::render
