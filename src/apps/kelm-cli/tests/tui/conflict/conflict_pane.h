#pragma once
// Helpers of the conflict dialog's terminal tests: a command run in a tmux pane between two
// records of the terminal's settings, with its exit status, and the fixture that skips without tmux.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../tmux_session.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::testing {

namespace fs = std::filesystem;

inline std::string conflict_driver_path() { return (kelm::testing::binary_dir() / "kelm_conflict_driver").string(); }

inline bool pane_screen_has(const std::vector<std::string>& lines, std::string_view text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A command in a pane between two records of the terminal's settings and its exit status; the
// pane's shell stays afterwards, so the emulator's modes can still be read.
inline std::filesystem::path write_conflict_pane_script(const fs::path& dir, const std::string& command) {
  const fs::path script = dir / "run.sh";
  std::ofstream(script) << "stty -g > before\n" << command << "\necho $? > status\nstty -g > after\n"
                        << "exec cat > /dev/null\n";
  return script;
}

class ConflictPaneRun {
 public:
  ConflictPaneRun(const fs::path& dir, const std::string& command, const std::vector<std::string>& env = {},
          std::uint16_t columns = 80, std::uint16_t rows = 24)
      : dir_(dir),
        script_(write_conflict_pane_script(dir, command)),
        session_(dir, columns, rows, "cd '" + dir.string() + "' && sh run.sh", env) {}

  const TmuxSession& session() const { return session_; }
  // The exit status as the shell saw it, once the command has ended.
  std::string wait_for_exit() const {
    if (!poll_until([&] { return !kelm::testing::slurp(dir_ / "after").empty(); }, std::chrono::seconds(120)))
      return "still running";
    return kelm::testing::slurp(dir_ / "status");
  }
  bool terminal_settings_restored() const { return kelm::testing::slurp(dir_ / "after") == kelm::testing::slurp(dir_ / "before"); }
  // Main screen, cursor shown.
  std::string screen_modes() const { return session_.format("#{alternate_on} #{cursor_flag}"); }
  // Everything the pane showed, scrolled-off rows included, wrapped rows joined.
  std::string history() const { return session_.tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"}).out; }

 private:
  fs::path dir_;
  fs::path script_;
  TmuxSession session_;
};

class ConflictDialogInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it (scripts/setup installs it)";
  }
};

}  // namespace kelm_cli::tui::testing
