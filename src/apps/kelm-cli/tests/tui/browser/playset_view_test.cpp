// The Playset view drawn from App states: the Next step message per case, the mods table at
// both widths, the selected mod and the Issues panel.
#include <gtest/gtest.h>

#include <functional>

#include "browser_app_fixture.h"
#include "drawn_screen.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

using namespace app::testing;
using namespace render::testing;
namespace colors = term::colors;

// The id and detail are derived from the title, so "No playset" gives "id-No playset" and "detail
// of No playset". The last field is the suggested action, left out here.
kelm::input::inspect::InputReadinessIssue issue(std::string title) {
  return {"id-" + title, title, "detail of " + title, std::nullopt};
}

// Every case starts from the same ready app with three mods and changes just the state it names.
// Several cases set two competing states at once, and these fix which message wins.
TEST(PlaysetView, NextStepMessage) {
  struct Case {
    const char* name;
    std::function<void(app::App&)> setup;
    std::string message;
    term::Color colour;
  } cases[] = {
      {"an error line over every phase",
       [](app::App& a) {
         // The phase alone would give the inspecting message in cyan. Setting both shows that the
         // error line takes precedence.
         a.phase = app::phase::Inspecting{};
         a.error_line = "Wait for the current work to finish.";
       },
       "✖ Wait for the current work to finish.", colors::red},
      {"an info line", [](app::App& a) { a.info_line = "Copied 4 characters."; }, "✔ Copied 4 characters.", colors::cyan},
      {"inspecting", [](app::App& a) { a.phase = app::phase::Inspecting{}; },
       "◌ Inspecting the installed EU4 game and launcher playset…", colors::cyan},
      {"analysed", [](app::App& a) { a.phase = app::phase::Analyzed{}; },
       "✔ Analysis complete. Press  i  to return to the review.", colors::green},
      {"analysed with open conflicts",
       [](app::App& a) {
         app::AnalysisView view;
         // open_decisions keeps its default here, so the message falls back to counting units. The
         // next case sets both numbers and gets the longer wording.
         view.counts.needs_user_choice = 2;
         a.phase = app::phase::Analyzed{std::move(view)};
       },
       "⚠ 2 units hold open conflicts. To answer them, run `kelm merge --out <OUT>` at a terminal; press  i  for the "
       "review.",
       colors::yellow},
      {"analysed with open decisions, counted as the dialog counts them",
       [](app::App& a) {
         app::AnalysisView view;
         view.counts.needs_user_choice = 2;
         view.counts.open_decisions = 5;
         a.phase = app::phase::Analyzed{std::move(view)};
       },
       "⚠ 5 open decisions (one per conflicting definition) in 2 units. To answer them, run `kelm merge --out <OUT>` "
       "at a terminal; press  i  for the review.",
       colors::yellow},
      {"analysis failed", [](app::App& a) { a.phase = app::phase::AnalysisFailed{"boom"}; },
       "✖ The analysis failed; the reason is under Issues. Press  r  to inspect and try again.", colors::red},
      {"base data not ready", [](app::App& a) { a.base_data_ready = false; },
       "⚠ The EU4 base data is not ready. Press  B  to build it here, or  o  to turn off the EU4 base as ancestor "
       "(--no-game-base).",
       colors::yellow},
      {"base data not ready but not used",
       [](app::App& a) {
         a.base_data_ready = false;
         // Missing base data blocks nothing once the game base is off, so the ready message
         // returns although base_data_ready is still false.
         a.use_game_base = false;
       },
       "✔ Ready. Press  a  to analyze all 3 mods.", colors::green},
      {"two mods cannot be analysed",
       [](app::App& a) {
         // Two of the three mods get a source error and the middle one stays good, which gives the
         // "2 of 3" in the message.
         a.inspection->playset->mods[0].source_error = "no descriptor";
         a.inspection->playset->mods[2].source_error = "no folder";
       },
       "⚠ 2 of 3 mods cannot be analyzed. Press  X  to exclude them (or  x  on one), then  a .", colors::yellow},
      {"ready without excluded mods",
       [](app::App& a) { a.exclusions = {"b", "gone"}; },
       "✔ Ready without 1 excluded mods. Press  a  to analyze the other 2.", colors::green},
      {"ready", [](app::App&) {}, "✔ Ready. Press  a  to analyze all 3 mods.", colors::green},
      {"blocked by one issue",
       [](app::App& a) {
         // The readiness flag and the issue list are separate: the flag selects the blocked
         // message, the list supplies the count. One issue also selects the singular "Fix it".
         a.analysis_input_ready = false;
         a.inspection->issues = {issue("Steam not found")};
       },
       "✖ Analysis is blocked by 1 issue listed below. Fix it, then press  r .", colors::red},
      {"blocked by two issues",
       [](app::App& a) {
         a.analysis_input_ready = false;
         a.inspection->issues = {issue("Steam not found"), issue("No playset")};
       },
       "✖ Analysis is blocked by 2 issues listed below. Fix them, then press  r .", colors::red},
      {"every mod excluded", [](app::App& a) { a.exclusions = {"a", "b", "c"}; },
       "⚠ Every mod is excluded. Press  x  on a mod to include it again.", colors::yellow},
      {"a playset without mods says where kelm looked and how to give some",
       [](app::App& a) {
         // The playset itself stays, with an empty mod list, so the message can name the source
         // that was read.
         a.inspection->playset->mods.clear();
         a.inspection->playset->source_path = "/eu4/dlc_load.json";
       },
       "⚠ No mods to analyze: /eu4/dlc_load.json lists none. Choose mods in the EU4 launcher and press r, or list them "
       "in a kelm.toml and run kelm merge ./kelm.toml --out <OUT>.",
       colors::yellow},
      {"options changed since the analysis",
       [](app::App& a) {
         a.phase = app::phase::AnalysisFailed{"boom"};
         // The worker count is taken from the app so that it cannot differ, and force is switched
         // on afterwards. The hint is then added behind the phase's own message instead of
         // replacing it.
         a.analyzed_settings = app::AnalysisSettings{a.workers, true, false, false, false, {}};
         a.force = true;
       },
       "✖ The analysis failed; the reason is under Issues. Press  r  to inspect and try again.   Options changed: "
       "press r to re-analyze.",
       colors::red},
  };
  for (const Case& c : cases) {
    // The ids a, b and c are the ones the cases refer to. An exclusion such as "gone" matches none
    // of them and is not counted: excluding "b" and "gone" reads as 1 excluded and 2 left.
    app::App app = ready_app({playset_mod(1, "a"), playset_mod(2, "b"), playset_mod(3, "c")});
    c.setup(app);
    // Drawing also stores the panel rectangles in the app, so status_area must be read after this
    // call. At 200 columns the longest message still fits on one row, which the comparison below
    // needs.
    const DrawnScreen screen = draw_screen(app, 200, 30);
    const term::Rect panel = app.status_area;
    // The panel covers rows 6 to 10. Row 6 is the border with the title, row 7 the message and row
    // 8 the command.
    ASSERT_EQ(panel, (term::Rect{0, 6, 200, 5})) << c.name;
    EXPECT_EQ(inner_text(screen.rows[panel.y + 1u]), c.message) << c.name;
    // With open conflicts the command shown is the merge that asks about them.
    const std::string command = app.open_conflict_units() > 0 ? app.answer_command() : app.cli_command();
    EXPECT_EQ(inner_text(screen.rows[panel.y + 2u]), "CLI  " + command) << c.name;
    EXPECT_EQ(screen.buffer.at(panel.x, panel.y).fg, c.colour) << c.name << ": the border takes the message colour";
    // The corner is at x and a space follows it, so the title's first letter is at x + 2.
    EXPECT_EQ(screen.buffer.at(panel.x + 2u, panel.y).fg, c.colour) << c.name << ": so does the title";
    // The first cell inside the border holds the message's symbol. Its modifiers are compared as a
    // whole, so bold must be the only one set.
    const term::Cell& first = screen.buffer.at(panel.x + 1u, panel.y + 1u);
    EXPECT_EQ(first.fg, c.colour) << c.name;
    EXPECT_EQ(first.modifiers, term::modifier::bold) << c.name;
  }
}

