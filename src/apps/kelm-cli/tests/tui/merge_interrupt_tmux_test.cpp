// `kelm merge` at a terminal, ended by each signal a terminal or a system sends (Ctrl-C's SIGINT,
// SIGTERM, the hang-up of a closed terminal) at each stage where a user waits: the analysis, a
// conflict question, the commit question and the commit itself. Every one ends the merge with
// 128 + the signal's number, leaves `--out` as it was and nothing of its own beside it, even for
// the moment after the exit.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conflict/conflict_pane.h"

namespace kelm_cli::tui::testing {
namespace {

enum class MergeStage { Analysis, Question, CommitQuestion, Commit };

// `kelm merge` in a pane behind a shell that outlives the signal (it traps them all), so the
// exit status is recorded even when the terminal hangs up; kelm's own id is in `pid`. The pane's
// first shell, the session leader, does not trap: closing the terminal ends it, and the system
// then hangs up on the merge, as when a user closes a terminal window.
class InterruptedMerge {
 public:
  InterruptedMerge(const fs::path& dir, const fs::path& from, const std::string& args, std::vector<std::string> env)
      : dir_(dir), session_(dir, 120, 40, script(dir, from, args), std::move(env)) {}

  const TmuxSession& pane() const { return session_; }
  std::string file(const char* name) const { return kelm::testing::slurp(dir_ / name); }
  // The exit status as the shell saw it.
  std::string status() const {
    poll_until([&] { return !file("status").empty(); }, std::chrono::seconds(60));
    return file("status");
  }
  bool send(int signal) const {
    const std::string pid = file("pid");
    if (signal == SIGHUP) return session_.tmux({"kill-session", "-t", "t"}).status == 0;  // the terminal closes
    return !pid.empty() && ::kill(std::stoi(pid), signal) == 0;
  }

 private:
  static std::string script(const fs::path& dir, const fs::path& from, const std::string& args) {
    const std::string kelm = (kelm::testing::binary_dir() / "kelm").string();
    std::ofstream(dir / "run.sh") << "trap : HUP INT TERM\ncd '" << from.string() << "'\n"
                                  << "sh -c 'echo $$ > \"" << (dir / "pid").string() << "\"; exec \"$0\" \"$@\"' '"
                                  << kelm << "' merge " << args << "\necho $? > '" << (dir / "status").string()
                                  << "'\nexec cat > /dev/null\n";
    return "sh '" + (dir / "run.sh").string() + "'; :";
  }

  fs::path dir_;
  TmuxSession session_;
};

class MergeInterruptsInTmux : public MergeInTmux {
 protected:
  void SetUp() override {
    MergeInTmux::SetUp();
    if (IsSkipped()) return;
    fs::copy(kelm::testing::source_dir() / "examples", work / "examples", fs::copy_options::recursive);
    install_game(work / "examples/game");
  }

  // What a merge of this run made beside --out and has not removed: its lock, staging and
  // analysis folders, and the temporary files of its writes.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work.path()))
      if (const std::string name = entry.path().filename().string(); name.find("kelm-") != std::string::npos ||
                                                                        name.ends_with(".tmp"))
        names.push_back(name);
    return names;
  }

