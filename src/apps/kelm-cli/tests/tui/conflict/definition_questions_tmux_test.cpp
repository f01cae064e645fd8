// `kelm merge` at a terminal where the mods clash over whole definitions of a missions file: the
// conflicts inside one definition are one question whose candidates are the mods' whole
// versions, the chosen version is written whole, the answer is kept in the project file for the
// next merge, and at 80x24 every one of three candidates stays in sight.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "conflict_pane.h"

namespace kelm_cli::tui::testing {
namespace {

constexpr const char* kSeriesPath = "missions/test_missions.txt";

// Two series of the base game. The mods below change them in ways that cannot be combined.
constexpr const char* kSeriesGame =
    "test_series = {\n\tslot = 1\n\tgeneric = no\n\ttest_fortify = {\n\t\ticon = mission_cannons\n"
    "\t\teffect = {\n\t\t\tadd_prestige = 5\n\t\t}\n\t}\n}\n\n"
    "other_series = {\n\tslot = 2\n\tgeneric = no\n\tother_mission = {\n\t\ticon = mission_cannons\n"
    "\t\teffect = {\n\t\t\tadd_prestige = 1\n\t\t}\n\t}\n}\n";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The text of the top-level definition `key` in `text`, through its closing brace.
std::string series_text(const std::string& text, const std::string& key) {
  const std::size_t start = text.find(key + " = {");
  if (start == std::string::npos) return {};
  std::size_t depth = 0;
  for (std::size_t i = text.find('{', start); i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(start, i + 1 - start);
  }
  return {};
}

void put_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct SeriesMod {
  std::string id;
  std::string name;
  std::string text;  // its copy of the missions file
};

class DefinitionQuestionsInTmux : public MergeInTmux {
 protected:
  // The base game and `mods`, in load order, in a project file.
  void lay_out(const std::vector<SeriesMod>& mods) {
    const fs::path root = work.path();
    put_file(root / "game" / "launcher-settings.json",
             "{\n  \"gameId\": \"eu4\",\n  \"rawVersion\": \"1.37.5.0\",\n  \"version\": \"v1.37.5.0 Inca\"\n}\n");
    put_file(root / "game" / "common" / "ideas" / "00_ideas.txt", "x_ideas = { category = ADM }\n");
    put_file(root / "game" / kSeriesPath, kSeriesGame);
    std::string project = "[project]\ngame = \"eu4\"\ngame_path = \"game\"\n";
    for (const SeriesMod& mod : mods) {
      put_file(root / "mods" / mod.id / "descriptor.mod",
               "version=\"1.0\"\nname=\"" + mod.name + "\"\nsupported_version=\"1.37.*\"\n");
      put_file(root / "mods" / mod.id / kSeriesPath, mod.text);
      project += "\n[[project.mods]]\nid = \"" + mod.id + "\"\npath = \"mods/" + mod.id + "\"\n";
    }
    put_file(root / "kelm.toml", project);
    install_game(root / "game");
  }

