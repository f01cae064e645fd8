// The conflict dialog's text shortening, where its excerpts look, and the heights of its excerpt
// blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_cli/tui/conflict_handler/candidate_layout.h"
#include "kelm_cli/tui/conflict_handler/line_focus.h"
#include "kelm_cli/tui/conflict_handler/text_excerpt.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

// Checks the conflict dialog's text pipeline from the bottom up, with no terminal involved. Script
// text is split into display lines, a focus is worked out from how the versions differ, an excerpt
// is cut around that focus, and block heights are shared out from the rows the excerpts need and
// want. Focus values are zero-based line indices, while excerpt rows carry one-based numbers, so
// index 34 appears as 35. The focus of the base game is computed last, since it takes the
// candidates' focuses, in the same order as their texts.
std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// The ellipsis counts towards n: "abcdef" at 5 keeps four characters and adds the mark. At n = 0
// the mark is still returned, even for an empty text, so the result can be one character longer
// than asked. A text that fits is still repaired: the bad byte in the last case becomes U+FFFD
// although nothing is cut. That literal is split in two because a hex escape would otherwise
// swallow the letters b and c.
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

// The arguments of excerpt_from are the lines, a zero-based start, the rows available and the
// width. With 20 lines and three rows from the top, the last row goes to the count, leaving two
// lines and 20 - 2 = 18 more. From index 18 the two remaining lines fit, so no count appears even
// though 18 lines lie above.
TEST(ConflictDialogText, ScriptLinesAndPages) {
  EXPECT_EQ(script_lines("a\tb\r\n"), (std::vector<std::string>{"a  b"})) << "tab and CRLF ending";
  EXPECT_EQ(script_lines("a\r\nb"), (std::vector<std::string>{"a\r", "b"})) << "a carriage return inside stays";
  EXPECT_EQ(script_lines("a\n\n\r\n"), (std::vector<std::string>{"a"})) << "every line break at the end goes";
  EXPECT_EQ(script_lines(""), (std::vector<std::string>{""}));
  const std::vector<std::string> lines = script_lines(numbered_lines(20));
  EXPECT_EQ(excerpt_from(lines, 0, 3, 80), "line 1\nline 2\n… (18 more lines)");
  EXPECT_EQ(excerpt_from(lines, 18, 3, 80), "line 19\nline 20") << "the end of the text";
  EXPECT_EQ(excerpt_from(lines, 5, 1, 3), "li…") << "one row shows the line itself";
  EXPECT_EQ(excerpt_from(lines, 0, 0, 80), "");
}

// Reduces an excerpt to its line numbers. The count row has no number and becomes 0, which cannot
// be mistaken for a line because numbering starts at 1.
std::vector<std::size_t> numbers(const std::vector<ExcerptRow>& rows) {
  std::vector<std::size_t> out;
  for (const ExcerptRow& row : rows) out.push_back(row.number.value_or(0));
  return out;
}

using Texts = std::vector<const std::vector<std::string>*>;

