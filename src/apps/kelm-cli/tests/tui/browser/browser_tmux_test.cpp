// Bare `kelm` in a real terminal emulator (tmux) over a Steam home whose launcher playset holds
// the two example mods as Workshop items, with throwaway kelm directories and no base data yet.

#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "browser_in_tmux.h"
#include "testing/build_paths.h"
#include "testing/fake_opener.h"
#include "testing/steam_fixture.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::testing {
namespace {

namespace fs = std::filesystem;

// The example game installed by Steam and the example mods as Workshop items 1001 and 1002, both
// in the launcher's playset.
class ExamplePlaysetHome {
 public:
  // With `broken_third`, a third item 1003 that Steam lists but has not downloaded.
  explicit ExamplePlaysetHome(bool broken_third = false) {
    const fs::path examples = kelm::testing::source_dir() / "examples";
    game_ = steam_.install_game(steam_.steam_root());
    fs::copy(examples / "game", game_, fs::copy_options::recursive);
    fs::create_directories(temporary());
    std::vector<kelm::testing::SteamFixture::WorkshopEntry> items = {{"1001", "1000"}, {"1002", "1000"}};
    std::vector<std::string> enabled = {"mod/ugc_1001.mod", "mod/ugc_1002.mod"};
    if (broken_third) {
      items.push_back({"1003", "-1"});
      enabled.push_back("mod/ugc_1003.mod");
      steam_.write_launcher_descriptor("ugc_1003.mod", "name = \"broken\"\nremote_file_id = \"1003\"\n");
    }
    steam_.set_workshop_items(steam_.steam_root(), items);
    const std::pair<const char*, const char*> mods[] = {{"1001", "tidy_trade"}, {"1002", "royal_court"}};
    for (const auto& [id, name] : mods) {
      fs::copy(examples / "mods" / name, steam_.content_root(steam_.steam_root()) / id,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      steam_.write_launcher_descriptor(std::string("ugc_") + id + ".mod",
                                       std::string("name = \"") + name + "\"\nremote_file_id = \"" + id + "\"\n");
    }
    steam_.write_dlc_load(enabled);
  }

  std::vector<std::string> environment(const std::vector<std::string>& more = {}) const {
    const char* path = std::getenv("PATH");  // with a fake opener first, when a test set one
    std::vector<std::string> variables = {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + steam_.home().string(),
        "KELM_CONFIG_DIR=" + (kelm_dirs_ / "config").string(), "KELM_CACHE_ROOT=" + (kelm_dirs_ / "cache").string(),
        "KELM_DATA_DIR=" + (kelm_dirs_ / "data").string(), "TMPDIR=" + temporary().string(),
        "GAME=" + game_.string(), "KELM=" + browser_kelm_binary()};
    variables.insert(variables.end(), more.begin(), more.end());
    return variables;
  }
  // The temporary folder the browser's analyses use.
  fs::path temporary() const { return kelm_dirs_ / "tmp"; }

 private:
  fs::path game_;
  kelm::testing::SteamFixture steam_;
  kelm::testing::TempDir kelm_dirs_;
};

class BrowserTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it (scripts/setup installs it)";
  }
};

TEST_F(BrowserTmux, BuildsBaseDataAnalysesAndQuitsWithTheTerminalRestored) {
  ExamplePlaysetHome home;
  BrowserInTmux browser(home.environment());
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 2 mods")) << browser_screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("● missing")) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("Europa Universalis IV 1.37.5.0")) << browser_screen_text(pane);
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}"), "1 0 1 1");

  pane.send_bytes("B");
  pane.send_bytes("y");
  ASSERT_TRUE(pane.wait_for_text("● ready", std::chrono::seconds(120))) << browser_screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("✔ Base data built. built and installed base data: game=eu4")) << browser_screen_text(pane);

  pane.paste("q");  // a paste is one event the browser ignores
  pane.send_bytes("a");
  ASSERT_TRUE(pane.wait_for_text("Units · ", std::chrono::seconds(120))) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("zzz_kelm_scripted_effects.txt")) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("Analysis · ready to commit")) << browser_screen_text(pane);
  for (const auto& line : pane.screen_lines()) EXPECT_EQ(line.find("[merge]"), std::string::npos) << line;

  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
  EXPECT_TRUE(browser.terminal_settings_restored()) << "stty -g";
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}"), "0 1 0 0");
}