TEST(PlaysetView, MessageKeysAreChipsAndTheCommandIsGray) {
  app::App app = ready_app({playset_mod(1, "a")});
  const DrawnScreen screen = draw_screen(app, 120, 30);
  // The searched text begins with the space before the key, which belongs to the chip and so has
  // its background.
  EXPECT_EQ(screen.cell_of(" a  to analyze").bg, colors::cyan);
  EXPECT_EQ(screen.cell_of("kelm merge").fg, colors::gray);
  // The cell looked at is where the text begins, here the C of the label. The label is therefore
  // darker than the command that follows it.
  EXPECT_EQ(screen.cell_of("CLI  kelm").fg, colors::dark_gray);
}

TEST(PlaysetView, EmptyPlaysetSelectsNothing) {
  app::App app = ready_app({});
  const DrawnScreen screen = draw_screen(app, 120, 30);
  EXPECT_TRUE(screen.shows("Mods · 0 in load order (later wins)"));
  EXPECT_TRUE(screen.shows("│No mod selected."));
  EXPECT_EQ(screen.cell_of("No mod selected.").fg, colors::dark_gray);
  // With no rows there must be no selection symbol, although the app still holds a selected index.
  EXPECT_FALSE(screen.shows("▶"));
  EXPECT_TRUE(screen.shows("╭ Selected mod ")) << "unfocused even with the focus on it";
}

