// `kelm merge` at a terminal when a mod hands a renamed culture to a parameter of a scripted
// effect: the merge asks whether the call follows the rename, in the dialog and with
// `--cli-prompt`, saves the answer in kelm.toml under a comment naming the call, and takes it at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "conflict_pane.h"

namespace kelm_cli::tui::testing {
namespace {

// Adds to the copied fixture data a scripted effect with a `$culture$` parameter and an event that
// calls it with `swedish`, the culture being renamed. Both tests start from this state and differ
// in how they are asked and what they answer.
class CultureParameterQuestion : public MergeInTmux {
 protected:
  void SetUp() override {
    MergeInTmux::SetUp();
    // A skip in the base `SetUp` only returns from that function. Without this check the copy and
    // the data build would still run on a machine without tmux.
    if (IsSkipped()) return;
    fs::copy(kelm::testing::fixtures_dir() / "merge-culture-rename", work.path(), fs::copy_options::recursive);
    work.write("mods/storyteller/common/scripted_effects/people.txt", "set_people = {\n\tchange_culture = $culture$\n}\n");
    work.write("mods/storyteller/events/people.txt",
               "namespace = people\ncountry_event = {\n\tid = people.1\n\toption = {\n\t\tname = people.1.a\n"
               "\t\tset_people = { culture = swedish }\n\t}\n}\n");
    // Comes after the copy, which puts the `game` folder in place. It also fills `env`, which
    // `merge_in_pane` hands to the merge.
    install_game(work.path() / "game");
  }

  std::string project_text() const { return kelm::testing::slurp(work.path() / "kelm.toml"); }
  std::string merged_event() const { return kelm::testing::slurp(work.path() / "merged/events/people.txt"); }
};

// An upper limit for each wait on the pane, the same length as the one in `wait_for_exit`.
constexpr auto kQuestion = std::chrono::seconds(120);
constexpr const char* kComment =
    "# storyteller:events/people.txt:6:3: `culture = swedish` handed to `set_people` -> ";

// The saved entry: the call, the parameter, the value and the answer.
std::string saved_entry(bool follow) {
  // The comment line and the table are compared as one string, so the comment has to stand
  // directly above its entry, with the keys in this order.
  return std::string(kComment) + (follow ? "follows the rename to `svear`" : "keeps `swedish`") +
         "\n[[cultures.parameters]]\nmod = \"storyteller\"\nfile = \"events/people.txt\"\ncallee = \"set_people\"\n"
         "parameter = \"culture\"\nvalue = \"swedish\"\nfollow_rename = " +
         (follow ? "true" : "false") + "\n";
}

TEST_F(CultureParameterQuestion, ThePromptAsksSavesAndTakesTheAnswer) {
  auto run = merge_in_pane(work.path(), "kelm.toml --out ./merged --cli-prompt", 160, 50);
  const TmuxSession& pane = run->session();
  ASSERT_TRUE(pane.wait_for_text("choice>", kQuestion)) << run->history();
  const std::string asked = run->history();
  for (const char* shown : {"in: events/people.txt", "`culture = swedish` hands `swedish` to `set_people`",
                            "renames `swedish` to `svear`", "[1] follow the rename: `culture = svear`",
                            "[2] keep `culture = swedish`"})
    EXPECT_NE(asked.find(shown), std::string::npos) << shown << "\n" << asked;
  // The prompt's answer is sent with Enter, while the dialog in the next test takes its digit
  // alone.
  pane.send_bytes("1\r");
  ASSERT_TRUE(pane.wait_for_text("[y/N]", kQuestion)) << run->history();
  EXPECT_EQ(run->history().find("review parameter substitution"), std::string::npos) << "the answer lifts the hold";
  pane.send_bytes("y\r");
  // The newline comes from the shell's `echo`. If the wait runs out, "still running" is returned
  // and the comparison fails too.
  EXPECT_EQ(run->wait_for_exit(), "0\n") << run->history();
  EXPECT_NE(project_text().find(saved_entry(true)), std::string::npos) << project_text();
  // The source has this call on one line; the merged file is expected to spread it over several,
  // with three tabs before the parameter.
  EXPECT_NE(merged_event().find("set_people = {\n\t\t\tculture = svear"), std::string::npos) << merged_event();
}

TEST_F(CultureParameterQuestion, TheDialogAsksSavesAndTakesTheAnswer) {
  auto run = merge_in_pane(work.path(), "kelm.toml --out ./merged", 140, 45);
  const TmuxSession& pane = run->session();
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 1 ", kQuestion)) << run->history();
  // Taken once, so that all the texts below are looked for on the same screen.
  const auto lines = pane.screen_lines();
  for (const char* shown : {"events/people.txt", "should the call follow the rename?", "follow the rename",
                            "culture = svear", "keep `culture = swedish`"})
    EXPECT_TRUE(pane_screen_has(lines, shown)) << shown;
  pane.send_bytes("2");
  ASSERT_TRUE(pane.wait_for_text("[y/N]", kQuestion)) << run->history();
  pane.send_bytes("y\r");
  EXPECT_EQ(run->wait_for_exit(), "0\n") << run->history();
  EXPECT_NE(project_text().find(saved_entry(false)), std::string::npos) << project_text();
  EXPECT_NE(merged_event().find("culture = swedish"), std::string::npos) << merged_event();

  // The saved answer is taken by the next merge without asking.
  fs::remove_all(work.path() / "merged");
  // The first merge's output is removed beforehand, so this run can't pass on old files. It uses
  // `--cli-prompt` because a question would then leave `choice>` in the history, which the check
  // below can look for.
  auto again = merge_in_pane(work.path(), "kelm.toml --out ./merged --cli-prompt", 140, 45);
  ASSERT_TRUE(again->session().wait_for_text("[y/N]", kQuestion)) << again->history();
  // Looked at only once the final confirmation is on screen, by which time a question about the
  // call would already have been shown.
  EXPECT_EQ(again->history().find("choice>"), std::string::npos) << again->history();
  again->session().send_bytes("y\r");
  EXPECT_EQ(again->wait_for_exit(), "0\n") << again->history();
}

}  // namespace
}  // namespace kelm_cli::tui::testing
