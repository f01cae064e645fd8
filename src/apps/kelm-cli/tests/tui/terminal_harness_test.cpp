// The terminal layer in a real terminal emulator: the driver program runs in tmux, and the tests
// read what the emulator shows and which modes it is in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "testing/build_paths.h"
#include "testing/temp_dir.h"
#include "tmux_session.h"

namespace kelm_cli::tui::testing {
namespace {

// Path of the driver in the build's binary directory. The tmux tests hand it to the pane's shell
// as KELM_TUI_DRIVER, and the refusal test executes it directly.
std::string driver_path() { return (kelm::testing::binary_dir() / "kelm_tui_driver").string(); }

// Reads the whole file. One that cannot be opened gives an empty string rather than an error, so a
// caller that must tell missing from empty checks existence too.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The driver in a pane, between two records of the terminal's settings and its exit status. The
// pane's shell stays afterwards (a dead pane no longer reports its modes).
class DriverInTmux {
 public:
  // The `cd` puts the script's relative names (before, pid, status, after) in the temporary
  // directory, where file() looks for them. The script's order matters: `after` is written last,
  // so its content proves that `status` is complete. The closing `cat` keeps the terminal open
  // without printing anything over the screen.
  explicit DriverInTmux(std::uint16_t columns = 80, std::uint16_t rows = 24)
      : script_(dir_.write("run.sh", "stty -g > before\n\"$KELM_TUI_DRIVER\" --pid-file pid\necho $? > status\n"
                                     "stty -g > after\nexec cat > /dev/null\n")),
        session_(dir_.path(), columns, rows, "cd '" + dir_.path().string() + "' && sh run.sh",
                 {"KELM_TUI_DRIVER=" + driver_path()}) {}

  const TmuxSession& session() const { return session_; }
  std::filesystem::path file(std::string_view name) const { return dir_ / name; }
  bool wait_for_frame(std::uint16_t columns = 80, std::uint16_t rows = 24) const {
    // The driver's bottom row names the size it was drawn for. Checking both that text and the row
    // count keeps a frame from before a resize from passing as the new one.
    const std::string bottom = "bottom " + std::to_string(columns) + "x" + std::to_string(rows);
    return session_.wait_for_screen([&](const std::vector<std::string>& lines) {
      return lines.size() == rows && lines.back().starts_with(bottom);
    });
  }
  // Waits for the driver to end; answers its exit status as the shell saw it.
  std::string wait_for_exit() const {
    // The shell creates `after` empty when it sets up the redirection, before stty has written to
    // it, so existence alone would be too early a signal.
    if (!poll_until([&] { return std::filesystem::exists(file("after")) && !file_text(file("after")).empty(); }))
      return "driver still running";
    return file_text(file("status"));
  }

 private:
  // Declaration order is initialisation order: the directory must exist before the script is
  // written, and the script before the session runs it. Destruction runs backwards, so the tmux
  // server is told to stop before its directory goes away.
  kelm::testing::TempDir dir_;
  std::filesystem::path script_;
  TmuxSession session_;
};

class TerminalHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it (scripts/setup installs it)";
  }
};