TEST_F(BrowserTmux, ExcludedBrokenModThenTheCopiedCommandFilterSearchAndDetailCopy) {
  ExamplePlaysetHome home(true);
  BrowserInTmux browser(home.environment());
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 3 mods")) << browser_screen_text(pane);
  pane.send_bytes("B");
  pane.send_bytes("y");
  ASSERT_TRUE(pane.wait_for_text("✔ Base data built.", std::chrono::seconds(120))) << browser_screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("● ready")) << browser_screen_text(pane);
  pane.send_bytes("X");
  pane.send_bytes("C");
  EXPECT_TRUE(poll_until([&] {
    return pane.tmux({"show-buffer"}).out == "kelm merge --out <OUT> --non-interactive --exclude 1003";
  })) << pane.tmux({"show-buffer"}).out;
  pane.send_bytes("a");
  pane.send_bytes("y");  // leave the excluded mod out
  ASSERT_TRUE(pane.wait_for_text("Units · 6/6", std::chrono::seconds(120))) << browser_screen_text(pane);
  pane.send_bytes("1");
  ASSERT_TRUE(pane.wait_for_text("Units · 2/6")) << browser_screen_text(pane);
  pane.send_bytes("/effects\r");
  ASSERT_TRUE(pane.wait_for_text("Units · 1/6")) << browser_screen_text(pane);
  pane.send_bytes("\tc");  // the detail panel's text to the clipboard
  EXPECT_TRUE(poll_until([&] {
    return pane.tmux({"show-buffer"}).out.starts_with("common/scripted_effects/");
  })) << pane.tmux({"show-buffer"}).out;
  // The mods' own file of the merged module, as the review and the questions name it.
  pane.send_bytes("\x1b");  // back to the list
  ASSERT_TRUE(pane.wait_for_text("Units · 1/6")) << browser_screen_text(pane);
  pane.send_bytes("\x1b");  // the search cleared
  ASSERT_TRUE(pane.wait_for_text("press / to search paths")) << browser_screen_text(pane);
  pane.send_bytes("0/tidy_trade_copied\r");
  ASSERT_TRUE(pane.wait_for_text("search tidy_trade_copied")) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("Units · 1/6")) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("zzz_kelm_scripted_effects.txt")) << browser_screen_text(pane);
  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
}