  std::string written(const std::string& out, const std::string& key) const {
    return series_text(kelm::testing::slurp(work.path() / out / kSeriesPath), key);
  }
  std::string project_text() const { return kelm::testing::slurp(work.path() / "kelm.toml"); }
};

constexpr auto kFirstAsked = std::chrono::seconds(120);

// The digit that chooses the candidate whose block title holds `title` ("] Third" in "[3] Third").
std::string candidate_key(const std::vector<std::string>& lines, std::string_view title) {
  for (const std::string& line : lines)
    if (const std::size_t at = line.find(title); at != std::string::npos && at > 0) return line.substr(at - 1, 1);
  return "d";
}

// "fixes" changes test_series' slot, "trim", whose copy the playset loads, drops the series: the
// merge finds the removal at the series and again at the slot inside it. That is one decision,
// asked once, about the whole series.
TEST_F(DefinitionQuestionsInTmux, NestedConflictIsOneQuestionAndTheAnswerIsWrittenWhole) {
  const std::string fixes = replaced(kSeriesGame, "slot = 1", "slot = 3");
  const std::string trim = replaced(std::string(kSeriesGame).substr(std::string(kSeriesGame).find("other_series")),
                                    "add_prestige = 1", "add_prestige = 2");
  lay_out({{"fixes", "Fixes", fixes}, {"trim", "Trim", trim}});
  auto run = merge_in_pane(work.path(), "kelm.toml --out ./merged", 140, 45);
  const TmuxSession& pane = run->session();
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 1 ", kFirstAsked)) << run->history();
  const auto lines = pane.screen_lines();
  for (const char* shown : {"  test_series", "take one mod's whole version", " [1] Fixes ", "slot = 3", " [2] Trim ",
                            "(removed)"})
    EXPECT_TRUE(pane_screen_has(lines, shown)) << shown << "\n" << run->history();
  EXPECT_FALSE(pane_screen_has(lines, "merge inside")) << "a removal contests the whole series: nothing inside to merge";
  EXPECT_FALSE(pane_screen_has(lines, "test_series / slot")) << "the slot is not a question of its own";
  pane.send_bytes("1");
  // Nothing follows the only question: no place inside the series is asked afterwards.
  ASSERT_TRUE(pane.wait_for_text("[y/N]")) << run->history();
  EXPECT_EQ(run->history().find("question 2 of"), std::string::npos) << run->history();
  EXPECT_EQ(run->history().find("no mod's version can be taken"), std::string::npos);
  pane.send_bytes("y\r");
  EXPECT_EQ(run->wait_for_exit(), "0\n") << run->history();
  EXPECT_EQ(written("merged", "test_series"), series_text(fixes, "test_series"));
  EXPECT_EQ(written("merged", "other_series"), series_text(trim, "other_series"));

  // One entry for the one answer, under a line saying what it decides.
  const std::string project = project_text();
  EXPECT_EQ(resolution_count(project), 1u) << project;
  EXPECT_NE(project.find("# missions/test_missions.txt: test_series -> Fixes (fixes)'s whole definition\n"),
            std::string::npos)
      << project;
  // The next merge applies the answer without asking.
  const auto again = kelm_cli::testing::run_kelm(
      {"merge", (work.path() / "kelm.toml").string(), "--out", (work.path() / "again").string(), "--confirm",
       "--non-interactive"},
      env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(written("again", "test_series"), series_text(fixes, "test_series"));
}

// Three mods change test_series, the last one (whose copy the playset loads) by dropping it. At
// 80x24 the question shows all three versions and the base game's, the options sharing one row,
// and each changed version at its changed value.
TEST_F(DefinitionQuestionsInTmux, ThreeCandidatesFitAtEightyByTwentyFour) {
  const std::string game = kSeriesGame;
  const std::string trim = game.substr(game.find("other_series"));
  const std::string fixes = replaced(game, "add_prestige = 5", "add_prestige = 25");
  const std::string third = replaced(game, "add_prestige = 5", "add_prestige = 7");
  lay_out({{"fixes", "Fixes", fixes}, {"third", "Third", third}, {"trim", "Trim", trim}});
  auto run = merge_in_pane(work.path(), "kelm.toml --out ./merged", 80, 24);
  const TmuxSession& pane = run->session();
  for (const char* question : {" kelm merge: question 1 of 1 "}) {
    ASSERT_TRUE(pane.wait_for_text(question, kFirstAsked)) << run->history();
    const auto lines = pane.screen_lines();
    for (const char* shown : {" base game ", "] Trim", "] Fixes", "] Third", "[d] defer", "[q] abort"})
      EXPECT_TRUE(pane_screen_has(lines, shown)) << question << shown;
    EXPECT_FALSE(pane_screen_has(lines, "more candidates not shown")) << question;
    for (const char* value : {"add_prestige = 25", "add_prestige = 7"})
      EXPECT_TRUE(pane_screen_has(lines, value)) << question << value << "\n" << run->history();
    pane.send_bytes(candidate_key(lines, "] Third"));
  }
  ASSERT_TRUE(pane.wait_for_text("[y/N]")) << run->history();
  pane.send_bytes("y\r");
  EXPECT_EQ(run->wait_for_exit(), "0\n") << run->history();
  EXPECT_EQ(written("merged", "test_series"), series_text(third, "test_series"));
}

// Alpha changes test_series with a call of a scripted trigger that only alpha's copy of a shared
// file defines; beta, whose copies the playset loads, drops the series. Answered for alpha, the
// series is written as alpha has it: the modder chose it, though the call finds no definition.
TEST_F(DefinitionQuestionsInTmux, TheAnswerIsWrittenThoughItsCallNeedsAnUnloadedDefinition) {
  const fs::path root = work.path();
  const std::string triggers = "common/scripted_triggers/";
  put_file(root / "game" / triggers / "00_base.txt", "base_trigger = {\n\talways = yes\n}\n");
  put_file(root / "mods/alpha" / triggers / "shared.txt", "alpha_trigger = {\n\talways = yes\n}\n");
  put_file(root / "mods/beta" / triggers / "shared.txt", "beta_trigger = {\n\talways = yes\n}\n");
  const std::string alpha = replaced(kSeriesGame, "add_prestige = 5",
                                     "add_prestige = 6\n\t\t\tif = {\n\t\t\t\tlimit = {\n\t\t\t\t\talpha_trigger = yes\n"
                                     "\t\t\t\t}\n\t\t\t\tadd_prestige = 1\n\t\t\t}");
  const std::string beta = std::string(kSeriesGame).substr(std::string(kSeriesGame).find("other_series"));
  lay_out({{"alpha", "Alpha", alpha}, {"beta", "Beta", beta}});
  auto run = merge_in_pane(root, "kelm.toml --out ./merged", 140, 45);
  const TmuxSession& pane = run->session();
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 1 ", kFirstAsked)) << run->history();
  pane.send_bytes(candidate_key(pane.screen_lines(), "] Alpha"));
  ASSERT_TRUE(pane.wait_for_text("[y/N]")) << run->history();
  pane.send_bytes("y\r");
  EXPECT_EQ(run->wait_for_exit(), "0\n") << run->history();
  EXPECT_EQ(written("merged", "test_series"), series_text(alpha, "test_series")) << run->history();
}

}  // namespace
}  // namespace kelm_cli::tui::testing