// Two mods add the same block to a long definition, with one value apart: each excerpt starts at
// that value, and the base game's at the line before the addition.
TEST(ConflictDialogFocus, TwoVersionsOfAnAddedBlock) {
  // Thirty filler lines put the added block at indices 31 to 36 and its value at 34. The whole
  // version has 39 lines and the base game's has 33; the expected numbers below all rest on this.
  std::string head;
  for (int i = 1; i <= 30; ++i) head += "\tline_" + std::to_string(i) + " = yes\n";
  const std::string base = "def = {\n" + head + "\tai_will_do = { factor = 5 }\n}";
  const auto with = [&](std::string_view value) {
    return "def = {\n" + head + "\tconditional_modifier = {\n\t\ttrigger = { has_country_flag = f }\n\t\tmodifier = {\n" +
           "\t\t\tgoverning_capacity = " + std::string(value) + "\n\t\t}\n\t}\n\tai_will_do = { factor = 5 }\n}";
  };
  const auto base_lines = script_lines(base);
  const auto fifty = script_lines(with("50"));
  const auto twenty = script_lines(with("20"));
  const LineFocus focus = candidate_focus(fifty, Texts{&twenty}, &base_lines);
  EXPECT_EQ(focus.key, (std::vector<std::size_t>{34})) << "the value line, 35th";
  // These are the lines both mods add and the base game lacks. The value line is left out because
  // it is already the key.
  EXPECT_EQ(focus.changed, (std::vector<std::size_t>{31, 32, 33, 35, 36}));
  EXPECT_EQ(focus.start, 34u);

  const auto rows = focused_excerpt(fifty, focus, 1, 80);
  ASSERT_EQ(rows.size(), 1u) << "one row holds the key line, with no count";
  EXPECT_EQ(rows[0].number, 35u);
  EXPECT_EQ(rows[0].text, "      governing_capacity = 50");
  // The count takes the second row because more lines follow than fit. It covers everything not
  // shown, above as well as below: 39 - 1 = 38.
  EXPECT_EQ(numbers(focused_excerpt(fifty, focus, 2, 80)), (std::vector<std::size_t>{35, 0}));
  EXPECT_EQ(focused_excerpt(fifty, focus, 2, 80)[1].text, "… (38 more lines)");
  EXPECT_EQ(numbers(focused_excerpt(fifty, focus, 4, 80)), (std::vector<std::size_t>{35, 36, 37, 0}))
      << "then the lines the base game lacks after it";
  // Five lines run from 35 to the end, so they fit in six rows. The 34 lines skipped above do not
  // bring in a count, and the sixth row stays unused.
  EXPECT_EQ(numbers(focused_excerpt(fifty, focus, 6, 80)), (std::vector<std::size_t>{35, 36, 37, 38, 39}))
      << "what follows the start fits: no count";
  EXPECT_EQ(numbers(focused_excerpt(fifty, focus, 39, 80)).size(), 39u) << "a text that fits is shown whole";
  EXPECT_EQ(focused_excerpt(fifty, focus, 39, 80).front().number, 1u);

  const LineFocus of_twenty = candidate_focus(twenty, Texts{&fifty}, &base_lines);
  EXPECT_EQ(of_twenty.start, 34u);
  // Each focus must stand at the same position as its text: fifty first, then twenty.
  const LineFocus base_view = base_focus(base_lines, Texts{&fifty, &twenty}, std::vector{focus, of_twenty});
  EXPECT_TRUE(base_view.key.empty()) << "nothing of the base game is gone";
  EXPECT_EQ(base_view.start, 30u) << "the line before the addition";
  // Index 30 is line_30. Three lines remain from there, one more than the rows, so the second row
  // becomes the count.
  EXPECT_EQ(numbers(focused_excerpt(base_lines, base_view, 2, 80)), (std::vector<std::size_t>{31, 0}));
}

