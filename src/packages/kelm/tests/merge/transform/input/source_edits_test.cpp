/*
 * Checks the two steps behind a text repair: applying a list of edits to a text, and finding which
 * statements of the repaired text those edits meet. The first returns either the new text or a
 * plain message. The second takes statements parsed from the already repaired text together with
 * edits whose offsets still refer to the original, so it has to shift each range by the length
 * changes of the edits before it.
 */
#include "kelm/merge/transform/input/source_edits.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::merge::transform::input {
namespace {

using project::transform::SourceEdit;

TEST(ApplySourceEdits, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<SourceEdit> edits;
    std::string expected;  // the text, or the error message
    bool ok;
  };
  // Offsets refer to the original text whatever the order of the list: `d` is at 10..11 even
  // though two bytes go in at 0. Ranges may touch, as 0..2 and 2..4 do, but two edits may not
  // start at the same offset, since their order would be undecided. In the two-byte character the
  // byte at 1 equals the expected one, and the edit is still refused because 1 is not a character
  // boundary.
  const Case cases[] = {
      {"no edits", "a = b", {}, "a = b", true},
      {"replace and insert, given out of order", "a = b\nc = d", {{10, 11, "d", "e"}, {0, 0, "", "x "}}, "x a = b\nc = e", true},
      {"touching ranges", "abcd", {{0, 2, "ab", "X"}, {2, 4, "cd", "Y"}}, "XY", true},
      {"shared byte", "abcd", {{0, 3, "abc", ""}, {2, 4, "cd", ""}}, "repair edits overlap in the original source", false},
      {"two insertions at one point", "ab", {{1, 1, "", "x"}, {1, 1, "", "y"}}, "repair edits overlap in the original source", false},
      {"insertion at a replaced range's start", "ab", {{0, 0, "", "x"}, {0, 1, "a", ""}}, "repair edits overlap in the original source", false},
      {"expected text differs", "abcd", {{1, 2, "x", ""}}, "repair at UTF-8 range 1..2 does not match its expected original text", false},
      {"length differs from expected", "abcd", {{1, 3, "b", ""}}, "repair at UTF-8 range 1..3 does not match its expected original text", false},
      {"past the end", "ab", {{2, 3, "c", ""}}, "repair at UTF-8 range 2..3 does not match its expected original text", false},
      {"inside a character", "\xC3\xA9", {{1, 2, "\xA9", ""}}, "repair at UTF-8 range 1..2 does not match its expected original text", false},
      {"start after end", "ab", {{2, 1, "", ""}}, "repair at UTF-8 range 2..1 does not match its expected original text", false},
  };
  for (const Case& c : cases) {
    const auto result = apply_source_edits(c.text, c.edits);
    // Must stop the test on a mismatch, because the next line reads the value or the error
    // according to `ok`.
    ASSERT_EQ(result.has_value(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *result : result.error(), c.expected) << c.name;
  }
}

TEST(OverlappingRepairs, StatementsMetByEachEditInTheRepairedText) {
  // The repaired text; the insertion at 0 shifts the later edit by two bytes, onto the `c`.
  const std::string text = "a = 1\n# note\nb = { c = 2 }\nd = 3\n";
  const auto [file, diagnostics] = game::eu4::script::parser::parse_clausewitz_content("a.txt", text);
  // The statements are only a sound basis for the expected lines if the text parsed without
  // problems.
  ASSERT_TRUE(diagnostics.empty());
  // The insertion covers 0..2 of the repaired text, inside `a = 1`. It moves 17..18 to 19..20,
  // where the `c` stands. The edits are listed in reverse, yet the result comes in text order.
  const std::vector<SourceEdit> edits = {{17, 18, "x", "c"}, {0, 0, "", "a "}};
  EXPECT_EQ(overlapping_repairs(file.statements, edits),
            (std::vector<TouchedLines>{{1, 1, true}, {3, 3, true}}));
}

TEST(OverlappingRepairs, TouchingCountsCommentsDoNotAndEachEditListsItsOwn) {
  // Offsets: `a = 1` 0-5, `b = { c = 2 }` 6-19, `# note` 20-26, `d = 3` 27-32.
  const std::string text = "a = 1\nb = { c = 2 }\n# note\nd = 3\n";
  const auto [file, diagnostics] = game::eu4::script::parser::parse_clausewitz_content("a.txt", text);
  ASSERT_TRUE(diagnostics.empty());
  struct Case {
    const char* name;
    std::vector<SourceEdit> edits;  // `expected` is not read here
    std::vector<TouchedLines> touched;
  };
  // An end offset counts as touching: 5 meets `a = 1`, which ends there, but not `b`, which starts
  // at 6. The replacement `1\nb =` is five bytes long and covers 4..9, so it meets both. Two edits
  // in one statement give two equal entries, which are not merged.
  const Case cases[] = {
      {"no edits", {}, {}},
      {"an edit at a statement's last byte", {{4, 5, "", "1"}}, {{1, 1, true}}},
      {"an insertion just past a statement's end", {{5, 5, "", ""}}, {{1, 1, true}}},
      {"an edit across two statements", {{4, 5, "", "1\nb ="}}, {{1, 1, true}, {2, 2, true}}},
      {"an edit inside a comment", {{22, 24, "", "no"}}, {}},
      {"two edits in one statement", {{16, 17, "", "2"}, {12, 13, "", "c"}}, {{2, 2, true}, {2, 2, true}}},
      // The first edit took two bytes out, so the second, at 33 in the original, lands on `3`.
      {"a shorter replacement moves later edits back", {{0, 3, "zz ", "a"}, {33, 34, "", "3"}},
       {{1, 1, true}, {4, 4, true}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlapping_repairs(file.statements, c.edits), c.touched) << c.name;
  }
}

}  // namespace
}  // namespace kelm::merge::transform::input
