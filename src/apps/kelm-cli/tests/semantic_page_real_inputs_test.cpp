// The semantic graph pages of the largest family of the real inputs (the events of the game and
// the five mods, some 280,000 nodes) open in a real headless browser and draw their trees.
// Skipped without KELM_REALDATA or without a browser; how fast they open is measured by hand
// (see the closing note), never asserted here.
#include "run_kelm.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

// PATH is walked in order and all three names are tried in each directory, so an earlier directory
// wins whatever the name. An unset PATH, or one without an executable of these names, gives
// nullopt, on which the test skips.
std::optional<fs::path> chromium_on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view dirs = path;
  while (!dirs.empty()) {
    // `find` returns npos once no colon is left; the `min` turns that into the remaining length,
    // so the last directory is taken whole.
    const std::size_t colon = std::min(dirs.find(':'), dirs.size());
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
      const fs::path candidate = fs::path(dirs.substr(0, colon)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // Drops the directory and its colon. With "/a:/b" the first pass drops 3 characters; in the
    // second, colon + 1 is 3 but only 2 remain, and the `min` keeps `remove_prefix` within the
    // view.
    dirs.remove_prefix(std::min(colon + 1, dirs.size()));
  }
  return std::nullopt;
}

// Writes the path as a TOML basic string: a quote or backslash in it gets a backslash in front, so
// a"b becomes "a\"b" and cannot end the string early.
std::string quoted_toml(const fs::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(SemanticPageRealInputs, TheLargestFamilysPagesOpenAndDrawTheirTrees) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (realdata == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const auto browser = chromium_on_path();
  if (!browser) GTEST_SKIP() << "no chromium on PATH";
  const fs::path root = realdata;
  kelm::testing::TempDir work;
  // Both runs below get this same list, so the graph run is pointed at the data directory that the
  // build run installed into.
  const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + (work / "config").string(),
                                        "KELM_CACHE_ROOT=" + (work / "cache").string(),
                                        "KELM_DATA_DIR=" + (work / "data").string(), "HOME=" + work.path().string()};
  const RunResult built =
      run_kelm({"data", "build", "eu4", "--from-game-path", (root / "eu4-vanilla-1.36").string(), "--install"}, env);
  ASSERT_EQ(built.status, 0) << built.err;
  std::string project = "[project]\ngame = \"eu4\"\ngame_path = " + quoted_toml(root / "eu4-vanilla-1.36") + "\n";
  for (const char* mod : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu",
                          "vu-1.37-martyrdom"})
    project += fmt::format("\n[[project.mods]]\nid = \"{}\"\npath = {}\n", mod, quoted_toml(root / mod));
  fs::create_directories(work / "project");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the graph run reads it.
  std::ofstream(work / "project" / "kelm.toml") << project;
  const RunResult graph = run_kelm({"graph", (work / "project" / "kelm.toml").string(), "--mode", "semantic",
                                    "--family", "events", "--out", (work / "graphs").string()},
                                   env);
  ASSERT_EQ(graph.status, 0) << graph.err;

  const fs::path family = work / "graphs" / "semantic" / "events";
  fs::path largest;
  // The `empty()` test comes first because `file_size` throws on an empty path. A tie keeps the
  // earlier entry.
  for (const auto& entry : fs::directory_iterator(family / "files"))
    if (largest.empty() || entry.file_size() > fs::file_size(largest)) largest = entry.path();
  ASSERT_FALSE(largest.empty());
  for (const fs::path& page : {family / "index.html", largest}) {
    SCOPED_TRACE(page.string());
    const fs::path dom = work / "page.dom";
    const fs::path log = work / "page.log";
    // The DOM goes to standard output and the browser's log, with the page's console messages, to
    // standard error, hence the two files. `timeout` ends a hanging browser with a non-zero
    // status.
    const std::string command = fmt::format(
        "timeout 120 '{}' --headless --no-sandbox --disable-gpu --disable-background-networking --user-data-dir='{}' "
        "--enable-logging=stderr --v=0 --dump-dom 'file://{}' > '{}' 2> '{}'",
        browser->string(), (work / "profile").string(), page.string(), dom.string(), log.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << kelm::testing::slurp(log);
    const std::string text = kelm::testing::slurp(dom);
    EXPECT_NE(text.find("<li data-node-id="), std::string::npos);
    // A script error does not change the browser's exit status, so the log is searched for the
    // word Chromium puts before an unhandled exception.
    EXPECT_EQ(kelm::testing::slurp(log).find("Uncaught"), std::string::npos) << kelm::testing::slurp(log);
  }
}

}  // namespace