TEST(ConflictDialogFocus, WhereNothingSetsAVersionApart) {
  const auto base = script_lines("a = {\n\tx = 1\n\ty = 2\n\tz = 3\n\tw = 4\n\tv = 5\n\tu = 6\n\tt = 7\n\ts = 8\n}");
  const auto changed = script_lines("a = {\n\tx = 1\n\ty = 2\n\tz = 3\n\tw = 4\n\tv = 9\n\tu = 6\n\tt = 7\n\ts = 8\n}");
  const auto removed = script_lines("(removed)");
  // A removal shares no line with the change: the change's key is where it leaves the base game.
  const LineFocus focus = candidate_focus(changed, Texts{&removed}, &base);
  // Index 5 is the line with v. Although it differs from the base game, it is listed only as key,
  // so the changed list stays empty.
  EXPECT_EQ(focus.key, (std::vector<std::size_t>{5}));
  EXPECT_TRUE(focus.changed.empty());
  const LineFocus of_removal = candidate_focus(removed, Texts{&changed}, &base);
  EXPECT_EQ(of_removal.start, 0u);
  // The base game's excerpt starts at the line the change rewrote.
  const LineFocus base_view = base_focus(base, Texts{&changed, &removed}, std::vector{focus, of_removal});
  EXPECT_EQ(base_view.key, (std::vector<std::size_t>{5}));
  // Five lines run from number 6 to the end, so with three rows the last one is the count.
  EXPECT_EQ(numbers(focused_excerpt(base, base_view, 3, 80)), (std::vector<std::size_t>{6, 7, 0}));
  // Without a base game or any other version the excerpt starts at the top.
  const LineFocus alone = candidate_focus(changed, {}, nullptr);
  EXPECT_EQ(alone.start, 0u);
  EXPECT_EQ(numbers(focused_excerpt(changed, alone, 3, 80)), (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_TRUE(focused_excerpt(changed, alone, 0, 80).empty());
}

// A comment the mods drop is a difference, but not the one to look at while a value differs.
TEST(ConflictDialogFocus, CommentsAndBlankLinesCountOnlyWhenNothingElseDiffers) {
  const auto base = script_lines("d = {\n\t# x = 1\n\ta = 1\n\tb = 2\n\tc = 3\n}");
  const auto mine = script_lines("d = {\n\ta = 1\n\n\tb = 2\n\tx = 5\n\tc = 3\n}");
  const auto theirs = script_lines("d = {\n\ta = 1\n\tb = 2\n\tx = 7\n\tc = 3\n}");
  // In mine the blank line is at index 2 and x = 5 at index 4. Both are missing from theirs, but
  // the blank one gives way to the value.
  const LineFocus focus = candidate_focus(mine, Texts{&theirs}, &base);
  EXPECT_EQ(focus.key, (std::vector<std::size_t>{4})) << "x = 5, not the blank line";
  const LineFocus base_view = base_focus(base, Texts{&mine, &theirs}, std::vector{focus, focus});
  EXPECT_TRUE(base_view.key.empty() || base_view.key.front() >= base_view.start);
  EXPECT_EQ(base_view.start, 3u) << "b = 2, the line before x is added; not the dropped comment";
  const auto notes = script_lines("d = {\n\t# mine\n}");
  const auto other_notes = script_lines("d = {\n\t# theirs\n}");
  // With no base game passed, the comparison with the other version alone has to yield the key.
  EXPECT_EQ(candidate_focus(notes, Texts{&other_notes}, nullptr).key, (std::vector<std::size_t>{1}))
      << "a comment is the key where nothing else differs";
}

// A version that rewrites two lines in a row: the base game's excerpt starts at the first of them,
// however the diff orders the removals and additions.
TEST(ConflictDialogFocus, TheBaseStartsAtTheFirstLineRewritten) {
  const auto base = script_lines("m = {\n\tlocal_devastation = -0.1\n\tlocal_unrest = -2\n\tcost = 1\n}");
  const auto fixed = script_lines("m = {\n\tglobal_devastation = -0.1\n\tglobal_unrest = -2\n\tcost = 1\n}");
  const auto removed = script_lines("(removed)");
  const LineFocus focus = candidate_focus(fixed, Texts{&removed}, &base);
  EXPECT_EQ(focus.key, (std::vector<std::size_t>{1, 2}));
  // The removal is given an empty focus, so the start and key of the base game come from the
  // rewritten version.
  const LineFocus base_view = base_focus(base, Texts{&fixed, &removed}, std::vector{focus, LineFocus{}});
  EXPECT_EQ(base_view.start, 1u);
  EXPECT_EQ(base_view.key, (std::vector<std::size_t>{1, 2}));
}

TEST(ConflictDialogFocus, KeyLinesAreNeverCutForTheCount) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 20; ++i) lines.push_back("line " + std::to_string(i));
  // The fields are the start, the key lines and the changed lines. Key index 12 lies apart from
  // the other three, which shows whether distant key lines survive when rows are short.
  const LineFocus focus{4, {4, 5, 6, 12}, {}};
  EXPECT_EQ(numbers(focused_excerpt(lines, focus, 3, 80)), (std::vector<std::size_t>{5, 6, 7}))
      << "fewer rows than key lines: key lines only, no count";
  EXPECT_EQ(numbers(focused_excerpt(lines, focus, 4, 80)), (std::vector<std::size_t>{5, 6, 7, 13}));
  EXPECT_EQ(numbers(focused_excerpt(lines, focus, 6, 80)), (std::vector<std::size_t>{5, 6, 7, 8, 13, 0}));
  EXPECT_EQ(focused_excerpt(lines, focus, 6, 80).back().text, "… (15 more lines)");
  // The rows needed equal the number of key lines, without one for the count. The rows wanted
  // equal the lines from the start to the end, 20 - 4 = 16, but a text of five lines is wanted
  // whole although only two lie at or after its start.
  EXPECT_EQ(excerpt_rows_needed(lines.size(), focus), 4u);
  EXPECT_EQ(excerpt_rows_wanted(lines.size(), focus), 16u);
  EXPECT_EQ(excerpt_rows_wanted(5, LineFocus{3, {3}, {}}), 5u) << "a short text is wanted whole";
  EXPECT_EQ(focused_excerpt(lines, LineFocus{0, {0}, {}}, 2, 4)[0].text, "lin…") << "cut to the width";
  EXPECT_EQ(numbers(focused_excerpt(lines, LineFocus{}, 1, 80)), (std::vector<std::size_t>{1}))
      << "a single row shows a line, not the count";
}