TEST_F(TerminalHarness, DriverFrameAppearsWithItsColoursAndModes) {
  DriverInTmux driver;
  ASSERT_TRUE(driver.wait_for_frame());
  const auto lines = driver.session().screen_lines();
  EXPECT_TRUE(lines[0].starts_with(" q  quit   x  throw ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("┏ ▸ Events ━━")) << lines[1];
  const std::string styled = driver.session().styled_screen();
  EXPECT_NE(styled.find("\x1b[1m\x1b[30m\x1b[46m q "), std::string::npos) << "key chip black on cyan, bold";
  EXPECT_NE(styled.find("\x1b[36m┏"), std::string::npos) << "focused panel border in cyan";
  EXPECT_NE(styled.find("48;2;30;36;44m"), std::string::npos) << "progress bar on its true-colour background";
  // The last match is wanted, since the bottom row is the end of the capture. The check below then
  // cuts from the start of that row, because the colour sequence comes before the text it colours.
  const std::size_t bottom = styled.rfind("bottom 80x24");
  ASSERT_NE(bottom, std::string::npos);
  EXPECT_NE(styled.substr(styled.rfind('\n', bottom) + 1).find("\x1b[33m"), std::string::npos) << "bottom row in yellow";
  // Alternate screen on, cursor hidden, any-motion mouse tracking on, SGR mouse encoding on.
  EXPECT_EQ(driver.session().format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}"), "1 0 1 1");
}

TEST_F(TerminalHarness, MouseReportsOfEveryEncodingComeBackDecoded) {
  DriverInTmux driver;
  ASSERT_TRUE(driver.wait_for_frame());
  struct Case {
    const char* name;
    std::string bytes;
    const char* shown;
  };
  // Reports count cells from 1 and the driver shows them from 0, so 5;3 becomes 4,2. In SGR the
  // final letter tells press (M) from release (m). The 1015 form adds 32 to the button code: 64 is
  // 32, a drag with the left button, and 99 is 67, wheel right. X10 adds 32 to the button and to
  // both coordinates, each sent as one byte. Every case expects a different text, so a line left
  // from an earlier case cannot satisfy a later one.
  for (const Case& c : {
           Case{"sgr press", "\x1b[<0;5;3M", "mouse press left 4,2"},
           Case{"sgr release of the right button", "\x1b[<2;7;4m", "mouse release right 6,3"},
           Case{"sgr wheel", "\x1b[<65;9;5M", "mouse wheel_down 8,4"},
           Case{"1015 drag", "\x1b[64;11;6M", "mouse drag left 10,5"},
           Case{"1015 wheel right", "\x1b[99;13;7M", "mouse wheel_right 12,6"},
           Case{"x10 press of the middle button", std::string("\x1b[M") + char(32 + 1) + char(32 + 15) + char(32 + 8),
                "mouse press middle 14,7"},
       }) {
    driver.session().send_bytes(c.bytes);
    EXPECT_TRUE(driver.session().wait_for_text(c.shown)) << c.name;
  }
}

TEST_F(TerminalHarness, ResizeRedrawsTheBottomRow) {
  DriverInTmux driver;
  ASSERT_TRUE(driver.wait_for_frame());
  driver.session().resize(100, 30);
  ASSERT_TRUE(driver.wait_for_frame(100, 30));
  EXPECT_TRUE(driver.session().wait_for_text("resize 100x30"));
}

TEST_F(TerminalHarness, BracketedPasteArrivesAsOneEventAndIsNoKey) {
  DriverInTmux driver;
  ASSERT_TRUE(driver.wait_for_frame());
  // As a key, q ends the driver. Waiting for the paste event first makes sure the input was
  // handled before the absence of `status`, written only after the driver ends, is checked.
  driver.session().paste("q");
  ASSERT_TRUE(driver.session().wait_for_text("paste \"q\""));
  EXPECT_FALSE(std::filesystem::exists(driver.file("status"))) << "a pasted q must not quit";
}

TEST_F(TerminalHarness, ClipboardCopyReachesTheEmulator) {
  DriverInTmux driver;
  ASSERT_TRUE(driver.wait_for_frame());
  driver.session().send_bytes("c");
  // With set-clipboard on, tmux stores the OSC 52 text as its newest paste buffer, which
  // show-buffer prints. The copy arrives some time after the key is sent, hence the polling.
  EXPECT_TRUE(poll_until([&] { return driver.session().tmux({"show-buffer"}).out == "kelm driver clip"; }));
}

TEST_F(TerminalHarness, EveryWayOutRestoresTheTerminal) {
  struct Case {
    const char* name;
    std::function<void(const DriverInTmux&)> end;
    const char* status;
  };
  const auto key = [](const char* k) { return [k](const DriverInTmux& d) { d.session().send_bytes(k); }; };
  // The target is the process id the driver recorded through --pid-file, not the pane's shell,
  // which must survive to write `status` and `after`. The file is read when the case runs, after
  // the frame has appeared.
  const auto signal = [](int number) {
    return [number](const DriverInTmux& d) {
      ::kill(std::stoi(file_text(d.file("pid"))), number);
    };
  };
  // The shell reports death by a signal as 128 plus its number: SIGABRT 6 gives 134, SIGTERM 15
  // gives 143, SIGHUP 1 gives 129. The newline comes from echo.
  for (const Case& c : {Case{"quit", key("q"), "0\n"}, Case{"exception", key("x"), "3\n"},
                        Case{"failed assertion", key("a"), "134\n"}, Case{"SIGTERM", signal(SIGTERM), "143\n"},
                        Case{"SIGHUP", signal(SIGHUP), "129\n"}}) {
    DriverInTmux driver;
    ASSERT_TRUE(driver.wait_for_frame()) << c.name;
    c.end(driver);
    EXPECT_EQ(driver.wait_for_exit(), c.status) << c.name;
    EXPECT_EQ(file_text(driver.file("after")), file_text(driver.file("before"))) << c.name << ": stty -g";
    // The reverse of the running state: main screen, cursor visible, and each mouse mode off. The
    // stty comparison cannot show this, as these modes live in the emulator and not in the
    // terminal device.
    EXPECT_EQ(driver.session().format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_button_flag} "
                                      "#{mouse_standard_flag} #{mouse_sgr_flag}"),
              "0 1 0 0 0 0")
        << c.name;
  }
}

// Needs no emulator: the driver must refuse before it writes anything.
TEST(TerminalDriver, StandardInputFromAFileIsRefusedWithoutEscapes) {
  kelm::testing::TempDir dir;
  const auto input = dir.write("input", "q");
  const pid_t pid = ::fork();
  // The child replaces its three standard streams with files before it becomes the driver. If the
  // exec fails it leaves with 127 through _exit, so it never returns into the test runner.
  if (pid == 0) {
    ::dup2(::open(input.c_str(), O_RDONLY), 0);
    ::dup2(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    const std::string program = driver_path();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waiting comes before reading, so both output files are complete when they are compared.
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(file_text(dir / "err"), "standard input is not a terminal\n");
  EXPECT_EQ(file_text(dir / "out"), "");
}

}  // namespace
}  // namespace kelm_cli::tui::testing
