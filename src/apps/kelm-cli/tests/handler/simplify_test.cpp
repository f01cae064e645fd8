// `kelm simplify` as a modder runs it: the built binary over a copy of a fixture playset whose
// game has base data installed in a throwaway data directory.
#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

// Checks that simplify writes its result beside the target mod, leaves the mod itself unchanged
// and, on a failure, leaves no output directory. Each test builds a SimplifyWorkspace first and
// passes its env and its work directory to each later run_kelm call, so relative arguments resolve
// inside the temp directory. simplify_files_under turns a tree into a map from relative path to
// contents. Two such snapshots are equal when the same regular files hold the same text; empty
// directories do not show.
std::map<std::string, std::string> simplify_files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[e.path().lexically_relative(root).string()] = slurp(e.path());
  return files;
}

// tmp/work holds the fixture playset (game, my_mod, other_mod, kelm.toml); the game's base data
// is installed under tmp/data.
struct SimplifyWorkspace {
  kelm::testing::TempDir tmp;
  std::vector<std::string> env;

  SimplifyWorkspace() {
    // These variables point configuration, home, data and cache into tmp, so a run neither reads
    // nor changes the developer's own setup.
    env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(), "HOME=" + (tmp / "home").string(),
           "KELM_DATA_DIR=" + (tmp / "data").string(), "KELM_CACHE_ROOT=" + (tmp / "cache").string()};
    fs::copy(kelm::testing::source_dir() / "src/packages/kelm/tests/fixtures/simplify_playset", tmp / "work",
             fs::copy_options::recursive);
    // The path "game" is relative to tmp/work, so the copy has to come first. A constructor cannot
    // hold an ASSERT, so a failed install is recorded and the test body still runs.
    const RunResult installed = run_kelm({"data", "build", "eu4", "--from-game-path", "game", "--install"}, env, tmp / "work");
    EXPECT_EQ(installed.status, 0) << installed.err;
  }
};

TEST(SimplifyCommand, WritesTheCopyAndItsReportAndPrintsOneLine) {
  SimplifyWorkspace w;
  // Taken before the run, so that the comparison below shows the source mod was not edited in
  // place.
  const auto source = simplify_files_under(w.tmp / "work/my_mod");
  const RunResult r = run_kelm({"simplify", "./kelm.toml", "--target", "my_mod", "--out", "./my_mod-clean"}, w.env,
                               w.tmp / "work");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "simplify complete: target_root=./my_mod-clean removed_definitions=3 removed_files=1 "
            "report=./my_mod-clean/simplify-report.json\n");
  EXPECT_EQ(simplify_files_under(w.tmp / "work/my_mod"), source);

  // ordered_json keeps the members in file order. Plain json would sort them, and the key order
  // checked below would be lost.
  const auto report = nlohmann::ordered_json::parse(slurp(w.tmp / "work/my_mod-clean/simplify-report.json"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"target_mod_id", "removed", "kept", "merge_candidates", "conflicts"}));
  EXPECT_EQ(report["target_mod_id"], "my_mod");
  std::vector<std::string> removed_keys, kept_keys;
  // Just the first entry of each list is looked at, so the fixture must yield at least one removed
  // and one kept symbol.
  for (const auto& [key, value] : report["removed"][0].items()) removed_keys.push_back(key);
  for (const auto& [key, value] : report["kept"][0].items()) kept_keys.push_back(key);
  EXPECT_EQ(removed_keys, (std::vector<std::string>{"symbol_kind", "name", "path", "line", "column"}));
  EXPECT_EQ(kept_keys, (std::vector<std::string>{"symbol_kind", "name", "path", "line", "column", "reason"}));

  // A second run replaces the output it wrote.
  const RunResult again = run_kelm({"simplify", "kelm.toml", "--target", "my_mod", "--out", "my_mod-clean"}, w.env,
                                   w.tmp / "work");
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST(SimplifyCommand, FailuresExitOneAndCreateNothing) {
  SimplifyWorkspace w;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string out = (w.tmp / "out").string();
  const Case cases[] = {
      {{"simplify", "kelm.toml", "--target", "nope", "--out", out}, "error: unknown mod target nope; known targets: my_mod, other_mod\n"},
      {{"simplify", "missing.json", "--target", "my_mod", "--out", out},
       "error: missing.json: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_kelm(c.args, w.env, w.tmp / "work");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Matching the end lets other text stand before the error line on stderr.
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    // Both cases share one output path, so a directory left by the first would fail the second as
    // well.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
