// The yes/no questions of `merge` over pipes standing in for the terminal, and the guidance
// after a commit that skipped conflicts.
#include "kelm_cli/cli/handler/merge/deferral_tip.h"
#include "kelm_cli/cli/handler/merge/replace_output.h"
#include "kelm_cli/cli/handler/merge/terminal_question.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace kelm_cli::cli::handler::merge {
namespace {

using kelm::platform::process::LineReader;

// Pipes for standard input, standard error and the wake-up.
class FakeTerminal {
 public:
  // The reader is built last because it needs the read ends of the input and wake-up pipes.
  FakeTerminal() {
    // EXPECT and not ASSERT, because a failing ASSERT returns from the function, which gtest does
    // not support in constructors.
    EXPECT_EQ(::pipe(input_), 0);
    // Non-blocking, so that shown() stops at an empty pipe and does not wait for more text.
    EXPECT_EQ(::pipe2(output_, O_NONBLOCK), 0);
    EXPECT_EQ(::pipe(wake_), 0);
    reader_.emplace(input_[0], wake_[0]);
  }
  ~FakeTerminal() {
    // An end that holds -1 was never opened or is already closed by end_input, and is skipped.
    for (int fd : {input_[0], input_[1], output_[0], output_[1], wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }
  // The tests type before anything reads, so the text has to fit in the pipe's buffer; a longer
  // one would block here.
  void type(std::string_view text) { EXPECT_EQ(::write(input_[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // Closing the only write end lets the reader see end of input once the buffered text is used up.
  // No type() may follow.
  void end_input() {
    ::close(input_[1]);
    // Keeps the destructor from closing the same number again, when it could already belong to
    // another file.
    input_[1] = -1;
  }
  void interrupt() { EXPECT_EQ(::write(wake_[1], "x", 1), 1); }
  // The reader and the descriptor belong to this object, so it has to outlive the returned
  // Terminal.
  Terminal terminal(bool interactive) { return Terminal{*reader_, output_[1], interactive}; }
  // Returns what was printed since the last call and empties the pipe. On an empty pipe read gives
  // -1, which ends the loop.
  std::string shown() {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(output_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  int wake_[2] = {-1, -1};
  // Optional because it can only be made once the pipes exist.
  std::optional<LineReader> reader_;
};

// Case and surrounding whitespace do not matter, and whitespace includes U+3000 and U+00A0. What
// remains must be exactly y or yes, so "y y" and an empty line mean no.
TEST(MergeQuestions, OnlyYAndYesAgree) {
  const std::pair<const char*, bool> answers[] = {
      {"y", true},   {"Y", true},    {" yes ", true}, {"YES", true},  {"\tYes\r", true}, {"\u3000y\u00a0", true},
      {"n", false},  {"", false},    {"ye", false},   {"yes!", false}, {"no", false},    {"y y", false},
  };
  for (const auto& [line, yes] : answers) EXPECT_EQ(is_yes(line), yes) << '"' << line << '"';
}

// Lines that arrive together are kept for later questions: one write answers the first three
// calls.
TEST(MergeQuestions, AskReadsOneLineAtATime) {
  FakeTerminal fake;
  fake.type("Y\nn\n yes ");
  fake.end_input();
  const Terminal terminal = fake.terminal(true);
  EXPECT_EQ(ask(terminal, "first? ").value(), Answer::Yes);
  EXPECT_EQ(ask(terminal, "second? ").value(), Answer::No);
  EXPECT_EQ(ask(terminal, "third? ").value(), Answer::Yes);  // a last line without a break counts
  EXPECT_EQ(ask(terminal, "fourth? ").value(), Answer::No);  // end of input
  EXPECT_EQ(fake.shown(), "first? second? third? fourth? ");
}

// The wake-up is looked at before the typed text and is not used up by an answer, so the second
// question is interrupted too, with "y" still waiting.
TEST(MergeQuestions, AnInterruptEndsTheWaitEvenWithLinesBuffered) {
  FakeTerminal fake;
  fake.type("y\n");
  fake.interrupt();
  EXPECT_EQ(ask(fake.terminal(true), "commit? ").value(), Answer::Interrupted);
  EXPECT_EQ(ask(fake.terminal(true), "again? ").value(), Answer::Interrupted);
}

// A bare Enter and end of input both count as no. A refusal adds the aborted line, while agreement
// prints nothing after the question.
TEST(MergeQuestions, ReplacementQuestion) {
  const std::string question =
      "[kelm] --out /tmp/out dir already exists and is non-empty. Replace it with the analyzed merge? [y/N] ";
  const std::string aborted = "[kelm] aborted; output directory not modified\n";
  struct Case {
    const char* typed;  // nullptr: end of input
    bool allowed;
    std::string shown;
  } cases[] = {
      {"Y\n", true, question},
      {" yes \n", true, question},
      {"n\n", false, question + aborted},
      {"\n", false, question + aborted},
      {nullptr, false, question + aborted},
  };
  for (const Case& c : cases) {
    FakeTerminal fake;
    if (c.typed) fake.type(c.typed);
    else fake.end_input();
    const auto allowed = confirm_replace_output("/tmp/out dir", fake.terminal(true));
    ASSERT_TRUE(allowed.has_value());
    EXPECT_EQ(*allowed, c.allowed) << (c.typed ? c.typed : "<end>");
    EXPECT_EQ(fake.shown(), c.shown);
  }

  // Without an interactive terminal a waiting "y" does not help: the refusal is printed in place
  // of the question.
  FakeTerminal no_terminal;
  no_terminal.type("y\n");
  EXPECT_FALSE(confirm_replace_output("/tmp/out", no_terminal.terminal(false)).value());
  EXPECT_EQ(no_terminal.shown(),
            "[kelm] --out /tmp/out already exists and is non-empty; refusing to overwrite without a separate "
            "interactive confirmation. Delete it manually or run from a TTY.\n");

  FakeTerminal interrupted;
  interrupted.interrupt();
  EXPECT_FALSE(confirm_replace_output("/tmp/out", interrupted.terminal(true)).value());
  // An interrupt also gives false, but without the aborted line that a plain no prints.
  EXPECT_EQ(interrupted.shown().find("aborted"), std::string::npos);
}

// The tip counts decisions, as the review and the dialog do, not the report's units.
TEST(MergeDeferralTip, CountsWordsAndTheSpuriousDependency) {
  kelm::merge::output::materialize::CommitOutcome outcome;
  // Set to differ from the decisions passed below. With 0 decisions there is no tip, so this count
  // does not trigger one.
  outcome.report.manual_conflict_count = 2;
  EXPECT_FALSE(deferral_tip(outcome, 0, "./merged").has_value());

  EXPECT_EQ(deferral_tip(outcome, 1, "./merged").value(),
            "Tip: 1 open decision (one per conflicting definition) kept the playset's version (written to ./merged).\n"
            "  1. Inspect ./merged/.kelm/kelm-merge-report.json for details.\n"
            "  2. Answer the questions of kelm merge at a terminal, or paste into kelm.toml the [[resolutions]] entries "
            "the review prints under \"decide it in kelm.toml\".\n"
            "  3. Resolve the conflicting definitions manually, then re-run merge.");

  // Two entries are given, but the tip names only the first, as 111:222. It takes the place of the
  // advice on manual resolution as step 3.
  outcome.report.dep_misuse = {{"111", "Mod One", "222", "Lib Two", {}}, {"333", "Three", "444", "Four", {}}};
  const std::string tip = deferral_tip(outcome, 3, "out").value();
  EXPECT_TRUE(tip.starts_with("Tip: 3 open decisions (one per conflicting definition) kept the playset's version "
                              "(written to out).\n"))
      << tip;
  EXPECT_TRUE(tip.ends_with("\n  3. Possible spurious dep: Mod One -> Lib Two; try --ignore-dep 111:222.")) << tip;
}

}  // namespace
}  // namespace kelm_cli::cli::handler::merge