// c on the Issues panel copies what the panel shows; keys that cannot act yet say why.
TEST_F(BrowserTmux, TheIssuesPanelIsCopiedAsShownAndIdleKeysSayWhy) {
  ExamplePlaysetHome home;
  BrowserInTmux browser(home.environment());
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 2 mods")) << browser_screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("● missing")) << browser_screen_text(pane);
  pane.send_bytes("i");
  EXPECT_TRUE(pane.wait_for_text("There is no review yet")) << browser_screen_text(pane);
  pane.send_bytes("\x1b[Z");  // BackTab: the Issues panel
  pane.send_bytes("c");
  ASSERT_TRUE(pane.wait_for_text("✔ Copied ")) << browser_screen_text(pane);
  const std::string copied = pane.tmux({"show-buffer"}).out;
  EXPECT_FALSE(copied.empty());
  EXPECT_EQ(browser_screen_text(pane).find("Copied 0 characters"), std::string::npos) << browser_screen_text(pane);
  // Every line copied is on the screen, in the Issues panel.
  std::size_t start = 0;
  for (std::size_t end = copied.find('\n'); start < copied.size(); end = copied.find('\n', start)) {
    const std::string line = copied.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) {
      EXPECT_NE(browser_screen_text(pane).find(line.substr(0, 20)), std::string::npos) << line;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
}

// An SGR press, drags with the left button held, and the release, at 1-based terminal cells.
std::string sgr_drag(std::size_t row, std::size_t from_column, std::size_t to_column) {
  const auto at = [&](std::size_t column) { return std::to_string(column) + ";" + std::to_string(row); };
  return "\x1b[<0;" + at(from_column) + "M\x1b[<32;" + at((from_column + to_column) / 2) + "M\x1b[<32;" +
         at(to_column) + "M\x1b[<0;" + at(to_column) + "m";
}

TEST_F(BrowserTmux, AMouseDragCopiesAModNameAndAClickSelectsTheBrokenModForW) {
  kelm::testing::FakeOpener opener;
  ExamplePlaysetHome home(true);
  BrowserInTmux browser(home.environment());
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 3 mods")) << browser_screen_text(pane);
  const auto lines = pane.screen_lines();
  const auto row_holding = [&](const std::string& text) {
    std::size_t row = 0;
    while (row < lines.size() && lines[row].find(text) == std::string::npos) ++row;
    return row;
  };

  // The drag selects the second mod's name on its row; the release copies it through OSC 52,
  // which tmux keeps as its newest paste buffer.
  const std::size_t second = row_holding("2 royal_court");
  ASSERT_LT(second, lines.size()) << browser_screen_text(pane);
  const std::size_t name_at = browser_column_of(lines[second], lines[second].find("royal_court")) + 1;
  pane.send_bytes(sgr_drag(second + 1, name_at, name_at + std::string("royal_court").size() - 1));
  EXPECT_TRUE(poll_until([&] { return pane.tmux({"show-buffer"}).out == "royal_court"; }))
      << pane.tmux({"show-buffer"}).out;
  EXPECT_TRUE(pane.wait_for_text("✔ Copied 11 selected characters.")) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_screen([&](const std::vector<std::string>& now) {
    return now[second].find("▶   2 royal_court") != std::string::npos;
  })) << browser_screen_text(pane);

  // A click without movement selects the row and copies nothing.
  const std::size_t row = row_holding("3 broken");
  ASSERT_LT(row, lines.size()) << browser_screen_text(pane);
  const std::string at = std::to_string(12) + ";" + std::to_string(row + 1);
  pane.send_bytes("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");  // SGR press and release, no movement
  ASSERT_TRUE(pane.wait_for_screen([&](const std::vector<std::string>& now) {
    return now[row].find("▶   3 broken") != std::string::npos;
  })) << browser_screen_text(pane);
  EXPECT_EQ(pane.tmux({"show-buffer"}).out, "royal_court");
  pane.send_bytes("w");
  const auto calls = opener.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("1003"), std::string::npos) << calls[0];
  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
}

