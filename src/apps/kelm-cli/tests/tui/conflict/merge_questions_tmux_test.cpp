// `kelm merge` at a terminal on a playset whose conflicts span three units: how the questions are
// counted across them, how conflicts that look the same are asked once, and that `q` or Ctrl-C at
// any question ends the merge with nothing written: `q` as an abort (1), Ctrl-C as an interrupt
// (130).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "conflict_pane.h"

namespace kelm_cli::tui::testing {
namespace {

// The base game and two mods. "fixes" rewrites horn_modifier, which "trim", loaded last, leaves
// out: the merge sees that clash twice inside its own structures, and the user once, about the
// whole modifier. Each mod also sets its own idea category and opinion value.
struct Playset {
  const char* path;
  const char* game;
  const char* fixes;
  const char* trim;
};
constexpr Playset kFiles[] = {
    {"common/event_modifiers/00_modifiers.txt",
     "horn_modifier = {\n\tlocal_unrest = -2\n\tdevelopment_cost = -0.05\n}\n\nother_modifier = {\n\tland_morale = 0.1\n}\n",
     "horn_modifier = {\n\tglobal_unrest = -2\n\tdevelopment_cost = -0.05\n}\n\nother_modifier = {\n\tland_morale = 0.1\n}\n",
     "other_modifier = {\n\tland_morale = 0.2\n}\n"},
    {"common/ideas/00_ideas.txt", "example_ideas = {\n\tcategory = ADM\n\tstart = {\n\t\tland_morale = 0.1\n\t}\n}\n",
     "example_ideas = {\n\tcategory = DIP\n\tstart = {\n\t\tland_morale = 0.1\n\t}\n}\n",
     "example_ideas = {\n\tcategory = MIL\n\tstart = {\n\t\tland_morale = 0.1\n\t}\n}\n"},
    {"common/opinion_modifiers/00_opinion.txt", "insulted = {\n\topinion = -50\n\tyearly_decay = 5\n}\n",
     "insulted = {\n\topinion = -40\n\tyearly_decay = 5\n}\n", "insulted = {\n\topinion = -60\n\tyearly_decay = 5\n}\n"},
};
constexpr const char* kProject =
    "[project]\ngame = \"eu4\"\ngame_path = \"game\"\n\n"
    "[[project.mods]]\nid = \"fixes\"\npath = \"mods/fixes\"\n\n"
    "[[project.mods]]\nid = \"trim\"\npath = \"mods/trim\"\n";

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class ConflictQuestionsInTmux : public MergeInTmux {
 protected:
  void SetUp() override {
    MergeInTmux::SetUp();
    if (IsSkipped()) return;
    const fs::path root = work.path();
    write_file(root / "game" / "launcher-settings.json",
               "{\n  \"gameId\": \"eu4\",\n  \"rawVersion\": \"1.37.5.0\",\n  \"version\": \"v1.37.5.0 Inca\"\n}\n");
    for (const char* mod : {"fixes", "trim"})
      write_file(root / "mods" / mod / "descriptor.mod",
                 std::string("version=\"1.0\"\nname=\"") + (mod[0] == 'f' ? "Fixes" : "Trim") +
                     "\"\nsupported_version=\"1.37.*\"\n");
    for (const Playset& file : kFiles) {
      write_file(root / "game" / file.path, file.game);
      write_file(root / "mods" / "fixes" / file.path, file.fixes);
      write_file(root / "mods" / "trim" / file.path, file.trim);
    }
    write_file(root / "kelm.toml", kProject);
    install_game(root / "game");
  }

  std::unique_ptr<ConflictPaneRun> merge_in_pane(std::uint16_t columns = 140, std::uint16_t rows = 45) {
    return MergeInTmux::merge_in_pane(work.path(), "kelm.toml --out ./merged", columns, rows);
  }
  std::string project_text() const { return kelm::testing::slurp(work.path() / "kelm.toml"); }
  bool nothing_written() const { return !fs::exists(work.path() / "merged"); }
};

constexpr auto kFirstQuestion = std::chrono::seconds(120);

TEST_F(ConflictQuestionsInTmux, CountedAcrossUnitsWithLookAlikesAskedOnce) {
  auto run = merge_in_pane();
  const TmuxSession& pane = run->session();
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 3 ", kFirstQuestion)) << run->history();
  auto lines = pane.screen_lines();
  for (const char* shown : {"common/event_modifiers/00_modifiers.txt", "  horn_modifier", " base game ",
                            "local_unrest = -2", " [1] Fixes ", "global_unrest = -2", " [2] Trim ", "(removed)"})
    EXPECT_TRUE(pane_screen_has(lines, shown)) << shown;
  for (const char* hidden : {"class", "zzz_kelm", "prec ", "delete_modify", "conflict_id"})
    EXPECT_FALSE(pane_screen_has(lines, hidden)) << hidden;
  pane.send_bytes("1");
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 2 of 3 ")) << "the twin of question 1 is not asked again";
  EXPECT_TRUE(pane_screen_has(pane.screen_lines(), "question 2 of 3  (67%, 0 deferred)"));
  pane.send_bytes("d");
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 3 of 3 "));
  lines = pane.screen_lines();
  EXPECT_TRUE(pane_screen_has(lines, "question 3 of 3  (100%, 1 deferred)"));
  EXPECT_TRUE(pane_screen_has(lines, "opinion = -50"));
  pane.send_bytes("2");
  ASSERT_TRUE(pane.wait_for_text("[y/N]")) << run->history();
  const std::string shown = run->history();
  EXPECT_NE(shown.find("- [deferred] common/ideas/zzz_kelm_ideas.txt"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  deferred: 1"), std::string::npos) << shown;
  pane.send_bytes("y\r");
  EXPECT_EQ(run->wait_for_exit(), "0\n");
  const std::string report = kelm::testing::slurp(work.path() / "merged" / ".kelm" / "kelm-merge-report.json");
  EXPECT_NE(report.find("deferred at the conflict question for example_ideas"), std::string::npos) << report;
  EXPECT_EQ(resolution_count(project_text()), 2u) << "one entry for the whole horn_modifier, one for the opinion: "
                                                 << project_text();
}

// `q` at the first, a middle and the last question, and Ctrl-C (a key in the dialog's raw mode):
// the merge ends at once, nothing reaches --out, and the answers given before stay in the project
// file. Ctrl-C ends it as an interrupt ends any command.
TEST_F(ConflictQuestionsInTmux, AbortAtAnyQuestionWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // before the abort
    std::string abort;
    std::size_t kept;  // resolutions in the project file afterwards
    const char* status;
    const char* last_words;
  };
  const char* cancelled = "error: merge analysis cancelled";
  const char* interrupted = "./merged is as it was";
  const std::vector<Case> cases = {
      {"q at the first", {}, "q", 0, "1\n", cancelled},
      {"q at a middle one", {"1"}, "q", 1, "1\n", cancelled},
      {"Q at the last", {"1", "2"}, "Q", 2, "1\n", cancelled},
      {"Ctrl-C at the first", {}, "\x03", 0, "130\n", interrupted},
      {"Ctrl-C at the last", {"1", "2"}, "\x03", 2, "130\n", interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(work.path() / "kelm.toml", kProject);
    auto run = merge_in_pane(80, 24);
    const TmuxSession& pane = run->session();
    ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 3 ", kFirstQuestion)) << run->history();
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      pane.send_bytes(c.answers[i]);
      ASSERT_TRUE(pane.wait_for_text(" kelm merge: question " + std::to_string(i + 2) + " of 3 ")) << run->history();
    }
    pane.send_bytes(c.abort);
    EXPECT_EQ(run->wait_for_exit(), c.status);
    EXPECT_TRUE(run->terminal_settings_restored());
    EXPECT_EQ(run->screen_modes(), "0 1");
    const std::string shown = run->history();
    EXPECT_NE(shown.find(c.last_words), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[y/N]"), std::string::npos) << "no commit question after an abort";
    EXPECT_TRUE(nothing_written());
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(work.path()))
      if (entry.path().filename().string().starts_with(".kelm-merge-")) left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(resolution_count(project_text()), c.kept) << project_text();
    if (c.kept == 0) {
      EXPECT_EQ(project_text(), kProject) << "the project file as it was";
    }
  }
}

}  // namespace
}  // namespace kelm_cli::tui::testing
