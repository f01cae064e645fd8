// The overlays drawn over the browser screen: the options dialog, the two confirmations and the
// help, alone, together and on screens smaller than they are.
#include <gtest/gtest.h>

#include "browser_app_fixture.h"
#include "drawn_screen.h"

namespace kelm_cli::tui::browser::render {
namespace {

using namespace app::testing;
using namespace render::testing;
namespace colors = term::colors;

// The dialog's rows inside its borders, from the row below its title, without trailing blanks.
std::vector<std::string> dialog_lines(const DrawnScreen& screen, std::string_view title) {
  // Stays empty when the title is not on the screen, so callers check the number of lines before
  // they index into it.
  std::vector<std::string> lines;
  const auto at = screen.find(title);
  if (!at) return lines;
  const term::Buffer& b = screen.buffer;
  // The title passed in begins with the corner ╭, so the match gives the dialog's left border
  // column. The scan to the right then finds the corner that closes the same row.
  std::uint16_t right = at->column + 1u;
  while (right < b.area().width && b.at(right, at->row).symbol != "╮") ++right;
  for (auto y = static_cast<std::uint16_t>(at->row + 1); y < b.area().height; ++y) {
    // The bottom corner in the left border's column ends the dialog. Without one, the loop runs to
    // the last row of the screen.
    if (b.at(at->column, y).symbol == "╰") break;
    std::string line;
    // Joins the cells' symbols instead of slicing the row's text, because border characters take
    // several bytes and columns are not byte offsets.
    for (auto x = static_cast<std::uint16_t>(at->column + 1); x < right; ++x) line += b.at(x, y).symbol;
    while (line.ends_with(' ')) line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(BrowserDialogs, OptionsWithBaseDataMissing) {
  app::App app = ready_app({playset_mod(1, "a")});
  app.base_data_ready = false;
  // The count must show up twice: between the arrows of the Workers row and as --jobs 3 in the
  // command line below.
  app.workers = 3;
  // A set value opens the dialog and names the selected row, so 0 means the first row and not
  // closed.
  app.options_dialog = 0;
  const DrawnScreen screen = draw_screen(app, 120, 30);
  const std::vector<std::string> lines = dialog_lines(screen, "╭ Analysis options ");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "▶ ■ Use the EU4 base as ancestor (base data not ready)        off = --no-game-base");
  EXPECT_EQ(lines[1], "  □ GUI scroll merge                                          --gui-scroll-merge");
  EXPECT_EQ(lines[4], "    Workers  ◀ 3 ▶                                            speed only; same output");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "  Options apply to the next analysis and are not saved.");
  EXPECT_EQ(lines[7], "  CLI  kelm merge --out <OUT> --non-interactive --jobs 3");
  EXPECT_EQ(lines[8], "   ↑↓  select   Space  toggle   ←→  workers   Esc  close");
  // The selected label's highlight spans its 58 cells and no more.
  const auto label = screen.find("■ Use the EU4");
  ASSERT_TRUE(label);
  EXPECT_EQ(screen.buffer.at(label->column, label->row).bg, colors::cyan);
  // The label's text ends after 52 cells; this last one, at offset 57, is padding, so the
  // highlight has to cover the full padded width.
  EXPECT_EQ(screen.buffer.at(label->column + 57u, label->row).bg, colors::cyan);
  EXPECT_EQ(screen.buffer.at(label->column + 58u, label->row).bg, term::Color{});
  EXPECT_EQ(screen.cell_of("□ GUI").bg, term::Color{});
  EXPECT_EQ(screen.cell_of("off = --no").fg, colors::dark_gray);
  EXPECT_EQ(screen.cell_of("╭ Analysis options").fg, colors::cyan);
}

// The first case shows that a source error alone leaves no mod out: mod a is broken, yet the count
// is 0. In the second, the id gone is not in the playset, so three exclusions count as two.
TEST(BrowserDialogs, LeaveOutConfirmation) {
  struct Case {
    const char* name;
    std::set<std::string> exclusions;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing excluded", {},
       {"Analyze 3 of 3 mods, leaving these 0 out?",
        "The result will not represent your full playset. Nothing is changed in the launcher.", "", "",
        " y  analyze without them     Esc  cancel"}},
      {"two left out, one stale id", {"c", "a", "gone"},
       {"Analyze 1 of 3 mods, leaving these 2 out?",
        "The result will not represent your full playset. Nothing is changed in the launcher.", "",
        "  #1 Mod a  a", R"(     no descriptor at C:\mods\a)", "  #3 Mod c  c", "     excluded by you", "",
        " y  analyze without them     Esc  cancel"}},
  };
  for (const Case& c : cases) {
    app::App app = ready_app({playset_mod(1, "a", R"(no descriptor at \\?\C:\mods\a)"), playset_mod(2, "b"),
                              playset_mod(3, "c")});
    // The set sorts its ids; the dialog must list them by playset position, with the source error
    // as the reason where there is one.
    app.exclusions = c.exclusions;
    app.confirm_leave_out = true;
    const DrawnScreen screen = draw_screen(app, 120, 30);
    EXPECT_EQ(dialog_lines(screen, "╭ Leave mods out? "), c.lines) << c.name;
    EXPECT_EQ(screen.cell_of("╭ Leave mods out?").fg, colors::yellow) << c.name;
  }
}

TEST(BrowserDialogs, BuildConfirmation) {
  app::App app = ready_app({playset_mod(1, "a")});
  // The confirmation is requested while the directory is unknown, so the flag alone must not bring
  // up the dialog.
  app.inspection->game.install_path.reset();
  app.confirm_build = true;
  EXPECT_FALSE(draw_screen(app, 120, 30).shows("Build base data")) << "no game directory, no dialog";

  // The blanks in this path matter: the Reads line shows it bare, while the command has to quote
  // it.
  app.inspection->game.install_path = "/steam/steamapps/common/Europa Universalis IV";
  const DrawnScreen screen = draw_screen(app, 120, 30);
  const std::vector<std::string> lines = dialog_lines(screen, "╭ Build base data ");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Build EU4 base data from your game installation?");
  EXPECT_EQ(lines[1], "Reads /steam/steamapps/common/Europa Universalis IV");
  EXPECT_EQ(lines[5],
            R"(CLI  kelm data build eu4 --from-game-path "/steam/steamapps/common/Europa Universalis IV")")
      << "the directory is quoted so that the command runs when typed";
  // The command is too long for one line, so its last flags move to a second one and the key hints
  // land at index 8.
  EXPECT_EQ(lines[6], "--game-version auto --install") << "the dialog wraps";
  EXPECT_EQ(lines[8], " y  build    Esc  cancel");
}

TEST(BrowserDialogs, HelpOverOptions) {
  app::App app = ready_app({playset_mod(1, "a")});
  // Both overlays are open at once; neither flag clears the other, so the paint order alone
  // decides what is visible.
  app.options_dialog = 0;
  app.help_open = true;
  const DrawnScreen screen = draw_screen(app, 120, 30);
  EXPECT_FALSE(screen.shows("Analysis options")) << "the help is painted last";
  const std::vector<std::string> lines = dialog_lines(screen, "╭ Keys ");
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "Every browser action is also a kelm command:");
  EXPECT_EQ(lines[2], "        a  analyze the playset                           kelm merge --out <OUT> --non-interactive");
  EXPECT_EQ(lines[10], "        0-6 /  filter and search the review");
  EXPECT_EQ(lines[19], "Press any key to close.");
  EXPECT_EQ(screen.cell_of("kelm input inspect").fg, colors::gray);
}

TEST(BrowserDialogs, ScreenSmallerThanTheDialog) {
  app::App app = ready_app({playset_mod(1, "a")});
  app.help_open = true;
  // Twenty lines and two borders need 22 rows. With 12 available, ten lines remain between the
  // borders, enough for the first key at index 2 but not for the closing line at index 19.
  const DrawnScreen screen = draw_screen(app, 60, 12);
  EXPECT_TRUE(screen.rows[0].starts_with("╭ Keys ")) << "the full width from the first column";
  EXPECT_TRUE(screen.rows[0].ends_with("╮"));
  // The bottom border must stay on the last row: the content is cut, not the frame.
  EXPECT_TRUE(screen.rows[11].starts_with("╰"));
  EXPECT_FALSE(screen.shows("Press any key")) << "the last lines are cut";
  EXPECT_TRUE(screen.shows("│        a  analyze the playset"));
}

}  // namespace
}  // namespace kelm_cli::tui::browser::render