TEST(PlaysetView, TableColumnsByWidth) {
  // The first id has 13 characters, too long for its column, and the second mod has a two-digit
  // position. Together they test the cutting and the right alignment.
  app::App app = ready_app({playset_mod(1, "1234567890123"), playset_mod(12, "b")});
  app.inspection->playset->mods[0].version = "1.2.3";
  // The table takes 62 percent of the screen's width, rounded down.
  struct Case {
    std::uint16_t screen_width;
    std::uint16_t table_width;
    bool version;
  } cases[] = {{144, 89, false}, {146, 90, true}};
  // 144 × 0.62 is 89.28, giving 89, and 146 × 0.62 is 90.52, giving 90. The Version column is
  // absent at 89 and present at 90, so the two cases sit on either side of the limit.
  for (const Case& c : cases) {
    const DrawnScreen screen = draw_screen(app, c.screen_width, 30);
    EXPECT_EQ(app.mods_area.width, c.table_width);
    EXPECT_EQ(screen.shows("Version"), c.version) << c.table_width;
    EXPECT_EQ(screen.shows(" 1.2.3 "), c.version) << c.table_width;
    // "Workshop id" has 11 characters and the column holds 10, so the d is lost. The 13-character
    // id below loses its last three digits in the same way.
    EXPECT_TRUE(screen.shows(" Workshop i ")) << "the header is cut to the column";
    EXPECT_TRUE(screen.shows("▶   1 Mod 1234567890123")) << "the symbol, then the position right-aligned";
    EXPECT_TRUE(screen.shows(" 1234567890 ")) << "the id is cut to the column";
    EXPECT_TRUE(screen.shows("   12 Mod b")) << "other rows keep the symbol's cells";
    EXPECT_EQ(screen.cell_of("  #").fg, colors::cyan);
    EXPECT_EQ(screen.cell_of("● ok").fg, colors::green);
  }
}

TEST(PlaysetView, ExcludedModWithSourceError) {
  app::App app = ready_app({playset_mod(1, "a"), playset_mod(2, "broken", R"(cannot read \\?\C:\mods\x)")});
  app.exclusions = {"broken"};
  app.selected_mod = 1;
  // Focus on the detail gives that panel the heavy border, which the line extraction further down
  // searches for.
  app.playset_focus = app::PlaysetFocus::Detail;
  const DrawnScreen screen = draw_screen(app, 150, 30);
  EXPECT_TRUE(screen.shows("● excluded"));
  // The mod is both excluded and unreadable. Exclusion wins in the status, while the reason still
  // appears in the detail.
  EXPECT_FALSE(screen.shows("● cannot analyze"));
  const auto name = screen.find("2 Mod broken");
  ASSERT_TRUE(name);
  // The match starts at the position number, so two columns further on is the first letter of the
  // name.
  const term::Cell& name_cell = screen.buffer.at(name->column + 2u, name->row);
  // Masking the bit allows other modifiers on the selected row, where a plain comparison would
  // fail.
  EXPECT_EQ(name_cell.modifiers & term::modifier::crossed_out, term::modifier::crossed_out);
  EXPECT_EQ(name_cell.fg, colors::dark_gray);
  EXPECT_EQ(screen.cell_of("● excluded").fg, colors::dark_gray);
  const term::Rect detail = app.mod_detail_area.inner(1);
  std::vector<std::string> lines;
  // Rows are UTF-8 text, so a byte offset is not a column and detail.x cannot be used to cut them.
  // The heavy bar takes three bytes; searching from byte 4 passes over one at the row's start and
  // finds the detail panel's left border.
  for (std::uint16_t y = detail.y; y < detail.y + 5u; ++y)
    lines.push_back(inner_text(screen.rows[y].substr(screen.rows[y].find("┃", 4))));
  EXPECT_EQ(lines, (std::vector<std::string>{"Mod broken", "● excluded  #2 · broken", "No declared dependencies",
                                             R"(cannot read C:\mods\x)", " x  include in the analysis"}));
  EXPECT_TRUE(screen.shows("┏ ▸ Selected mod ")) << "focused";
}

