// The conflict dialog in a real terminal emulator: first through a small driver that asks one
// fixed conflict twice, then as `kelm merge` shows it on a copy of the example project.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../run_kelm.h"
#include "conflict_pane.h"

namespace kelm_cli::tui::testing {
namespace {

TEST_F(ConflictDialogInTmux, AnswersReachTheCallerAndTheTerminalComesBackBetweenQuestions) {
  kelm::testing::TempDir dir;
  // The wait leaves time between "ready" and the first question, in which the test can type ahead.
  ConflictPaneRun run(dir.path(), "'" + conflict_driver_path() + "' --wait-ms 1500");
  const TmuxSession& pane = run.session();
  ASSERT_TRUE(pane.wait_for_text("ready"));
  pane.send_bytes("1");  // typed before the dialog: not a choice
  // Seeing question 1 still open shows that the early "1" was thrown away; taken as a choice, it
  // would have answered the question.
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 2 "));
  EXPECT_EQ(run.screen_modes(), "1 0") << "alternate screen, hidden cursor";
  EXPECT_EQ(pane.format("#{mouse_any_flag} #{mouse_sgr_flag}"), "0 0") << "the dialog never asks for the mouse";

  pane.resize(100, 30);
  // The redraw after a resize comes in its own time, so the screen is polled. With 30 rows counted
  // from 0, row 28 holds the key help and row 29 the bottom border.
  EXPECT_TRUE(pane.wait_for_screen([](const std::vector<std::string>& lines) {
    return lines.size() == 30 && lines[28].starts_with("│↑↓ select  Enter/1-9 choose") && lines[29].starts_with("└");
  })) << "the key help moves to the new last row but one";

  pane.send_bytes("2");
  // The key counts from 1 and the reported candidate from 0, so "2" gives PreferCandidate 1.
  // "cooked" tells that the normal line mode was back when the driver printed its answer.
  ASSERT_TRUE(pane.wait_for_text("answer 1: PreferCandidate 1 (cooked)"));
  // The reverse of the "1 0" seen inside the dialog: normal screen, visible cursor.
  EXPECT_EQ(run.screen_modes(), "0 1");

  pane.send_bytes("\r");
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 2 of 2 "));
  pane.send_bytes("\x1b[F");  // End: the abort row
  pane.send_bytes("s");
  ASSERT_TRUE(pane.wait_for_text(" external resolution file "));
  pane.send_bytes("\x1b");
  // Both conditions are needed: the prompt must be gone and the marker must still be on the abort
  // row, which is not where the dialog starts.
  ASSERT_TRUE(pane.wait_for_screen([](const std::vector<std::string>& lines) {
    return !pane_screen_has(lines, "external resolution file") && pane_screen_has(lines, "❯ [q] abort merge");
  })) << "Esc in the prompt goes back with the row kept";
  pane.send_bytes("s");
  ASSERT_TRUE(pane.wait_for_text(" external resolution file "));
  // The blanks around the path are to be removed and the one inside it kept, as the answer below
  // shows.
  pane.send_bytes("  /tmp/some file.txt ");
  ASSERT_TRUE(pane.wait_for_text("/tmp/some file.txt"));
  pane.send_bytes("\r");
  ASSERT_TRUE(pane.wait_for_text("answer 2: UseLiveFile [/tmp/some file.txt] (cooked)"));
  EXPECT_EQ(run.wait_for_exit(), "0\n");
  EXPECT_TRUE(run.terminal_settings_restored());
  EXPECT_EQ(run.screen_modes(), "0 1");
}

TEST_F(ConflictDialogInTmux, AOneCandidateQuestionShowsWhatTheBaseGameHas) {
  kelm::testing::TempDir dir;
  ConflictPaneRun run(dir.path(), "'" + conflict_driver_path() + "' --one-candidate", {}, 80, 24);
  const TmuxSession& pane = run.session();
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 2 "));
  const auto lines = pane.screen_lines();
  // The strings are looked for one by one anywhere on the screen, so this checks what is shown but
  // not where.
  for (const char* shown : {"common/event_modifiers/01_mission_modifiers.txt", "  horn_modifier / global_unrest",
                            "why: Fixes changes this, but another mod removes or rewrites what it sits in",
                            " base game (not here; what encloses it) ", "local_unrest = -2", " [1] Fixes ",
                            "global_unrest = -2"})
    EXPECT_TRUE(pane_screen_has(lines, shown)) << shown;
  for (const char* hidden : {"class", "zzz_kelm", "prec "}) EXPECT_FALSE(pane_screen_has(lines, hidden)) << hidden;
  // Ctrl-C as a raw byte. The status 130 is the usual 128 plus 2, the number of SIGINT.
  pane.send_bytes("\x03");
  EXPECT_EQ(run.wait_for_exit(), "130\n") << "Ctrl-C interrupts, as at a cooked terminal";
  EXPECT_TRUE(run.terminal_settings_restored());
  EXPECT_EQ(run.screen_modes(), "0 1");
}

// Needs no emulator: without a terminal on standard input nothing is drawn and every question
// is deferred.
TEST(ConflictDialogDriver, StandardInputFromAFileDefersWithoutEscapes) {
  kelm::testing::TempDir dir;
  // Both lines would be valid choices at the dialog, so the Defer answers below show that the
  // input was not read as keys.
  const auto input = dir.write("input", "2\n2\n");
  const pid_t pid = ::fork();
  // The child only swaps its standard streams and becomes the driver. If exec fails it leaves
  // through `_exit`, because returning would run the rest of the test program a second time in the
  // child.
  if (pid == 0) {
    ::dup2(::open(input.c_str(), O_RDONLY), 0);
    ::dup2(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    const std::string program = conflict_driver_path();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  // The exit status is meaningful only if the driver ended by itself and not through a signal.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const std::string message =
      "[kelm] interactive TUI could not be entered because stdin/stdout is not a TTY; downgrading to defer\n";
  // The notice appears once for each of the two questions. Comparing the whole file means that a
  // single stray escape sequence would fail the test.
  EXPECT_EQ(kelm::testing::slurp(dir / "err"), message + message);
  EXPECT_EQ(kelm::testing::slurp(dir / "out"), "ready\nanswer 1: Defer (no terminal)\nanswer 2: Defer (no terminal)\n");
}

// `kelm merge` of a copy of examples/conflict, with the example game's base data installed into
// throwaway roots.
class MergeConflictDialog : public MergeInTmux {
 protected:
  void SetUp() override {
    // The base fixture goes first, since `work` is used below.
    MergeInTmux::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the copying
    // and installing would go on.
    if (IsSkipped()) return;
    // A copy, because the merge writes its output and the remembered answers next to the project
    // file.
    fs::copy(kelm::testing::source_dir() / "examples", work.path() / "examples", fs::copy_options::recursive);
    install_game(examples() / "game");
  }

  fs::path examples() const { return work.path() / "examples"; }
  std::string project_text() const { return kelm::testing::slurp(examples() / "conflict" / "kelm.toml"); }
  // `out` is relative to the examples folder, which is also where merge_in_pane runs, so "--out
  // ./merged" and "merged" name the same place.
  std::string merged_ideas(std::string_view out) const {
    return kelm::testing::slurp(examples() / out / "common" / "ideas" / "zzz_kelm_ideas.txt");
  }
  // `kelm merge conflict/kelm.toml` with `extra` arguments, run from the copy in a pane of its own.
  std::unique_ptr<ConflictPaneRun> merge_in_pane(const std::string& extra) {
    // The qualified name is needed: this method hides the base class's one of the same name.
    return MergeInTmux::merge_in_pane(examples(), "conflict/kelm.toml " + extra, 100, 40);
  }
};

TEST_F(MergeConflictDialog, TheSecondModsVersionIsChosenCommittedAndRemembered) {
  {
    auto run = merge_in_pane("--out ./merged");
    const TmuxSession& pane = run->session();
    // The longer limit covers the merge's own work before it can ask its first question.
    ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 1 ", std::chrono::seconds(120)));
    const auto lines = pane.screen_lines();
    // Both candidates and the base game are shown together, and the marker starts on the defer
    // row, so pressing Enter at once would not pick a mod.
    for (const char* shown : {"question 1 of 1  (100%, 0 deferred)", "common/ideas/00_example_ideas.txt",
                              "  example_ideas", "why: Envoy Ideas and Drill Ideas ", " base game ",
                              "category = ADM", " [1] Envoy Ideas ", " [2] Drill Ideas ",
                              "❯ [d] defer (skip; record in report)", "[q] abort merge"})
      EXPECT_TRUE(pane_screen_has(lines, shown)) << shown;
    pane.send_bytes("2");
    // The commit question is asked after the dialog has closed, on the normal screen, as the mode
    // check below confirms.
    ASSERT_TRUE(pane.wait_for_text("commit this analyzed merge to ./merged? [y/N]"));
    EXPECT_EQ(run->screen_modes(), "0 1");
    // The choice has settled the unit: it is listed as safe, where the deferred run in the last
    // test lists it as needs_user_choice.
    EXPECT_TRUE(pane_screen_has(pane.screen_lines(), "- [safe] common/ideas/zzz_kelm_ideas.txt"));
    // Unlike the dialog's single keys, this prompt reads a whole line and needs the Enter.
    pane.send_bytes("y\r");
    EXPECT_EQ(run->wait_for_exit(), "0\n");
    EXPECT_TRUE(run->terminal_settings_restored());
  }
  // MIL is the category from Drill Ideas, so the chosen version really reached the output.
  EXPECT_NE(merged_ideas("merged").find("category = MIL"), std::string::npos) << merged_ideas("merged");
  const std::string project = project_text();
  EXPECT_EQ(resolution_count(project), 1u) << project;
  // The whole idea group as the second mod has it, under a line saying so.
  EXPECT_NE(project.find("# common/ideas/00_example_ideas.txt: example_ideas -> Drill Ideas (drill_ideas)'s whole "
                         "definition\n[[resolutions]]\nmatch = \"common/ideas/zzz_kelm_ideas.txt::example_ideas\"\n"
                         "prefer_mod = \"drill_ideas\"\n"),
            std::string::npos)
      << project;

  // The answer is in the project file now: nothing is asked, and the run ends by itself.
  auto again = merge_in_pane("--out ./merged-again --confirm");
  // Nothing is typed into this pane. A question or a commit prompt would keep the run from ending,
  // so the exit alone shows that the stored answer and `--confirm` were enough.
  EXPECT_EQ(again->wait_for_exit(), "0\n");
  EXPECT_FALSE(pane_screen_has(again->session().screen_lines(), "kelm merge: question"));
  EXPECT_NE(merged_ideas("merged-again").find("category = MIL"), std::string::npos);
}

TEST_F(MergeConflictDialog, AReplacementFileGivesItsContent) {
  // Its category, DIP, differs from both the base game's ADM and the second mod's MIL, so the
  // output cannot be mistaken for either.
  const std::string replacement = "example_ideas = {\n\tcategory = DIP\n\tstart = {\n\t\tland_morale = 0.2\n\t}\n}\n";
  // The blank in the name checks that the path stays whole from the prompt to the project file.
  const fs::path file = work.path() / "replacement ideas.txt";
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the merge starts.
  std::ofstream(file) << replacement;
  auto run = merge_in_pane("--out ./merged");
  const TmuxSession& pane = run->session();
  ASSERT_TRUE(pane.wait_for_text(" kelm merge: question 1 of 1 ", std::chrono::seconds(120)));
  pane.send_bytes("s");
  ASSERT_TRUE(pane.wait_for_text(" external resolution file "));
  pane.send_bytes(file.string() + "\r");
  ASSERT_TRUE(pane.wait_for_text("[y/N]")) << run->history();
  pane.send_bytes("y\r");
  EXPECT_EQ(run->wait_for_exit(), "0\n");
  // The whole output file must equal the replacement, with nothing added around it.
  EXPECT_EQ(merged_ideas("merged"), replacement);
  // The project remembers the path of the file, not its content, while the notice checked below
  // says that the merge embeds the file.
  EXPECT_NE(project_text().find("use_file = \"" + file.string() + "\""), std::string::npos) << project_text();
  EXPECT_NE(run->history().find("[kelm] the merge embeds " + file.string()), std::string::npos) << run->history();
}

TEST_F(MergeConflictDialog, RedirectedStandardInputGetsNoHintAndNoDialog) {
  // The shell in the pane does the redirecting, so only standard input and standard error leave
  // the terminal; standard output is still the pane. The error file lands in the examples folder.
  auto run = merge_in_pane("--out ./merged < /dev/null 2> err.txt");
  // An open conflict does not count as a failure: the unit is deferred and the merge still ends
  // with 0.
  EXPECT_EQ(run->wait_for_exit(), "0\n");
  const std::string err = kelm::testing::slurp(examples() / "err.txt");
  // This is the start of the notice that the driver prints when it has no terminal; `kelm merge`
  // must not print it here.
  EXPECT_EQ(err.find("[kelm] interactive"), std::string::npos) << err;
  const auto lines = run->session().screen_lines();
  EXPECT_FALSE(pane_screen_has(lines, "kelm merge: question"));
  EXPECT_EQ(run->screen_modes(), "0 1");
  // A deferral is not an answer, so nothing may be stored that would keep a later run from asking.
  EXPECT_EQ(project_text().find("[[resolutions]]"), std::string::npos);
  const std::string shown = run->history();
  // The merge can be committed with the conflict left open, and the unit itself stays marked as
  // needing a choice.
  EXPECT_NE(shown.find("status: committable_with_deferrals"), std::string::npos) << shown;
  EXPECT_NE(shown.find("- [needs_user_choice] common/ideas/zzz_kelm_ideas.txt"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kelm_cli::tui::testing
