#pragma once
// Test helper: bare `kelm` in a tmux pane between two records of the terminal's settings and its
// exit status, so that a test can drive the browser and then check what it left behind.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tmux_session.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_cli::tui::testing {

inline std::string browser_pane_file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kelm the pane runs: KELM_BINARY when set (a Release build, say), else the one built here.
inline std::string browser_kelm_binary() {
  const char* binary = std::getenv("KELM_BINARY");
  return binary ? std::string(binary) : (kelm::testing::binary_dir() / "kelm").string();
}

inline std::string browser_screen_text(const TmuxSession& pane) {
  std::string text;
  for (const auto& line : pane.screen_lines()) text += line + "\n";
  return text;
}

// The terminal column (from 0) at which the byte `offset` of a captured line is drawn; the
// browser's frames hold no wide glyphs left of the text the tests look for.
inline std::size_t browser_column_of(const std::string& line, std::size_t offset) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset && i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  return column;
}

class BrowserInTmux {
 public:
  // `environment` as TmuxSession takes it; `invocation` the shell words that start kelm ($KELM).
  explicit BrowserInTmux(const std::vector<std::string>& environment, const std::string& invocation = "\"$KELM\"",
                         std::uint16_t columns = 120, std::uint16_t rows = 40)
      : script_(dir_.write("run.sh", "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\nstty -g > before\n" +
                                         invocation + "\necho $? > status\nstty -g > after\nexec cat > /dev/null\n")),
        session_(dir_.path(), columns, rows, "cd '" + dir_.path().string() + "' && sh run.sh", environment) {}

  const TmuxSession& session() const { return session_; }
  std::string wait_for_exit(std::chrono::seconds deadline = std::chrono::seconds(30)) const {
    const std::filesystem::path after = dir_ / "after";
    if (!poll_until([&] { return std::filesystem::exists(after) && !browser_pane_file_text(after).empty(); }, deadline))
      return "still running";
    return browser_pane_file_text(dir_ / "status");
  }
  std::string file(const char* name) const { return browser_pane_file_text(dir_ / name); }
  bool terminal_settings_restored() const {
    return browser_pane_file_text(dir_ / "after") == browser_pane_file_text(dir_ / "before");
  }

 private:
  kelm::testing::TempDir dir_;
  std::filesystem::path script_;
  TmuxSession session_;
};

}  // namespace kelm_cli::tui::testing