// Ctrl-C is a key in raw mode, and ends the browser as an interrupt ends any command: 130 and
// the closing line, where q quits with 0.
TEST_F(BrowserTmux, MouseReleasedThenCtrlCEndsItAsAnInterrupt) {
  ExamplePlaysetHome home;
  BrowserInTmux browser(home.environment());
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 2 mods")) << browser_screen_text(pane);
  pane.resize(200, 30);  // the status row then holds every hint and the mouse note
  ASSERT_TRUE(pane.wait_for_screen([](const std::vector<std::string>& lines) {
    return lines.size() == 30 && lines.back().find("B  build base data") != std::string::npos;
  })) << browser_screen_text(pane);
  pane.send_bytes("m");
  ASSERT_TRUE(pane.wait_for_text("mouse released (m)")) << browser_screen_text(pane);
  EXPECT_EQ(pane.format("#{mouse_any_flag} #{mouse_sgr_flag}"), "0 0");
  pane.send_bytes("m");
  ASSERT_TRUE(poll_until([&] { return pane.format("#{mouse_any_flag} #{mouse_sgr_flag}") == "1 1"; }));
  pane.send_bytes("\x03");
  EXPECT_EQ(browser.wait_for_exit(), "130\n");
  EXPECT_TRUE(browser.terminal_settings_restored()) << "stty -g";
  EXPECT_EQ(browser.session().format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0");
  EXPECT_TRUE(pane.wait_for_text("[kelm] interrupt received; the browser stopped and wrote nothing"))
      << browser_screen_text(pane);
}

// The shell words that build the example game's base data first, then open the browser.
constexpr const char* kWithBaseData =
    "\"$KELM\" data build eu4 --from-game-path \"$GAME\" --install > /dev/null 2>&1; \"$KELM\"";

std::vector<std::string> analysis_leftovers(const fs::path& dir) {
  std::vector<std::string> left;
  for (const std::string& name : kelm::testing::entry_names(dir))
    if (name.starts_with(".kelm-merge-analysis-") || name.starts_with(".kelm-merge-validation-")) left.push_back(name);
  return left;
}

TEST_F(BrowserTmux, QuittingDuringValidationStopsTheAnalysisAndLeavesNoFolderBehind) {
  ExamplePlaysetHome home;
  struct Case {
    const char* name;
    const char* quit_bytes;
    const char* hold;
    const char* status;
  } cases[] = {{"q", "q", "1", "0\n"},
               {"Ctrl-C", "\x03", "1", "130\n"},
               // A step that never looks at the stop request does not keep the user waiting.
               {"q in a step deaf to the stop", "q", "deaf", "0\n"},
               {"Ctrl-C in a step deaf to the stop", "\x03", "deaf", "130\n"}};
  for (const Case& c : cases) {
    // The validation holds until it is cancelled, as a large playset's would for a minute.
    BrowserInTmux browser(home.environment({std::string("KELM_TEST_HOLD_VALIDATION=") + c.hold}), kWithBaseData);
    const TmuxSession& pane = browser.session();
    ASSERT_TRUE(pane.wait_for_text("● ready", std::chrono::seconds(120))) << c.name << browser_screen_text(pane);
    pane.send_bytes("a");
    ASSERT_TRUE(pane.wait_for_text("✔ Merge every unit", std::chrono::seconds(120))) << c.name << browser_screen_text(pane);
    // The clock goes on while the stage reports nothing.
    const auto clock = [&] {
      for (const auto& line : pane.screen_lines())
        if (const auto at = line.find("s "); line.find("units") != std::string::npos && at != std::string::npos)
          return line;
      return std::string();
    };
    const std::string before = clock();
    EXPECT_TRUE(poll_until([&] { return clock() != before; }, std::chrono::seconds(5))) << before;
    pane.send_bytes(c.quit_bytes);
    EXPECT_EQ(browser.wait_for_exit(), c.status) << c.name;
    EXPECT_TRUE(browser.terminal_settings_restored()) << c.name;
    EXPECT_TRUE(poll_until([&] { return analysis_leftovers(home.temporary()).empty(); }))
        << c.name << ": " << analysis_leftovers(home.temporary()).size() << " folders left";
  }
}

TEST_F(BrowserTmux, AHangUpEndsTheBrowserAndItsJobsLikeAQuit) {
  ExamplePlaysetHome home;
  // The browser's own process id, for the hang-up.
  BrowserInTmux browser(home.environment({"KELM_TEST_HOLD_VALIDATION=1"}),
                        "\"$KELM\" data build eu4 --from-game-path \"$GAME\" --install > /dev/null 2>&1; "
                        "sh -c 'echo $$ > kelm.pid; exec \"$KELM\"'");
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("● ready", std::chrono::seconds(120))) << browser_screen_text(pane);
  pane.send_bytes("a");
  ASSERT_TRUE(pane.wait_for_text("✔ Merge every unit", std::chrono::seconds(120))) << browser_screen_text(pane);
  const std::string pid = browser.file("kelm.pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::stoi(pid), SIGHUP), 0);
  EXPECT_EQ(browser.wait_for_exit(), "129\n");
  EXPECT_TRUE(poll_until([&] { return analysis_leftovers(home.temporary()).empty(); }))
      << analysis_leftovers(home.temporary()).size() << " folders left";
}

TEST_F(BrowserTmux, AClickOnAScrolledListSelectsTheRowClickedAndAPasteFillsTheSearch) {
  ExamplePlaysetHome home;
  // Low enough that the units list scrolls: five rows for six units.
  BrowserInTmux browser(home.environment(), kWithBaseData, 100, 18);
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("● ready", std::chrono::seconds(120))) << browser_screen_text(pane);
  pane.send_bytes("a");
  ASSERT_TRUE(pane.wait_for_text("Units · 6/6", std::chrono::seconds(120))) << browser_screen_text(pane);
  pane.send_bytes("G");  // the last unit: the list scrolls by one
  const auto list_rows = [&] {
    std::vector<std::pair<std::size_t, std::string>> rows;
    const auto lines = pane.screen_lines();
    for (std::size_t row = 0; row < lines.size(); ++row)
      if (lines[row].find("SAFE") != std::string::npos || lines[row].find("COPY") != std::string::npos)
        rows.emplace_back(row, lines[row]);
    return rows;
  };
  ASSERT_TRUE(poll_until([&] {
    const auto rows = list_rows();
    return !rows.empty() && rows.back().second.find("▶") != std::string::npos;
  })) << browser_screen_text(pane);
  const auto before = list_rows();
  ASSERT_GE(before.size(), 2u) << browser_screen_text(pane);
  // Click the first row shown, twice: it is selected, and the rows stay where they were.
  const std::string at = "5;" + std::to_string(before.front().first + 1);
  for (int click = 0; click < 2; ++click) pane.send_bytes("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
  ASSERT_TRUE(poll_until([&] {
    const auto rows = list_rows();
    return !rows.empty() && rows.front().second.find("▶") != std::string::npos;
  })) << browser_screen_text(pane);
  const auto after = list_rows();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The list's own part of the row: the detail panel beside it follows the selection.
    const auto path_of = [](const std::string& line) {
      const std::size_t tag = line.find_first_of("SC");
      return line.substr(tag, line.find("┃", tag) - tag);
    };
    EXPECT_EQ(path_of(after[i].second), path_of(before[i].second)) << "row " << i << " moved";
  }

  pane.send_bytes("/");
  pane.paste("effects\n");  // bracketed: the line break does not end the edit
  ASSERT_TRUE(pane.wait_for_text("search effects▏")) << browser_screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("Units · 1/6")) << browser_screen_text(pane);
  pane.send_bytes("\x1b");  // Esc ends the edit without pasting anything into the list keys
  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
}

