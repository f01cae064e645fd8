// Trees whose nested nodes live in their file's arena: parts kept or copied outlive the rest,
// texts stored once read back each as written, and growth past the first chunk and table.

#include "kelm/game/eu4/script/parser/tree_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/plain_parser.h"
#include "game/eu4/script/parser/render.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser {
namespace {

using testing::render;

// The same text through the token parser, whose trees own every node on the heap.
std::vector<AstStatement> heap_tree(const std::string& text) {
  const TokenizeResult tokens = tokenize(text, ScriptSyntax::Clausewitz);
  return parse_token_stream(tokens.tokens).statements;
}

const std::string kThreeDefinitions =
    "first_definition = { a_trigger_with_a_long_name = yes modifier = { factor = 2 } }\n"
    "second_definition = { a_trigger_with_a_long_name = no \"a quoted text past the inline size\" }\n"
    "third_definition = { nested = { deeper = { a_trigger_with_a_long_name = yes } } }\n";

TEST(TreeArenaTest, PartsKeptOrCopiedOutliveTheRestOfTheTree) {
  const std::vector<AstStatement> expected = heap_tree(kThreeDefinitions);
  ASSERT_EQ(expected.size(), 3u);

  // One top-level statement kept alone, one nested block copied out, the others dropped: the
  // kept statement still holds the arena, the copy needs none.
  auto parsed = parse_plain_clausewitz(kThreeDefinitions);
  ASSERT_TRUE(parsed.has_value());
  AstStatement kept = std::move((*parsed)[1]);
  const AstStatement copied = (*parsed)[2].value().items()[0];
  parsed.reset();
  EXPECT_EQ(kept, expected[1]);
  EXPECT_EQ(copied, expected[2].value().items()[0]);

  // Dropping the kept statement last frees the arena; the copy is untouched by it.
  kept = AstStatement::comment("gone", SpanRange{});
  EXPECT_EQ(render(std::vector<AstStatement>{copied}), "nested={deeper={a_trigger_with_a_long_name=yes}}");
}

TEST(TreeArenaTest, TopLevelStatementsDroppedOnOtherThreadsFreeTheArenaOnce) {
  const std::vector<AstStatement> expected = heap_tree(kThreeDefinitions);
  for (int round = 0; round < 20; ++round) {
    auto parsed = parse_plain_clausewitz(kThreeDefinitions);
    ASSERT_TRUE(parsed.has_value());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < parsed->size(); ++i)
      threads.emplace_back([taken = std::move((*parsed)[i]), &want = expected[i]] { EXPECT_EQ(taken, want); });
    parsed.reset();
    for (auto& t : threads) t.join();
  }
}

TEST(TreeArenaTest, TextsStoredOnceReadBackAsWrittenAndAlikeOnesStayApart) {
  // Equal size, first, middle and last bytes, different elsewhere: the lookup must compare whole
  // texts. Each also comes back repeated.
  std::string text;
  const std::vector<std::string> keys = {
      "prefix_AAAAAAAA_middle_BBBBBBBB_suffix", "prefix_AAAAAAAB_middle_BBBBBBBB_suffix",
      "prefix_AAAAAAAA_middle_BBBBBBCB_suffix", "twelve_bytes", "twelve_bytez"};
  for (int round = 0; round < 3; ++round)
    for (const std::string& k : keys) text += "block = { " + k + " = \"" + k + "\" }\n";
  const auto parsed = parse_plain_clausewitz(text);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 3 * keys.size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const AstStatement& inner = (*parsed)[i].value().items()[0];
    EXPECT_EQ(inner.key(), keys[i % keys.size()]);
    EXPECT_EQ(inner.value().scalar().text(), keys[i % keys.size()]);
  }
  // A repeated text is one copy: the views of its repeats start at the same byte.
  EXPECT_EQ((*parsed)[0].value().items()[0].key().data(), (*parsed)[keys.size()].value().items()[0].key().data());
  EXPECT_EQ(*parsed, heap_tree(text));
}

TEST(TreeArenaTest, LargeFilesGrowPastTheFirstChunkAndTable) {
  // Thousands of distinct long texts and deep blocks, dense at the end of the file so that the
  // chunk sized from the first part is too small.
  std::string text = "# a file whose first half is comments only\n";
  text += std::string(20000, '#') + "\n";
  for (int i = 0; i < 4000; ++i) {
    text += "definition_number_" + std::to_string(i) + " = { { { value_of_definition_" + std::to_string(i % 700) +
            " = { x y z } } } }\n";
  }
  const auto parsed = parse_plain_clausewitz(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, heap_tree(text));
}

TEST(TreeArenaTest, TextsAndRunsLargerThanAChunkSitBesideTheChunkInUse) {
  // A word and a quoted text each longer than a chunk, and a block of more statements than a
  // chunk holds, between small statements that keep filling the chunk in use: all read back as
  // written, and the repeated long word is still stored once.
  const std::string word(200000, 'w');
  const std::string quoted(50000, 'q');
  std::string many;
  for (int i = 0; i < 5000; ++i) many += " item_" + std::to_string(i);
  const std::string text = "outer = { small_text_before = a " + word + " = \"" + quoted +
                           "\" small_text_after = b }\nlist = {" + many + " }\nagain = { " + word +
                           " small_text_last = c }\n";
  const auto parsed = parse_plain_clausewitz(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, heap_tree(text));
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0].value().items()[1].key().data(), (*parsed)[2].value().items()[0].value().scalar().text().data());
}

TEST(TreeArenaTest, TextsDenserThanTheTableWasSizedForAreStillStoredOnce) {
  // Distinct long texts one after another, more than the table sized from the file holds, then
  // all of them again: the table grows (past what a thread keeps between files, for the larger
  // file) and still finds every first copy. A small file parsed after each uses a fresh table.
  for (const int count : {3000, 40000}) {
    std::string items;
    for (int i = 0; i < count; ++i) items += " long_item_" + std::to_string(100000 + i);
    const std::string text = "first = {" + items + " }\nagain = {" + items + " }\n";
    const auto parsed = parse_plain_clausewitz(text);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    const auto first = (*parsed)[0].value().items();
    const auto again = (*parsed)[1].value().items();
    ASSERT_EQ(first.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      ASSERT_EQ(again[i].value().scalar().text(), first[i].value().scalar().text());
      ASSERT_EQ(again[i].value().scalar().text().data(), first[i].value().scalar().text().data()) << i;
    }
    EXPECT_EQ(*parsed, heap_tree(text));

    const auto small = parse_plain_clausewitz(kThreeDefinitions);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(*small, heap_tree(kThreeDefinitions));
  }
}

TEST(TreeArenaTest, TextsTheDirectParserGivesUpOnAreReadAgainWithoutTheArena) {
  // Nested blocks with long texts, then a fault: what was built in the arena is dropped with it,
  // and the tolerant parser's tree comes back as the token parser gives it.
  const std::string text = kThreeDefinitions + "fourth_definition = { a_trigger_with_a_long_name = }\n";
  EXPECT_FALSE(parse_plain_clausewitz(text).has_value());
  const ParsedStatements parsed = parse_unrecovered_statements(ScriptSyntax::Clausewitz, text);
  EXPECT_EQ(parsed.statements, heap_tree(text));
  EXPECT_FALSE(parsed.diagnostics.empty());
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
