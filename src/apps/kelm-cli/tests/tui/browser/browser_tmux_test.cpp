// Bare `kelm` in a real terminal emulator (tmux) over a Steam home whose launcher playset holds
// the two example mods as Workshop items, with throwaway kelm directories and no base data yet.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tmux_session.h"
#include "testing/build_paths.h"
#include "testing/fake_opener.h"
#include "testing/steam_fixture.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::testing {
namespace {

namespace fs = std::filesystem;

std::string pane_file_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The example game installed by Steam and the example mods as Workshop items 1001 and 1002, both
// in the launcher's playset.
class ExamplePlaysetHome {
 public:
  // With `broken_third`, a third item 1003 that Steam lists but has not downloaded.
  explicit ExamplePlaysetHome(bool broken_third = false) {
    const fs::path examples = kelm::testing::source_dir() / "examples";
    fs::copy(examples / "game", steam_.install_game(steam_.steam_root()), fs::copy_options::recursive);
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

  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");  // with a fake opener first, when a test set one
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),"HOME=" + steam_.home().string(), "KELM_CONFIG_DIR=" + (kelm_dirs_ / "config").string(),
            "KELM_CACHE_ROOT=" + (kelm_dirs_ / "cache").string(), "KELM_DATA_DIR=" + (kelm_dirs_ / "data").string(),
            "KELM=" + (kelm::testing::binary_dir() / "kelm").string()};
  }

 private:
  kelm::testing::SteamFixture steam_;
  kelm::testing::TempDir kelm_dirs_;
};

// `kelm` in a pane between two records of the terminal's settings and its exit status.
class BrowserInTmux {
 public:
  explicit BrowserInTmux(const ExamplePlaysetHome& home, const std::string& invocation = "\"$KELM\"")
      : script_(dir_.write("run.sh", "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\nstty -g > before\n" +
                                         invocation + "\necho $? > status\nstty -g > after\nexec cat > /dev/null\n")),
        session_(dir_.path(), 120, 40, "cd '" + dir_.path().string() + "' && sh run.sh", home.environment()) {}

  const TmuxSession& session() const { return session_; }
  std::string wait_for_exit() const {
    const fs::path after = dir_ / "after";
    if (!poll_until([&] { return fs::exists(after) && !pane_file_text(after).empty(); })) return "still running";
    return pane_file_text(dir_ / "status");
  }
  std::string file(const char* name) const { return pane_file_text(dir_ / name); }
  bool terminal_settings_restored() const {
    return pane_file_text(dir_ / "after") == pane_file_text(dir_ / "before");
  }

 private:
  kelm::testing::TempDir dir_;
  fs::path script_;
  TmuxSession session_;
};

std::string screen_text(const TmuxSession& pane) {
  std::string text;
  for (const auto& line : pane.screen_lines()) text += line + "\n";
  return text;
}

class BrowserTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it (scripts/setup installs it)";
  }
};

TEST_F(BrowserTmux, BuildsBaseDataAnalysesAndQuitsWithTheTerminalRestored) {
  ExamplePlaysetHome home;
  BrowserInTmux browser(home);
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 2 mods")) << screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("● missing")) << screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("Europa Universalis IV 1.37.5.0")) << screen_text(pane);
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}"), "1 0 1 1");

  pane.send_bytes("B");
  pane.send_bytes("y");
  ASSERT_TRUE(pane.wait_for_text("● ready", std::chrono::seconds(120))) << screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("✔ Base data built. built and installed base data: game=eu4")) << screen_text(pane);

  pane.paste("q");  // a paste is one event the browser ignores
  pane.send_bytes("a");
  ASSERT_TRUE(pane.wait_for_text("Units · ", std::chrono::seconds(120))) << screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("SAFE   common/scripted_effects/")) << screen_text(pane);
  EXPECT_TRUE(pane.wait_for_text("Analysis · ready to commit")) << screen_text(pane);
  for (const auto& line : pane.screen_lines()) EXPECT_EQ(line.find("[merge]"), std::string::npos) << line;

  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
  EXPECT_TRUE(browser.terminal_settings_restored()) << "stty -g";
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}"), "0 1 0 0");
}

