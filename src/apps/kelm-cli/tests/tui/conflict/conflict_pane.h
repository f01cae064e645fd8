#pragma once
// Helpers of the conflict dialog's terminal tests: a command run in a tmux pane between two
// records of the terminal's settings, with its exit status, and the fixture that skips without tmux.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../../run_kelm.h"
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

// `kelm merge` at a terminal, with the base data of a game installed into throwaway roots.
class MergeInTmux : public ConflictDialogInTmux {
 protected:
  // Points the run's roots at fresh folders and installs the base data of `game`.
  void install_game(const fs::path& game) {
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
    env.push_back("HOME=" + work.path().string());
    const auto built =
        kelm_cli::testing::run_kelm({"data", "build", "eu4", "--from-game-path", game.string(), "--install"}, env);
    ASSERT_EQ(built.status, 0) << built.err;
  }
  // `kelm merge ARGS` run from `from` in a pane of its own.
  std::unique_ptr<ConflictPaneRun> merge_in_pane(const fs::path& from, const std::string& args, std::uint16_t columns,
                                                 std::uint16_t rows) {
    auto pane_dir = std::make_unique<kelm::testing::TempDir>();
    const std::string kelm = (kelm::testing::binary_dir() / "kelm").string();
    auto run = std::make_unique<ConflictPaneRun>(
        pane_dir->path(), "(cd '" + from.string() + "' && '" + kelm + "' merge " + args + ")", env, columns, rows);
    pane_dirs.push_back(std::move(pane_dir));
    return run;
  }

  kelm::testing::TempDir work;
  kelm::testing::TempDir config_dir;
  kelm::testing::TempDir cache_root;
  kelm::testing::TempDir data_dir;
  std::vector<std::string> env;
  std::vector<std::unique_ptr<kelm::testing::TempDir>> pane_dirs;
};

// How many answers a project file holds.
inline std::size_t resolution_count(std::string_view project) {
  std::size_t count = 0;
  for (auto at = project.find("[[resolutions]]"); at != std::string_view::npos; at = project.find("[[resolutions]]", at + 1))
    ++count;
  return count;
}

}  // namespace kelm_cli::tui::testing