  // Starts a merge and waits until it has reached `stage`.
  std::unique_ptr<InterruptedMerge> merge_at(MergeStage stage) {
    auto pane_dir = std::make_unique<kelm::testing::TempDir>();
    std::vector<std::string> run_env = env;
    std::string args;
    switch (stage) {
      case MergeStage::Analysis:
        // The validation of the merged output holds, as a large playset's does for a minute.
        run_env.push_back("KELM_TEST_HOLD_VALIDATION=1");
        args = "examples/merge/kelm.toml --out ./merged -v";
        break;
      case MergeStage::Question: args = "examples/conflict/kelm.toml --out ./merged"; break;
      case MergeStage::CommitQuestion: args = "examples/merge/kelm.toml --out ./merged"; break;
      case MergeStage::Commit:
        // The commit holds once its files are staged and does not look at interrupts, as a long
        // re-check of the inputs does not: the merge is ended after its grace period.
        run_env.push_back("KELM_TEST_HOLD_COMMIT=1");
        args = "examples/merge/kelm.toml --out ./merged --confirm";
        break;
    }
    auto run = std::make_unique<InterruptedMerge>(pane_dir->path(), work.path(), args, run_env);
    pane_dirs.push_back(std::move(pane_dir));
    bool replace_agreed = false;
    const auto reached = [&] {
      switch (stage) {
        case MergeStage::Analysis: return run->pane().wait_for_text("validate_output: start", std::chrono::seconds(120));
        case MergeStage::Question: return run->pane().wait_for_text("question 1 of", std::chrono::seconds(120));
        case MergeStage::CommitQuestion: return run->pane().wait_for_text("[y/N]", std::chrono::seconds(120));
        case MergeStage::Commit:
          // Staged: the analysis folder has moved into the staging folder. An earlier merge is
          // replaced once the user agrees.
          return poll_until([&] {
            if (!replace_agreed && pane_screen_has(run->pane().screen_lines(), "Replace it with the analyzed merge?")) {
              run->pane().send_bytes("y\r");
              replace_agreed = true;
            }
            bool staged = false;
            for (const std::string& name : leftovers()) {
              if (name.starts_with(".kelm-merge-analysis-")) return false;
              staged = staged || name.starts_with(".merged.kelm-staging-");
            }
            return staged;
          }, std::chrono::seconds(120));
      }
      return false;
    }();
    EXPECT_TRUE(reached) << run->pane().tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"}).out;
    return run;
  }
};

TEST_F(MergeInterruptsInTmux, EverySignalAtEveryStageEndsTheMergeAndLeavesNothing) {
  struct Case {
    MergeStage stage;
    const char* name;
  };
  const Case stages[] = {{MergeStage::Analysis, "analysis"},
                         {MergeStage::Question, "question"},
                         {MergeStage::CommitQuestion, "commit question"},
                         {MergeStage::Commit, "commit"}};
  const std::pair<int, const char*> signals[] = {{SIGINT, "130\n"}, {SIGTERM, "143\n"}, {SIGHUP, "129\n"}};
  for (const Case& stage : stages) {
    for (const auto& [signal, status] : signals) {
      SCOPED_TRACE(std::string(stage.name) + ", signal " + std::to_string(signal));
      auto run = merge_at(stage.stage);
      ASSERT_TRUE(run->send(signal));
      EXPECT_EQ(run->status(), status);
      // Gone by the time the merge has ended, not some seconds later: a large staging folder is
      // moved out of sight before its removal starts.
      EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
      EXPECT_FALSE(fs::exists(work / "merged")) << "nothing reaches --out";
      if (signal == SIGHUP) continue;  // the pane is gone with its terminal
      EXPECT_EQ(run->pane().format("#{alternate_on} #{cursor_flag}"), "0 1") << "the main screen, the cursor shown";
      const std::string shown = run->pane().tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"}).out;
      if (signal == SIGTERM) {
        EXPECT_NE(shown.find("SIGTERM received; stopping the merge"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Ctrl-C again"), std::string::npos) << shown;
      }
      // The commit outlives the grace period: the ending says what became of --out.
      if (stage.stage == MergeStage::Commit) {
        EXPECT_NE(shown.find("merge ended; ./merged is as it was"), std::string::npos) << shown;
      }
    }
  }
}

// Over an earlier merge, an interrupt at the commit leaves the earlier merge whole.
TEST_F(MergeInterruptsInTmux, AnInterruptedCommitKeepsTheEarlierMerge) {
  const auto earlier = kelm_cli::testing::run_kelm(
      {"merge", (work / "examples/merge/kelm.toml").string(), "--out", (work / "merged").string(), "--confirm"}, env);
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const auto files = [&] {
    std::string listing;
    for (const auto& entry : fs::recursive_directory_iterator(work / "merged"))
      if (entry.is_regular_file()) listing += entry.path().string() + "\n" + kelm::testing::slurp(entry.path());
    return listing;
  };
  const std::string before = files();
  auto run = merge_at(MergeStage::Commit);
  ASSERT_TRUE(run->send(SIGTERM));
  EXPECT_EQ(run->status(), "143\n");
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace kelm_cli::tui::testing