TEST_F(BrowserTmux, ExcludedBrokenModThenTheCopiedCommandFilterSearchAndDetailCopy) {
  ExamplePlaysetHome home(true);
  BrowserInTmux browser(home);
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 3 mods")) << screen_text(pane);
  pane.send_bytes("B");
  pane.send_bytes("y");
  ASSERT_TRUE(pane.wait_for_text("✔ Base data built.", std::chrono::seconds(120))) << screen_text(pane);
  ASSERT_TRUE(pane.wait_for_text("● ready")) << screen_text(pane);
  pane.send_bytes("X");
  pane.send_bytes("C");
  EXPECT_TRUE(poll_until([&] {
    return pane.tmux({"show-buffer"}).out == "kelm merge --out <OUT> --non-interactive --exclude 1003";
  })) << pane.tmux({"show-buffer"}).out;
  pane.send_bytes("a");
  pane.send_bytes("y");  // leave the excluded mod out
  ASSERT_TRUE(pane.wait_for_text("Units · 6/6", std::chrono::seconds(120))) << screen_text(pane);
  pane.send_bytes("1");
  ASSERT_TRUE(pane.wait_for_text("Units · 2/6")) << screen_text(pane);
  pane.send_bytes("/effects\r");
  ASSERT_TRUE(pane.wait_for_text("Units · 1/6")) << screen_text(pane);
  pane.send_bytes("\tc");  // the detail panel's text to the clipboard
  EXPECT_TRUE(poll_until([&] {
    return pane.tmux({"show-buffer"}).out.starts_with("common/scripted_effects/");
  })) << pane.tmux({"show-buffer"}).out;
  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
}

TEST_F(BrowserTmux, AClickSelectsTheBrokenModAndWOpensItsWorkshopPage) {
  kelm::testing::FakeOpener opener;
  ExamplePlaysetHome home(true);
  BrowserInTmux browser(home);
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 3 mods")) << screen_text(pane);
  std::size_t row = 0;
  const auto lines = pane.screen_lines();
  while (row < lines.size() && lines[row].find("3 broken") == std::string::npos) ++row;
  ASSERT_LT(row, lines.size()) << screen_text(pane);
  const std::string at = std::to_string(12) + ";" + std::to_string(row + 1);
  pane.send_bytes("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");  // SGR press and release, no movement
  ASSERT_TRUE(pane.wait_for_screen([&](const std::vector<std::string>& now) {
    return now[row].find("▶   3 broken") != std::string::npos;
  })) << screen_text(pane);
  pane.send_bytes("w");
  const auto calls = opener.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("1003"), std::string::npos) << calls[0];
  pane.send_bytes("q");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
}

TEST_F(BrowserTmux, MouseReleasedThenCtrlCQuits) {
  ExamplePlaysetHome home;
  BrowserInTmux browser(home);
  const TmuxSession& pane = browser.session();
  ASSERT_TRUE(pane.wait_for_text("Current EU4 playset · 2 mods")) << screen_text(pane);
  pane.resize(200, 30);  // the status row then holds every hint and the mouse note
  ASSERT_TRUE(pane.wait_for_screen([](const std::vector<std::string>& lines) {
    return lines.size() == 30 && lines.back().find("B  build base data") != std::string::npos;
  })) << screen_text(pane);
  pane.send_bytes("m");
  ASSERT_TRUE(pane.wait_for_text("mouse released (m)")) << screen_text(pane);
  EXPECT_EQ(pane.format("#{mouse_any_flag} #{mouse_sgr_flag}"), "0 0");
  pane.send_bytes("m");
  ASSERT_TRUE(poll_until([&] { return pane.format("#{mouse_any_flag} #{mouse_sgr_flag}") == "1 1"; }));
  pane.send_bytes("\x03");
  EXPECT_EQ(browser.wait_for_exit(), "0\n");
  EXPECT_TRUE(browser.terminal_settings_restored()) << "stty -g";
  EXPECT_EQ(browser.session().format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0");
}

TEST_F(BrowserTmux, WithoutATerminalOnEitherSideItSaysSoAndExitsTwo) {
  ExamplePlaysetHome home;
  const std::string message =
      "error: bare `kelm` opens an interactive terminal browser and needs a TTY; run `kelm --help` for subcommands\n";
  struct Case {
    const char* name;
    std::string invocation;
  } cases[] = {
      {"standard input from the null device", "\"$KELM\" < /dev/null 2> err > out"},
      {"standard output to a file", "\"$KELM\" > out 2> err"},
  };
  for (const Case& c : cases) {
    BrowserInTmux browser(home, c.invocation);
    EXPECT_EQ(browser.wait_for_exit(), "2\n") << c.name;
    EXPECT_EQ(browser.file("err"), message) << c.name;
    EXPECT_EQ(browser.file("out"), "") << c.name << ": no escape sequence written";
    EXPECT_EQ(browser.session().format("#{alternate_on} #{mouse_any_flag}"), "0 0") << c.name;
  }
}

}  // namespace
}  // namespace kelm_cli::tui::testing