TEST(PlaysetView, SelectedModDetailsAndADependencyMissingFromThePlayset) {
  // "Mod base" is in the playset (by name), "Other" is not.
  app::App app = ready_app({playset_mod(1, "a"), playset_mod(2, "base")});
  // A reference into the app's own playset, so the changes below are what gets drawn.
  auto& mod = app.inspection->playset->mods[0];
  mod.version = "2.0";
  // Dependencies are matched by mod name, not id: "Mod base" is found because the mod with id
  // "base" bears that name.
  mod.declared_dependencies = {"Mod base", "Other"};
  const DrawnScreen screen = draw_screen(app, 150, 30);
  EXPECT_TRUE(screen.shows("● ok  #1 · a · v2.0"));
  EXPECT_TRUE(screen.shows("depends on: Mod base, Other (not in the playset)"));
  EXPECT_EQ(screen.cell_of("depends on").fg, colors::cyan);
  EXPECT_EQ(screen.cell_of("(not in the playset)").fg, colors::yellow);
  // An included mod is offered the exclusion; the excluded mod in the test above gets the opposite
  // text for the same key.
  EXPECT_TRUE(screen.shows(" x  exclude from the analysis"));
  // The Issues panel says so too, instead of "No issues".
  EXPECT_TRUE(screen.shows(" Issues · 1 "));
  // No issue was added to the inspection. The missing dependency alone produces this entry and
  // raises the count in the title to 1.
  EXPECT_TRUE(screen.shows("⚠ Mod a depends on Other"));
  EXPECT_FALSE(screen.shows("No issues"));
}

TEST(PlaysetView, IssuesPanel) {
  struct Case {
    const char* name;
    std::function<void(app::App&)> setup;
    std::string title;
    // The number of lines also sets how many rows are read. An empty string at the end thus checks
    // that nothing is drawn after the last entry.
    std::vector<std::string> lines;
    term::Color colour;
  } cases[] = {
      {"no issues", [](app::App&) {}, "Issues · 0", {"✔ No issues"}, colors::dark_gray},
      {"a failed analysis without issues", [](app::App& a) { a.phase = app::phase::AnalysisFailed{R"(x \\?\C:\y)"}; },
       "Issues · 0", {"✖ Analysis failed", R"(x C:\y)", ""}, colors::yellow},
      {"two issues, one with an action",
       [](app::App& a) {
         // The first issue has an action and gets a line with an arrow; the second has none and
         // gets just its title and detail.
         a.inspection->issues = {{"s", "Steam", "no library", "install Steam"}, {"p", "Playset", "none active", {}}};
       },
       "Issues · 2", {"⚠ Steam", "no library", "→ install Steam", "", "⚠ Playset", "none active", ""}, colors::yellow},
  };
  for (const Case& c : cases) {
    app::App app = ready_app({playset_mod(1, "a")});
    c.setup(app);
    const DrawnScreen screen = draw_screen(app, 150, 40);
    const term::Rect area = app.issues_area;
    EXPECT_TRUE(screen.shows("╭ " + c.title + " ")) << c.name;
    // The corner cell stands for the border's colour. A failed analysis turns it yellow although
    // the title still counts 0 issues.
    EXPECT_EQ(screen.buffer.at(area.x, area.y).fg, c.colour) << c.name;
    std::vector<std::string> lines;
    // Reading starts one row below the top border. The case with two issues covers seven rows:
    // four for the first issue with its blank line, three for the second.
    for (std::uint16_t y = area.y + 1u; y < area.y + 1u + c.lines.size(); ++y) {
      const std::string& row = screen.rows[y];
      // The closing bar fills the row's last three bytes, from size() - 3. Searching backwards
      // from size() - 4 skips it and finds the panel's left border.
      lines.push_back(inner_text(row.substr(row.rfind("│", row.size() - 4))));
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace kelm_cli::tui::browser::render
