// `kelm merge` with `[gui] mode = "decisions"` on a fixture playset: a button of the decisions view
// and two buttons of one scripted panel of the province view leave the interface for a generated
// decision, and the merged mod reads back whole.
#include "run_kelm.h"
#include "kelm/game/eu4/gui/migrated_buttons.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

// Also over a game without any custom GUI file: the module of the mod's file then merges over a
// base known to be absent instead of failing for want of one.
TEST(MergeGuiEndToEnd, ButtonsMoveIntoAGeneratedDecision) {
  for (const bool game_has_custom_gui : {true, false}) {
    SCOPED_TRACE(game_has_custom_gui ? "the game has a custom GUI file" : "the game has none");
    kelm::testing::TempDir work;
    kelm::testing::TempDir config_dir;
    kelm::testing::TempDir cache_root;
    kelm::testing::TempDir data_dir;
    fs::copy(kelm::testing::fixtures_dir() / "merge-gui", work.path() / "playset", fs::copy_options::recursive);
    if (!game_has_custom_gui) fs::remove_all(work.path() / "playset" / "game" / "common" / "custom_gui");
    const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + config_dir.path().string(),
                                          "KELM_CACHE_ROOT=" + cache_root.path().string(),
                                          "KELM_DATA_DIR=" + data_dir.path().string(), "HOME=" + work.path().string()};
    const RunResult built =
        run_kelm({"data", "build", "eu4", "--from-game-path", (work.path() / "playset" / "game").string(), "--install"}, env);
    ASSERT_EQ(built.status, 0) << built.err;

    const fs::path out = work.path() / "merged";
    const RunResult r = run_kelm({"merge", (work.path() / "playset" / "kelm.toml").string(), "--out", out.string(),
                                  "--confirm", "--non-interactive"},
                                 env, work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("GUI actions migrated to decision `kelm_gui_"), std::string::npos) << r.out;
    // The migration check passed: nothing of the transformation was taken back.
    EXPECT_EQ(r.out.find("transformation withheld"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[engine_failure]"), std::string::npos) << r.out;

    std::size_t decisions = 0;
    std::multiset<std::string> hidden;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      const std::string relative = fs::relative(entry.path(), out).generic_string();
      if (!entry.is_regular_file() || relative.starts_with(".kelm")) continue;
      if (relative.starts_with("decisions/kelm_gui_")) ++decisions;
      if (!relative.ends_with(".txt") && !relative.ends_with(".gui")) continue;
      const auto [ast, diagnostics] = kelm::game::eu4::script::parser::parse_clausewitz_content(relative, kelm::testing::slurp(entry.path()));
      EXPECT_TRUE(diagnostics.empty()) << relative;
      if (!relative.starts_with("common/custom_gui/")) continue;
      for (const auto& statement : ast.statements) {
        const auto name = kelm::game::eu4::gui::custom_definition_name(statement);
        if (name && kelm::game::eu4::gui::is_hidden(statement.value().items())) hidden.insert(*name);
      }
    }
    EXPECT_EQ(decisions, 1u);
    EXPECT_EQ(hidden, (std::multiset<std::string>{"build_panel_bridge", "build_panel_road", "court_feast"}));
  }
}

}  // namespace
