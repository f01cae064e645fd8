// The conflict dialog's text shortening and the heights of its excerpt blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_cli/tui/conflict_handler/candidate_layout.h"
#include "kelm_cli/tui/conflict_handler/text_excerpt.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(ConflictDialogText, TruncateCountsCharactersNotBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t n;
    std::string expected;
  } cases[] = {
      {"n = 0", "abc", 0, "…"},
      {"n = 0 on an empty text", "", 0, "…"},
      {"exactly n characters", "abcde", 5, "abcde"},
      {"one character over", "abcdef", 5, "abcd…"},
      {"n = 1 over a longer text", "ab", 1, "…"},
      {"multi-byte characters count once", "äöüßé", 5, "äöüßé"},
      {"cut between multi-byte characters", "äöüßéx", 5, "äöüß…"},
      {"ill-formed byte counts as one U+FFFD", "a\xff" "bc", 4, "a\xEF\xBF\xBD" "bc"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_chars(c.text, c.n), c.expected) << c.name;
}

TEST(ConflictDialogText, ExcerptKeepsAtMostTheGivenLinesAndWidth) {
  std::string first_seven;
  for (int i = 1; i <= 7; ++i) first_seven += "line " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::size_t lines;
    std::size_t chars;
    std::string expected;
  } cases[] = {
      {"no lines asked", "a\nb", 0, 80, ""},
      {"20 lines give 7 and the count of the rest", numbered_lines(20), 8, 80, first_seven + "… (13 more lines)"},
      {"exactly as many lines as asked", numbered_lines(8), 8, 80, numbered_lines(8).substr(0, numbered_lines(8).size() - 1)},
      {"a line of 100 characters", std::string(100, 'x'), 8, 80, std::string(79, 'x') + "…"},
      {"tab and CRLF ending", "a\tb\r\n", 8, 80, "a  b"},
      {"a carriage return inside stays with its line", "a\r\nb", 8, 80, "a\r\nb"},
      {"every line break at the end goes", "a\n\n\r\n", 8, 80, "a"},
      {"an empty text is one empty line", "", 8, 80, ""},
      {"the count line is not shortened", numbered_lines(30), 2, 3, "li…\n… (29 more lines)"},
  };
  for (const Case& c : cases) EXPECT_EQ(excerpt(c.text, c.lines, c.chars), c.expected) << c.name;
}

TEST(ConflictDialogText, ExcerptLinesTakesTheFirstLinesShortened) {
  const std::vector<std::string> lines{"alpha", "beta", "gamma"};
  EXPECT_EQ(excerpt_lines(lines, 2, 3), (std::vector<std::string>{"al…", "be…"}));
  EXPECT_EQ(excerpt_lines(lines, 5, 4), (std::vector<std::string>{"alp…", "beta", "gam…"})) << "fewer lines than asked";
}

TEST(ConflictDialogLayout, BlocksStackFromTheFirstCandidateAndShrinkToFit) {
  using Heights = std::vector<std::uint16_t>;
  struct Case {
    const char* name;
    std::uint16_t rows;
    std::size_t vanilla_lines;
    std::vector<std::size_t> candidates;
    Heights heights;
    std::size_t hidden;
    bool note;
  } cases[] = {
      {"everything fits, rows left over", 20, 1, {1, 1, 2}, {3, 3, 3, 4}, 0, false},
      {"a section under three rows holds no block", 2, 1, {1, 1}, {}, 2, true},
      {"no section rows, no note", 0, 1, {1}, {}, 1, false},
      {"vanilla takes the whole section", 3, 1, {1}, {3}, 1, false},
      {"a block is at most ten rows", 30, 20, {20}, {10, 10}, 0, false},
      {"the last candidate takes what remains", 10, 1, {1, 8}, {3, 3, 4}, 0, false},
      {"a middle candidate needs more rows than its height", 9, 1, {1, 1, 1}, {3, 3}, 2, true},
      {"an empty excerpt still needs one line", 9, 0, {0, 0}, {3, 3, 3}, 0, false},
      {"a small screen cuts every block rather than hide a candidate", 9, 4, {4, 1}, {3, 3, 3}, 0, false},
      {"cut blocks share the rows; the last takes what is left", 14, 8, {8, 8}, {4, 4, 6}, 0, false},
  };
  for (const Case& c : cases) {
    const CandidateBlocks blocks = layout_candidate_blocks(c.rows, c.vanilla_lines, c.candidates);
    EXPECT_EQ(blocks.heights, c.heights) << c.name;
    EXPECT_EQ(blocks.hidden, c.hidden) << c.name;
    EXPECT_EQ(blocks.note, c.note) << c.name;
  }
}

TEST(ConflictDialogLayout, ConstraintsAreTheExactHeightsAndTheNoteRow) {
  const std::vector<std::uint16_t> heights{3, 5};
  const auto with_note = candidate_constraints(heights, term::Constraint::length(1));
  ASSERT_EQ(with_note.size(), 3u);
  EXPECT_EQ(with_note[0].kind, term::Constraint::Kind::length);
  EXPECT_EQ(with_note[1].value, 5);
  EXPECT_EQ(with_note[2].value, 1);
  EXPECT_EQ(candidate_constraints(heights, std::nullopt).size(), 2u);
}

}  // namespace
}  // namespace kelm_cli::tui::conflict_handler