// A block is two rows taller than its excerpt, so three is the least. With 14 rows, three blocks
// take 9; the first candidate gets 3 more for its four key lines, and the last 2 go one to each
// candidate, giving 3, 7, 4. An excerpt grows to eight lines, or to its key lines if they are
// more: 8 + 2 = 10 for the base game and 12 + 2 = 14 for the candidate.
TEST(ConflictDialogLayout, BlocksGrowToTheirKeyLinesThenInTurn) {
  using Heights = std::vector<std::uint16_t>;
  // In BlockRows the rows wanted come first and the rows needed for key lines second.
  const BlockRows one{1, 1};
  struct Case {
    const char* name;
    std::uint16_t rows;
    BlockRows vanilla;
    std::vector<BlockRows> candidates;
    // The base game's block comes first, then the candidates in order.
    Heights heights;
  } cases[] = {
      {"everything fits, rows left over", 20, one, {one, one, {2, 1}}, {3, 3, 3, 4}},
      {"spare rows go round, the candidates first", 12, {8, 1}, {{30, 1}, {30, 1}}, {4, 4, 4}},
      {"one spare row goes to the first candidate", 10, {8, 1}, {{30, 1}, {30, 1}}, {3, 4, 3}},
      {"key lines come before anything else", 14, {8, 1}, {{30, 4}, {30, 1}}, {3, 7, 4}},
      {"key lines share what there is", 11, {8, 1}, {{30, 6}, {30, 6}}, {3, 4, 4}},
      {"a block shows at most eight lines beyond its key lines", 40, {20, 1}, {{20, 12}}, {10, 14}},
      {"an empty excerpt still needs one line", 9, {0, 0}, {{0, 0}, {0, 0}}, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    const CandidateBlocks blocks = layout_candidate_blocks(c.rows, c.vanilla, c.candidates);
    EXPECT_EQ(blocks.heights, c.heights) << c.name;
    EXPECT_EQ(blocks.hidden, 0u) << c.name;
    EXPECT_FALSE(blocks.note) << c.name;
  }
}

// When the minimum of three rows per block cannot be met, candidates are dropped from the layout
// and counted as hidden. With nine rows and three candidates, two blocks and the note take 3 + 3 +
// 1 = 7; a third block would use all nine and leave no row for the note. With three rows the base
// game's block fills the section, so the note is dropped too.
TEST(ConflictDialogLayout, TooFewRowsCutEveryBlockThenLeaveCandidatesOut) {
  using Heights = std::vector<std::uint16_t>;
  const auto lines = [](std::size_t n) { return BlockRows{n, 1}; };
  struct Case {
    const char* name;
    std::uint16_t rows;
    BlockRows vanilla;
    std::vector<BlockRows> candidates;
    Heights heights;
    std::size_t hidden;
    bool note;
  } cases[] = {
      {"a section under three rows holds no block", 2, lines(1), {lines(1), lines(1)}, {}, 2, true},
      {"no section rows, no note", 0, lines(1), {lines(1)}, {}, 1, false},
      {"vanilla takes the whole section", 3, lines(1), {lines(1)}, {3}, 1, false},
      {"a middle candidate needs more rows than its height", 9, lines(1), {lines(1), lines(1), lines(1)}, {3, 3}, 2,
       true},
  };
  for (const Case& c : cases) {
    // The second argument counts candidates only. One candidate in three rows already fails, since
    // the base game's block needs three rows as well.
    EXPECT_FALSE(every_block_fits(c.rows, c.candidates.size())) << c.name;
    const CandidateBlocks blocks = layout_candidate_blocks(c.rows, c.vanilla, c.candidates);
    EXPECT_EQ(blocks.heights, c.heights) << c.name;
    EXPECT_EQ(blocks.hidden, c.hidden) << c.name;
    EXPECT_EQ(blocks.note, c.note) << c.name;
  }
}

TEST(ConflictDialogLayout, ConstraintsAreTheExactHeightsAndTheNoteRow) {
  const std::vector<std::uint16_t> heights{3, 5};
  // The note's constraint follows the blocks, so its index equals the number of heights. Without a
  // note nothing is appended, and the list matches the heights one to one.
  const auto with_note = candidate_constraints(heights, term::Constraint::length(1));
  ASSERT_EQ(with_note.size(), 3u);
  EXPECT_EQ(with_note[0].kind, term::Constraint::Kind::length);
  EXPECT_EQ(with_note[1].value, 5);
  EXPECT_EQ(with_note[2].value, 1);
  EXPECT_EQ(candidate_constraints(heights, std::nullopt).size(), 2u);
}

}  // namespace
}  // namespace kelm_cli::tui::conflict_handler
