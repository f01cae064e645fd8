// `kelm merge` at 80x24 where two mods add the same block to a long definition of the base game
// with one value apart: the question shows both values without the whole text, beside the base
// game's panel, and "merge inside" then asks the one place inside once and keeps one entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "conflict_pane.h"

namespace kelm_cli::tui::testing {
namespace {

// Runs a real merge in a small tmux pane and follows one conflict from the first question to the
// written file. The fixture lays out a base game, two mods and a project file; the test then reads
// the screen, sends keys, and looks at the output and the project file only after the program has
// exited. Each key is sent only once the expected prompt is visible, because the screen and the
// key presses are not otherwise synchronised.
constexpr const char* kPrivileges = "common/estate_privileges/00_privileges.txt";

// A privilege of some forty lines; the mods add their block after its benefits.
std::string privilege(std::string_view added) {
  // The text has 42 lines without an added block and 48 with one, so it cannot fit in 24 rows. Its
  // benefits already hold governing_capacity = 100, which the searches for the values 50 and 20 do
  // not match.
  std::string text = "estate_nobles_land_rights = {\n\ticon = privilege_grant_land\n\tland_share = 5\n\tmodifier = {\n";
  for (int i = 1; i <= 30; ++i) text += "\t\tmodifier_" + std::to_string(i) + " = 0.1\n";
  text += "\t}\n\tbenefits = {\n\t\tgoverning_capacity = 100\n\t}\n";
  text += added;
  return text + "\tai_will_do = {\n\t\tfactor = 5\n\t}\n}\n";
}

std::string added_block(std::string_view value) {
  return "\tconditional_modifier = {\n\t\ttrigger = { has_country_flag = ned_land_rights_buff_flag }\n"
         "\t\tmodifier = {\n\t\t\tgoverning_capacity = " +
         std::string(value) + "\n\t\t}\n\t}\n";
}

class DifferingLinesInTmux : public MergeInTmux {
 protected:
  void SetUp() override {
    MergeInTmux::SetUp();
    // A skip raised in the base SetUp only leaves that function, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    work.write("game/launcher-settings.json",
               "{\n  \"gameId\": \"eu4\",\n  \"rawVersion\": \"1.37.5.0\",\n  \"version\": \"v1.37.5.0 Inca\"\n}\n");
    work.write(std::string("game/") + kPrivileges, privilege(""));
    std::string project = "[project]\ngame = \"eu4\"\ngame_path = \"game\"\n";
    // The order here is the order in the project file. The test expects Plus as candidate 1 and
    // Fixes as candidate 2.
    for (const auto& [id, name, value] : {std::tuple{"plus", "Plus", "50"}, std::tuple{"fixes", "Fixes", "20"}}) {
      work.write(std::string("mods/") + id + "/descriptor.mod",
                 std::string("version=\"1.0\"\nname=\"") + name + "\"\nsupported_version=\"1.37.*\"\n");
      work.write(std::string("mods/") + id + "/" + kPrivileges, privilege(added_block(value)));
      project += std::string("\n[[project.mods]]\nid = \"") + id + "\"\npath = \"mods/" + id + "\"\n";
    }
    work.write("kelm.toml", project);
    install_game(work.path() / "game");
  }
  std::string project_text() const { return kelm::testing::slurp(work.path() / "kelm.toml"); }
};

TEST_F(DifferingLinesInTmux, BothValuesShowAtEightyByTwentyFourAndMergeInsideAsksTheValueOnce) {
  auto run = merge_in_pane(work.path(), "kelm.toml --out ./merged", 80, 24);
  const TmuxSession& pane = run->session();
  // The total is left open in the pattern, as choosing to merge inside brings up a further
  // question.
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of ", std::chrono::seconds(120))) << run->history();
  auto lines = pane.screen_lines();
  for (const char* shown : {"  estate_nobles_land_rights", " base game ", " [1] Plus ", "governing_capacity = 50",
                            " [2] Fixes ", "governing_capacity = 20", "[m] merge inside"})
    EXPECT_TRUE(pane_screen_has(lines, shown)) << shown << "\n" << run->history();
  EXPECT_FALSE(pane_screen_has(lines, "modifier_1 = 0.1")) << "the unchanged top is left out";

  pane.send_bytes("m");
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 2 of ")) << run->history();
  // The earlier lines are a snapshot of the first question, so the screen must be read again.
  lines = pane.screen_lines();
  EXPECT_FALSE(pane_screen_has(lines, "take one mod's whole version")) << "not the whole question again";
  EXPECT_TRUE(pane_screen_has(lines, "add different content here")) << run->history();
  EXPECT_TRUE(pane_screen_has(lines, "governing_capacity = 20"));
  pane.send_bytes("2");
  ASSERT_TRUE(pane.wait_for_text("[y/N]", std::chrono::seconds(120))) << run->history();
  // Checked once the confirmation prompt is up, when all questions have been asked, and against
  // the history rather than the screen, so a question that has already gone would still be found.
  EXPECT_EQ(run->history().find("question 3 of"), std::string::npos) << run->history();
  pane.send_bytes("y\r");
  // Waiting for the exit comes before reading the project file and the merged file, which could
  // otherwise be incomplete.
  EXPECT_EQ(run->wait_for_exit(), "0\n") << run->history();
  EXPECT_EQ(resolution_count(project_text()), 1u) << "one entry for the one answer: " << project_text();
  const std::string merged = kelm::testing::slurp(work.path() / "merged" / "common" / "estate_privileges" /
                                                  "zzz_kelm_estate_privileges.txt");
  EXPECT_NE(merged.find("governing_capacity = 20"), std::string::npos) << merged;
  EXPECT_EQ(merged.find("governing_capacity = 50"), std::string::npos) << merged;
}

}  // namespace
}  // namespace kelm_cli::tui::testing
