/*
 * Checks what the editor support answers for a cursor in a text: the parameters to complete, the
 * hover text, and the annotation found around the cursor. Tables write the cursor as a "|", which
 * at_bar turns into plain text and a byte offset. Two kinds of silence are kept apart: no answer
 * outside an argument list, and an empty list inside one where no key can be typed or none
 * matches.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_annotation/editor/annotation_cursor.h"
#include "kelm_annotation/editor/assistance.h"

namespace kelm_annotation::editor {
namespace {

using catalogue::ANNOTATIONS;

// The text without its "|", and the byte offset where the "|" stood; without a "|", a cursor
// past the end.
std::pair<std::string, std::size_t> at_bar(std::string marked) {
  // Just the first bar is taken out, so a row should hold one at most. "#test(t|)" becomes
  // "#test(t)" with the cursor at 7.
  const std::size_t cursor = marked.find('|');
  // The end of the text is itself a valid cursor position, so one more is needed to stand outside
  // it.
  if (cursor == std::string::npos) return {marked, marked.size() + 1};
  marked.erase(cursor, 1);
  return {marked, cursor};
}

// The leading newline ends the annotation's line, so rows can append this straight after the
// closing parenthesis.
constexpr const char* kEvent = "\ncountry_event = { id = a.1 hidden = yes is_triggered_only = yes }\n";

using Labels = std::optional<std::vector<std::string>>;
// Offers are compared as ordered lists, so this has to follow the catalogue's parameter order.
const std::vector<std::string> kAllTest = {"time",   "tag", "name", "effect",  "advance_days",
                                           "expect", "use", "ai",   "session", "player"};

// Takes the list by value, which leaves kAllTest untouched and lets calls be nested to remove two
// names.
std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
  std::erase(names, name);
  return names;
}

// A key counts as given whether it stands before or after the cursor, except the one the cursor
// touches: "#test(|, tag = SWE)" leaves tag out, yet "#test(ta|g = SWE)" still offers it. The text
// between the key's start and the cursor filters the offers, so "t" leaves time and tag, and "x"
// leaves nothing.
TEST(Completions, OffersTheParametersNotGivenYet) {
  const std::vector<std::pair<std::string, Labels>> rows = {
      {"#test(|)", kAllTest},
      {"#test(|", kAllTest},
      {std::string("#test(|)") + kEvent, kAllTest},
      {"#test(tag = SWE, |)", without(kAllTest, "tag")},
      {"#test(|, tag = SWE)", without(kAllTest, "tag")},
      {"#test(t|)", std::vector<std::string>{"time", "tag"}},
      {"#test(ta|g = SWE)", std::vector<std::string>{"tag"}},
      {"#test(tag|)", std::vector<std::string>{"tag"}},
      {"#test(x|)", std::vector<std::string>{}},
      {"#skip(|)", std::vector<std::string>{"reason"}},
      {"#xfail(reason = x |)", std::vector<std::string>{"strict"}},
      {"# test ( |)", kAllTest},
      // A continuation line after a first line ending with a comma.
      {"#test(tag = SWE,\n#|\n#  time = 1444.11.11)", without(without(kAllTest, "tag"), "time")},
      {"#test(tag = SWE, # the country\n#  |)", without(kAllTest, "tag")},
      // Where no key is being typed: an empty list.
      {"#test(tag = S|)", std::vector<std::string>{}},
      {"#test(tag =| SWE)", std::vector<std::string>{}},
      {"#test(tag |= SWE)", std::vector<std::string>{}},
      {"#test(effect = { a| = b })", std::vector<std::string>{}},
      {"#test(name = \"a |b\")", std::vector<std::string>{}},
      {"#test(name = \"a \\\" |b\")", std::vector<std::string>{}},
      {"#test(tag = SWE # a remark |\n#)", std::vector<std::string>{}},
      // Outside any argument list: none.
      {"#te|st(", std::nullopt},
      {"|#test()", std::nullopt},
      {"#test()|", std::nullopt},
      {"#test() |", std::nullopt},
      {"# test|", std::nullopt},
      {"# test |", std::nullopt},
      {"#skip|", std::nullopt},
      {"a = b| #test(", std::nullopt},
      {"# an ordinary (|) remark", std::nullopt},
      {std::string("#test()") + kEvent + "#skip(|)", std::vector<std::string>{"reason"}},
      {std::string("#test(tag = SWE,") + kEvent + "#|", std::nullopt},
      {"#test(tag = SWE,\nx = 1 #|)", std::nullopt},
      {"", std::nullopt},
      {"#test(", std::nullopt},
      {"|", std::nullopt},
      {"a = { b |", std::nullopt},
      {"#test(\"unterminated |", std::vector<std::string>{}},
      {"#test(a = { |", std::vector<std::string>{}},
  };
  for (const auto& [marked, expected] : rows) {
    const auto [text, cursor] = at_bar(marked);
    const auto offers = completions(text, cursor, ANNOTATIONS);
    // Presence is compared first and stops the test on a mismatch, so *expected below is reached
    // only when it holds a list.
    ASSERT_EQ(offers.has_value(), expected.has_value()) << marked;
    if (!offers) continue;
    std::vector<std::string> labels;
    for (const AnnotationCompletion& offer : *offers) labels.push_back(offer.label);
    EXPECT_EQ(labels, *expected) << marked;
  }
}

// Nothing is compared; a crash or an escaping exception is what would fail. The text mixes a
// continuation line, a trailing remark, an open string with a two-byte character and an unfinished
// annotation. The cursor stops at each byte, the middle of that character included, and runs two
// past the end.
TEST(Completions, NeverFailOnAnyCursor) {
  const std::string text = "#test(tag = SWE,\n#  expect = { \"x\" }) # y\n{ \"\xC3\xA9\n#skip(";
  for (std::size_t cursor = 0; cursor <= text.size() + 2; ++cursor) {
    (void)completions(text, cursor, ANNOTATIONS);
    (void)hover(text, cursor, ANNOTATIONS);
  }
}

TEST(Completions, InsertTheExampleAndDescribeTheParameter) {
  // Offset 8 is just after "ta", as the opening parenthesis ends at 6. The inserted text is the
  // whole argument, the key with its example value, not just the rest of the key.
  const auto offers = completions("#test(ta)", 8, ANNOTATIONS).value();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].insert_text, "tag = SWE");
  EXPECT_EQ(offers[0].detail,
            "country tag (optional) \u2014 Initial country scope; three uppercase ASCII letters/digits, starting with a "
            "letter. Required unless #parametrize provides tag.");
  const auto name = completions("#test(na)", 8, ANNOTATIONS).value();
  EXPECT_EQ(name.at(0).insert_text, "name = \"reform grants flag\"");
}

TEST(AnnotationCursor, CountsRangesAndPrefixInBytes) {
  // "é" is two bytes before the key.
  const auto [text, cursor] = at_bar("#test(name = \"\xC3\xA9\", ta|g = SWE)");
  const auto context = annotation_at_cursor(text, cursor, ANNOTATIONS);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->spec->name, "test");
  // The ranges are half-open byte offsets. The accented letter takes bytes 14 and 15, so tag
  // starts at 19; counting characters would give 18.
  EXPECT_EQ(context->keys, (std::vector<ByteRange>{{6, 10}, {19, 22}}));
  // The prefix stops at the cursor, while the key's range covers the whole word.
  EXPECT_EQ(context->prefix, "ta");
  const auto tag = hover(text, cursor, ANNOTATIONS);
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(tag->start, 19u);
  EXPECT_EQ(tag->end, 22u);
}

TEST(Hover, ExplainsAKnownKeyUnderTheCursor) {
  const auto [text, cursor] = at_bar("#test(ta|g = SWE)");
  const auto answer = hover(text, cursor, ANNOTATIONS);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->start, 6u);
  EXPECT_EQ(answer->end, 9u);
  // The answer is built from the parameter's name, type, description and example, followed by the
  // text of the annotation itself, so rewording the catalogue changes this string.
  EXPECT_EQ(answer->markdown,
            "**tag** \u00B7 `country tag` \u00B7 optional\n\n"
            "Initial country scope; three uppercase ASCII letters/digits, starting with a letter. Required unless "
            "#parametrize provides tag.\n\n"
            "```text\ntag = SWE\n```\n\n"
            "#test(...) attaches to the next top-level country_event, which must declare hidden=yes and "
            "is_triggered_only=yes. Every annotation line must remain an EU4 comment. #skip, #ignore, #xfail and #mark "
            "apply to the next #test. AI is off unless ai=on is given. Without expect, a smoke test verifies "
            "invocation completion only, not event behavior.");

  // A key answers from its first byte up to, but not at, its end: "|tag" does and "tag|" does not,
  // though completion still offers tag there. In the second row the first line takes 16 bytes and
  // its newline one, so the "#" is at 17 and time covers 20 to 24.
  const std::vector<std::pair<std::string, std::optional<std::pair<std::size_t, std::size_t>>>> rows = {
      {"#test(|tag = SWE)", std::pair{6u, 9u}},
      {"#test(tag = SWE,\n#  ti|me = 1444.1.1)", std::pair{20u, 24u}},
      {"#test(tag| = SWE)", std::nullopt},
      {"#test(tag = S|WE)", std::nullopt},
      {"#test(foo| = 1)", std::nullopt},
      {"#test(fo|o = 1)", std::nullopt},
      {"#mark(w|ar, slow)", std::nullopt},
      {"#te|st(tag = SWE)", std::nullopt},
  };
  for (const auto& [marked, range] : rows) {
    const auto [row_text, row_cursor] = at_bar(marked);
    const auto row_answer = hover(row_text, row_cursor, ANNOTATIONS);
    ASSERT_EQ(row_answer.has_value(), range.has_value()) << marked;
    if (row_answer) {
      // Checked inside the branch because a row that expects no answer has no range to compare.
      EXPECT_EQ(std::pair(row_answer->start, row_answer->end), *range) << marked;
    }
  }
}

}  // namespace
}  // namespace kelm_annotation::editor
