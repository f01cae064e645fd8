#include "kelm/game/eu4/script/parser/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kelm::game::eu4::script::parser {
namespace {

// Lengths around the inline limit, each with a tag: the text and the tag survive copies, moves
// and assignments, and only texts past the limit are counted as held outside.
TEST(CompactTextTest, TextAndTagSurviveCopiesAndMovesOnBothSidesOfTheInlineLimit) {
  for (const std::size_t length : {0u, 1u, 3u, 4u, 7u, 8u, 10u, 11u, 12u, 15u, 16u, 17u, 200u}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    SCOPED_TRACE(length);
    const unsigned tag = static_cast<unsigned>(length % 8);
    CompactText original(text, tag);
    EXPECT_EQ(original.view(), text);
    EXPECT_EQ(original.tag(), tag);
    EXPECT_EQ(original.heap_bytes(), length > CompactText::kInlineCapacity ? length : 0u);

    CompactText copy = original;
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(copy.tag(), tag);
    if (length > CompactText::kInlineCapacity) {
      EXPECT_NE(copy.view().data(), original.view().data());
    }

    CompactText moved = std::move(copy);
    EXPECT_EQ(moved.view(), text);
    EXPECT_EQ(moved.tag(), tag);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

    CompactText assigned("something else entirely, on the heap", 7);
    assigned = original;
    EXPECT_EQ(assigned.view(), text);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), text);
    EXPECT_EQ(assigned.tag(), tag);
    const CompactText& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.view(), text);
  }
}

// Past 16 MiB a text no longer fits the object's size field and keeps its size in its buffer.
TEST(CompactTextTest, TextsAroundSixteenMebibytes) {
  for (const std::size_t length : {(std::size_t{1} << 24) - 2, (std::size_t{1} << 24) - 1, std::size_t{1} << 24}) {
    SCOPED_TRACE(length);
    std::string text(length, 'q');
    text.back() = 'z';
    const CompactText original(text, 5);
    EXPECT_EQ(original.view(), text);
    EXPECT_EQ(original.size(), length);
    EXPECT_EQ(original.tag(), 5u);
    EXPECT_GE(original.heap_bytes(), length);
    const CompactText copy = original;
    EXPECT_EQ(copy, original);
  }
}

TEST(CompactTextTest, SettingTheTagKeepsTheText) {
  CompactText t("a text that is long enough for the heap", 1);
  t.set_tag(6);
  EXPECT_EQ(t.tag(), 6u);
  EXPECT_EQ(t.view(), "a text that is long enough for the heap");
  CompactText s("short", 0);
  s.set_tag(5);
  EXPECT_EQ(s.tag(), 5u);
  EXPECT_EQ(s.view(), "short");
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
