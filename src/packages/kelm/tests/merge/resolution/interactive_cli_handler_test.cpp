/*
 * Drives the conflict prompt through real file descriptors: the answers come from a temporary
 * file, the prompt's text goes to another, and the tests compare both the returned resolution and
 * the written text. Most tests go through run(), which makes a fresh handler for one view, so no
 * count carries over from an earlier question. The last test keeps one handler for three
 * questions, because the numbering and the rest of the input have to survive from one on_conflict
 * call to the next.
 */
#include "kelm/merge/resolution/interactive_cli_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace kelm::merge::resolution::interactive_cli_handler {
namespace {

using conflict_view::ConflictCandidate;
using conflict_view::ConflictResolution;
using conflict_view::ConflictView;

// The view behind kHeader: the address parts join to "group/start", the missing vanilla text gives
// "(not in the base game)", and the three labels become "a, b and c". The id "c0ffee00" and the
// reason "both changed" are filled in so that a prompt leaking them would fail the comparison with
// the header.
ConflictView three_candidates() {
  ConflictView view{.file = "common/ideas/x.txt", .address_path = {"group"}, .address_key = "start",
                    .conflict_id = "c0ffee00", .reason = "both changed", .candidates = {}, .vanilla = {}};
  for (const char* mod : {"a", "b", "c"})
    view.candidates.push_back(ConflictCandidate{.mod_id = mod, .label = mod, .lines = {}, .text = "k = v", .precedence = 1});
  return view;
}

struct Transcript {
  std::string output;
  ConflictResolution answer;
};

// Runs the prompt on `input` as standard input, capturing what it writes.
Transcript run(const ConflictView& view, std::string_view input, bool terminals = true) {
  testing::TempDir dir;
  const auto in_path = dir.write("in", input);
  const auto out_path = dir / "out";
  const int in = ::open(in_path.c_str(), O_RDONLY);
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  InteractiveCliHandler handler(in, out, terminals);
  // A fresh handler has answered nothing, so this shows as "question 1 of 2", not 2 of 3: the
  // number shown is answered plus one, and the total counts what is left of the unit, here places
  // 2 and 3.
  handler.set_position(2, 3);
  ConflictResolution answer = handler.on_conflict(view);
  ::close(in);
  ::close(out);
  // The output is read back after both descriptors are closed.
  return Transcript{testing::slurp(out_path), std::move(answer)};
}

// The prompt ends without a line break and the input is not echoed, so the next message in a
// transcript follows "choice> " directly.
std::string options_line() { return "[1] a / [2] b / [3] c / [d] defer / [s] use file path / [k] keep existing / [q] abort\nchoice> "; }

// No conflict id, no precedence, no merge-internal reason: what a modder can act on.
constexpr std::string_view kHeader =
    "[kelm] merge question 1 of 2 (0 deferred)\n"
    "  in: common/ideas/x.txt\n"
    "  at: group/start\n"
    "  why: a, b and c change this in ways that cannot be combined\n"
    "  base game: (not in the base game)\n"
    "  candidates:\n"
    "    [1] a\n      k = v\n"
    "    [2] b\n      k = v\n"
    "    [3] c\n      k = v\n";

// Each input is read line by line until one line is accepted or three attempts have failed; after
// the third failure the answer is Defer.
TEST(InteractiveCliHandlerTest, AnswersFromScriptedInput) {
  const std::string retry = "[kelm] invalid choice; please try again\n";
  struct Case {
    std::string input;
    ConflictResolution answer;
    // Counts the failed attempts, end of input included. The value 3 means that the Defer came
    // from the limit and not from a typed "d".
    int invalid_attempts;
  };
  // Typed numbers start at 1 and the stored index at 0, so "2" gives PreferCandidate{1}. Blanks
  // around the answer, a leading plus and letter case do not matter, while 0, 4 and -1 lie outside
  // 1 to 3, and "2x" or a number too long for an integer is refused whole. In the "S" row the
  // empty path costs one attempt and leads back to the choice, where "use-file" asks for the path
  // again; the blank inside "my file.txt" is kept.
  const std::vector<Case> cases = {
      {"  2  \n", conflict_view::PreferCandidate{1, std::nullopt}, 0},
      {"+2\n", conflict_view::PreferCandidate{1, std::nullopt}, 0},
      {"0\n4\n-1\n", conflict_view::Defer{}, 3},
      {"2x\n+\n3\n", conflict_view::PreferCandidate{2, std::nullopt}, 2},
      {"99999999999999999999999\nD\n", conflict_view::Defer{}, 1},
      {"Keep\n", conflict_view::KeepExisting{}, 0},
      {"quit\n", conflict_view::Abort{}, 0},
      {"abort\n", conflict_view::Abort{}, 0},
      {"S\n\nuse-file\n  /tmp/my file.txt  \n", conflict_view::UseLiveFile{"/tmp/my file.txt"}, 1},
      {"file\n", conflict_view::Defer{}, 3},  // end of input at "path> ", then twice at "choice> "
      {"", conflict_view::Defer{}, 3},
      {"m\nd\n", conflict_view::Defer{}, 1},  // a single place has no inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Transcript t = run(three_candidates(), c.input);
    EXPECT_EQ(t.answer, c.answer);
    // Just the start is compared, since what follows the first prompt depends on how many attempts
    // fail.
    EXPECT_TRUE(t.output.starts_with(std::string(kHeader) + options_line())) << t.output;
    std::size_t retries = 0;
    for (std::size_t at = t.output.find(retry); at != std::string::npos; at = t.output.find(retry, at + 1)) ++retries;
    const bool limit = t.output.ends_with("[kelm] invalid choice limit reached; deferring conflict\n");
    // The third failure prints the limit line in place of the retry line, so three failures show
    // as two retries plus the limit.
    EXPECT_EQ(retries + (limit ? 1 : 0), static_cast<std::size_t>(c.invalid_attempts));
    EXPECT_EQ(limit, c.invalid_attempts == 3);
  }
}

// The "m" choice is offered when the view stands for a whole definition, and it is listed between
// the last candidate and "defer". For a single place the same letter counts as an invalid choice,
// as the table above shows.
TEST(InteractiveCliHandlerTest, AWholeDefinitionCanBeMergedInside) {
  ConflictView whole = three_candidates();
  whole.whole_definition = true;
  const Transcript t = run(whole, "M\n");
  EXPECT_EQ(t.answer, ConflictResolution(conflict_view::MergeInside{}));
  EXPECT_NE(t.output.find("[3] c / [m] merge inside / [d] defer"), std::string::npos) << t.output;
}

// Pins the whole transcript: the header is printed once, while the options line comes back before
// each of the three attempts.
TEST(InteractiveCliHandlerTest, ThreeEndsOfInputDeferAfterTheLimitLine) {
  const Transcript t = run(three_candidates(), "");
  const std::string expected = std::string(kHeader) + options_line() + "[kelm] invalid choice; please try again\n" +
                               options_line() + "[kelm] invalid choice; please try again\n" + options_line() +
                               "[kelm] invalid choice limit reached; deferring conflict\n";
  EXPECT_EQ(t.output, expected);
}

// The input holds a valid "1", so a Defer shows that it was not used. The note is the entire
// output, with no header or options before it.
TEST(InteractiveCliHandlerTest, WithoutTerminalsDefersWithANote) {
  const Transcript t = run(three_candidates(), "1\n", false);
  EXPECT_EQ(t.answer, ConflictResolution(conflict_view::Defer{}));
  EXPECT_EQ(t.output,
            "[kelm] interactive mode could not be entered because stdin/stderr is not a TTY; downgrading to defer\n");
}

TEST(InteractiveCliHandlerTest, LongTextsAreCutAndControlCharactersEscaped) {
  std::string long_text;
  // Lines end in "\r\n" to show that the carriage return is dropped. The final break does not
  // count as a further line: 25 lines with 20 shown leave "5 more lines", not 6.
  for (int i = 1; i <= 25; ++i) long_text += "line" + std::to_string(i) + "\r\n";
  ConflictView view = three_candidates();
  // With one candidate left, its cut text is followed directly by the options line, which the
  // second search below relies on.
  view.candidates.resize(1);
  view.candidates[0].text = long_text;
  view.candidates[0].label = "from \x1b[31mred\x1b[0m\tmod";
  view.vanilla = long_text;
  const Transcript t = run(view, "1\n");
  std::string shown;
  for (int i = 1; i <= 20; ++i) shown += "      line" + std::to_string(i) + "\n";
  EXPECT_NE(t.output.find("  base game:\n" + shown + "      ... (5 more lines)\n  candidates:\n"), std::string::npos)
      << t.output;
  EXPECT_NE(t.output.find("    [1] from \\u{1b}[31mred\\u{1b}[0m\tmod\n" + shown + "      ... (5 more lines)\n[1] from"),
            std::string::npos)
      << t.output;
  // Searches the whole output, because the label is printed in the candidate list and again in the
  // options line.
  EXPECT_EQ(t.output.find('\x1b'), std::string::npos);
}

TEST(InteractiveCliHandlerTest, TheCountRunsAcrossUnitsAndSaysWhenMoreMayCome) {
  testing::TempDir dir;
  // One input serves three on_conflict calls. Whatever the handler reads ahead during the first
  // call has to be kept for the later ones, or the answers "1" and "2" would be lost.
  const auto in_path = dir.write("in", "d\n1\n2\n");
  const auto out_path = dir / "out";
  const int in = ::open(in_path.c_str(), O_RDONLY);
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  InteractiveCliHandler handler(in, out, true);
  // The total is answered plus the rest of this unit plus the questions ahead: 0 + 2 + 2 = 4. The
  // false adds "so far", as the total may still grow.
  handler.set_questions_ahead(2, false);  // another unit analysed, with two questions; more units to come
  handler.set_position(1, 2);
  EXPECT_EQ(handler.on_conflict(three_candidates()), ConflictResolution(conflict_view::Defer{}));
  // One question is answered and deferred, one is left here and two are ahead: 1 + 1 + 2 = 4, so
  // the total holds steady.
  handler.set_position(2, 2);
  EXPECT_EQ(handler.on_conflict(three_candidates()), ConflictResolution(conflict_view::PreferCandidate{0, std::nullopt}));
  // Now 2 answered + 1 here + 0 ahead gives 3, which is less than the 4 announced before, and "so
  // far" goes away because the count is final.
  handler.set_questions_ahead(0, true);  // the next unit: its own questions are the last
  handler.set_position(1, 1);
  EXPECT_EQ(handler.on_conflict(three_candidates()), ConflictResolution(conflict_view::PreferCandidate{1, std::nullopt}));
  ::close(in);
  ::close(out);
  const std::string output = testing::slurp(out_path);
  for (const char* line : {"[kelm] merge question 1 of 4 so far (0 deferred)\n",
                           "[kelm] merge question 2 of 4 so far (1 deferred)\n", "[kelm] merge question 3 of 3 (1 deferred)\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

}  // namespace
}  // namespace kelm::merge::resolution::interactive_cli_handler