TEST_F(BrowserTmux, NoColorDrawsWithoutColoursAndMarksChipsInReverseVideo) {
  ExamplePlaysetHome home;
  BrowserInTmux browser(home.environment({"NO_COLOR=1"}));
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 2 mods")) << browser_screen_text(pane);
  const std::string styled = pane.styled_screen();
  // SGR parameters: 30-37, 38, 40-47, 48, 90-97 and 100-107 set colours; 7 is reverse video.
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  bool reverse = false;
  for (std::sregex_iterator it(styled.begin(), styled.end(), sgr), end; it != end; ++it) {
    std::stringstream parameters((*it)[1].str());
    for (std::string code; std::getline(parameters, code, ';');) {
      const int value = code.empty() ? 0 : std::stoi(code);
      const bool back_to_default = value == 39 || value == 49;  // tmux's way of ending a style
      EXPECT_FALSE(!back_to_default && ((value >= 30 && value <= 49) || (value >= 90 && value <= 107)))
          << "a colour: " << it->str().substr(1);
      reverse = reverse || value == 7;
    }
  }
  EXPECT_TRUE(reverse) << "no reverse video: the chips would not stand out";
  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
}

TEST_F(BrowserTmux, WithoutATerminalOnEitherSideItSaysSoAndExitsTwo) {
  ExamplePlaysetHome home;
  const std::string message =
      "error: bare `kelm` opens an interactive terminal browser and needs a TTY; run `kelm --help` for subcommands\n";
  // With standard output on the pane, the pane itself shows whether anything was written to it.
  struct Case {
    const char* name;
    std::string invocation;
    bool output_on_pane;
  } cases[] = {
      {"standard input from the null device", "\"$KELM\" < /dev/null 2> err", true},
      {"standard output to a file", "\"$KELM\" > out 2> err", false},
  };
  for (const Case& c : cases) {
    BrowserInTmux browser(home.environment(), c.invocation);
    EXPECT_EQ(browser.wait_for_exit(), "2\n") << c.name;
    EXPECT_EQ(browser.file("err"), message) << c.name;
    if (c.output_on_pane) {
      for (const auto& line : browser.session().screen_lines())
        EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << c.name << ": " << line;
    } else {
      EXPECT_EQ(browser.file("out"), "") << c.name << ": no escape sequence written";
    }
    EXPECT_EQ(browser.session().format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0") << c.name;
  }
}

}  // namespace
}  // namespace kelm_cli::tui::testing
