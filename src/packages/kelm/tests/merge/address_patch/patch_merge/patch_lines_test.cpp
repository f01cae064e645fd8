/*
 * Pins down the short summary lines that describe a patch to a reader. Values are put on one line,
 * block entries show their values in that form, and describe_patch_lines gives a headline with
 * entry lines below it where a block is involved. The expected texts fix the limits: 80 characters
 * for a value and three entries for a block.
 */
#include "kelm/merge/address_patch/patch_merge/patch_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using game::eu4::script::parser::ScalarValue;
using testing::parse_statement;
using testing::parse_value;

// Builds the value without the parser, so a case can hold control characters or an exact length.
AstValue scalar(ScalarValue value) { return AstValue::scalar(std::move(value), {}); }

TEST(PatchLinesTest, ValueOnOneLine) {
  struct Case {
    AstValue value;
    std::string shown;
  };
  const std::string eighty(80, 'a');
  // One short of the limit, so that a two-character escape added after it straddles the cut: the
  // backslash is character 80 and the t is dropped.
  const std::string seventy_nine(79, 'a');
  std::string wide;
  // In UTF-8 an é takes two bytes, so this is 160 bytes long but 80 characters.
  for (int i = 0; i < 80; ++i) wide += "é";
  // A value of exactly 80 characters stays whole; with one more, the first 80 are kept and an
  // ellipsis follows. For a string of 79 letters, the opening quote makes 80 and the closing quote
  // is what gets cut. Blocks give just a count, in which comments are included: a = 1, the note
  // and b make 3.
  const Case cases[] = {
      {scalar(ScalarValue::identifier("FRA")), "FRA"},
      {scalar(ScalarValue::number("-1.500")), "-1.500"},
      {scalar(ScalarValue::boolean(true)), "yes"},
      {scalar(ScalarValue::boolean(false)), "no"},
      {scalar(ScalarValue::string("a b")), "\"a b\""},
      {scalar(ScalarValue::string("a\tb")), "\"a\\tb\""},
      {scalar(ScalarValue::identifier("a\nb\rc")), "a\\nb\\rc"},
      {scalar(ScalarValue::identifier("x\x1b[31m")), "x\\u{1b}[31m"},
      {scalar(ScalarValue::identifier("x\x7f\u0085y")), "x\\u{7f}\\u{85}y"},
      {scalar(ScalarValue::identifier("é\u00a0")), "é\u00a0"},  // not a control character
      {scalar(ScalarValue::identifier(eighty)), eighty},
      {scalar(ScalarValue::identifier(eighty + "b")), eighty + "…"},
      // Characters, not bytes: 80 two-byte letters stay whole.
      {scalar(ScalarValue::identifier(wide)), wide},
      // The quotes and the characters of an escape count towards the limit.
      {scalar(ScalarValue::string(std::string(78, 'a'))), "\"" + std::string(78, 'a') + "\""},
      {scalar(ScalarValue::string(std::string(79, 'a'))), "\"" + std::string(79, 'a') + "…"},
      {scalar(ScalarValue::identifier(seventy_nine + "\t")), seventy_nine + "\\…"},
      {parse_value("{ a = 1 # note\n b }"), "{ 3 entries }"},
      {parse_value("{ }"), "{ 0 entries }"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_patch_value(c.value), c.shown) << c.shown;
}

// Comments are passed over and do not use up a place: of the first block's seven items two are
// comments, three assignments are shown and the other two are counted in the last line.
TEST(PatchLinesTest, BlockEntryLines) {
  struct Case {
    const char* block;
    char marker;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"{ a = 1 b = 2 # one\n c = 3 # two\n d = 4 e = 5 }", '+', {"  + a = 1", "  + b = 2", "  + c = 3", "  + … (2 more)"}},
      {"{ a = 1 b = 2 c = 3 }", '-', {"  - a = 1", "  - b = 2", "  - c = 3"}},
      {"{ # only\n # comments\n x = 1 }", '+', {"  + x = 1"}},
      {"{ inner = { a b c } \"quoted\" abc }", '+', {"  + inner = { 3 entries }", "  + \"quoted\"", "  + abc"}},
      {"{ \"odd key\" = yes }", '-', {"  - odd key = yes"}},
      {"{ }", '+', {}},
  };
  for (const auto& c : cases) {
    const AstValue block = parse_value(c.block);
    EXPECT_EQ(block_lines(block.items(), c.marker), c.lines) << c.block;
  }
  // A comment has no line at all, which is nullopt and not an empty string.
  EXPECT_EQ(block_entry_line('+', AstStatement::comment("note", {})), std::nullopt);
}

// The headline counts comments as entries while the lines below leave them out, so a block with
// one comment and a = 1 is announced as 2 entries and followed by one line. For a replacement that
// is no block, the count is 1 for a scalar and 0 for a comment, with no lines after it.
TEST(PatchLinesTest, SummaryLinesOfEachPatchKind) {
  using namespace patch;
  struct Case {
    ClausewitzPatch patch;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {SetValue{{"a"}, "k", parse_value("\"old\""), parse_value("\"new\"")}, {"set \"k\": \"old\" → \"new\""}},
      {SetValue{{}, "k", parse_value("1"), parse_value("{ x = 1 }")}, {"set \"k\": 1 → { 1 entries }"}},
      {RemoveNode{{}, "k", parse_statement("k = { a = 1 b = 2 c = 3 d = 4 e = 5 }")},
       {"remove \"k\" (was: { 5 entries })", "  - a = 1", "  - b = 2", "  - c = 3", "  - … (2 more)"}},
      {RemoveNode{{}, "k", parse_statement("k = 5")}, {"remove \"k\" (was: 5)"}},
      {RemoveNode{{}, "k", AstStatement::comment("gone", {})}, {"remove \"k\" (was: # gone)"}},
      {InsertNode{{}, "k", parse_statement("k = 5")}, {"insert \"k\" = 5"}},
      {InsertNode{{}, "k", parse_statement("k = { # c\n a = 1 }")}, {"insert \"k\" (2 entries)", "  + a = 1"}},
      {InsertNode{{}, "k", parse_statement("{ a b }")}, {"insert \"k\" (2 entries)", "  + a", "  + b"}},
      {AppendListItem{{}, "k", parse_value("7"), {}}, {"append to list \"k\": 7"}},
      {RemoveListItem{{}, "k", parse_value("x"), {}}, {"remove from list \"k\": x"}},
      {ReplaceBlock{{}, "k", parse_statement("k = { a = 1 }"), parse_statement("k = { a = 2 b = 3 }")},
       {"replace block \"k\" (2 entries)", "  + a = 2", "  + b = 3"}},
      {ReplaceBlock{{}, "k", parse_statement("k = { a = 1 }"), parse_statement("k = 4")},
       {"replace block \"k\" (1 entries)"}},
      {ReplaceBlock{{}, "k", parse_statement("k = { a = 1 }"), AstStatement::comment("c", {})},
       {"replace block \"k\" (0 entries)"}},
      {AppendBlockItem{{"a"}, parse_value("x")}, {"append item: x"}},
      {RemoveBlockItem{{"a"}, parse_value("{ x }")}, {"remove item: { 1 entries }"}},
      {Rename{{}, "old", "new"}, {"rename \"old\" → \"new\""}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_patch_lines(c.patch), c.lines) << patch::debug_text(c.patch);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge
