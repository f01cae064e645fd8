/*
 * Checks SharedText as a value: copies point at one block that stays alive while a copy remains,
 * comparison and formatting act on the bytes, and recent() can return an already held block for
 * equal text. One test copies and destroys texts from several threads at once.
 */
#include "kelm/util/shared_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelm::util {
namespace {

TEST(SharedText, CopiesShareOneBlockAndOutliveTheOriginal) {
  std::string source = "common/scripted_effects/00_scripted_effects.txt";
  // Declared outside the block so that it is still there when the original is destroyed.
  SharedText copy;
  {
    const SharedText original(source);
    copy = original;
    EXPECT_EQ(copy.data(), original.data());  // one block, not two
  }
  source.assign(source.size(), 'x');  // the text does not view its source
  EXPECT_EQ(copy, "common/scripted_effects/00_scripted_effects.txt");
  EXPECT_EQ(std::string(copy.c_str()), copy.str());  // terminated

  SharedText moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
  EXPECT_EQ(moved.size(), 47u);
}

TEST(SharedText, EmptyTextHoldsNoBlock) {
  const SharedText none;
  // A default string_view has a null data pointer and zero length, and must give the same result
  // as default construction.
  const SharedText from_empty{std::string_view()};
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, from_empty);
  EXPECT_EQ(none, "");
  EXPECT_STREQ(none.c_str(), "");
}

TEST(SharedText, ComparesAndOrdersByBytesAgainstEveryTextForm) {
  const SharedText b("b");
  const std::string b_string = "b";
  EXPECT_EQ(b, SharedText("b"));
  EXPECT_EQ(b, std::string_view("b"));
  EXPECT_EQ(b, b_string);
  EXPECT_EQ(b_string, b);
  EXPECT_EQ("b", b);
  EXPECT_NE(b, "B");
  // '-' is 0x2D and '/' is 0x2F, so "a-b" comes first.
  EXPECT_LT(SharedText("a-b"), SharedText("a/b"));
  EXPECT_LT(SharedText("Z"), SharedText("a"));  // bytes, not letters
  EXPECT_LT(SharedText("ab"), std::string_view("abc"));
  EXPECT_GT(SharedText("b"), std::string("abc"));
}

TEST(SharedText, FormatsAndPrintsAsItsText) {
  const SharedText path("events/x.txt");
  EXPECT_EQ(fmt::format("{}:{}", path, 3), "events/x.txt:3");
  // The text has 12 characters, so a right-aligned width of 14 adds two spaces in front.
  EXPECT_EQ(fmt::format("[{:>14}]", path), "[  events/x.txt]");
  std::ostringstream out;
  out << path;
  EXPECT_EQ(out.str(), "events/x.txt");
}

TEST(SharedText, ThreadsCopyAndDropSharedTextsSafely) {
  const SharedText counted("counted");
  const SharedText lasting = SharedText::lasting("lasting");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // Each pass copies both texts and drops the copies when the vector dies, so the threads
        // keep contending over the same blocks.
        std::vector<SharedText> held{counted, lasting, counted};
        ASSERT_EQ(held[0], "counted");
        ASSERT_EQ(held[1], "lasting");
      }
    });
  }
  // The lambdas capture the texts by reference, so the threads must finish before those locals are
  // destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counted, "counted");
  EXPECT_EQ(lasting, "lasting");
}

TEST(SharedText, RecentTextsShareABlockAndNeverMixUpTexts) {
  const SharedText first = SharedText::recent("history/provinces/1 - Stockholm.txt");
  // The argument lives in a different buffer, so the shared block must be found by content, not by
  // address.
  const SharedText again = SharedText::recent(std::string("history/provinces/1 - Stockholm.txt"));
  EXPECT_EQ(first.data(), again.data());
  // Many texts through the small cache: each comes back as itself, whatever slot it meets.
  for (int i = 0; i < 2000; ++i) {
    const std::string text = "key_" + std::to_string(i);
    ASSERT_EQ(SharedText::recent(text), text);
  }
  // The text held here must survive the 2000 later calls, whatever the cache has replaced.
  EXPECT_EQ(first, "history/provinces/1 - Stockholm.txt");
  EXPECT_TRUE(SharedText::recent("").empty());
}

}  // namespace
}  // namespace kelm::util
