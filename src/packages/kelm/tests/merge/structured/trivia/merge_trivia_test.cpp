/*
 * Checks how merge_trivia joins the comment records of several revisions, with or without a common
 * base. Each test parses small scripts, takes their records through attach_file_trivia and looks
 * at the merged list. A base comment stays while at least one revision has it, and a comment new
 * in a revision is added. Equal records offered by several revisions are not added up.
 */
#include "kelm/merge/structured/trivia/merge_trivia.h"

#include <gtest/gtest.h>

#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::structured::trivia {
namespace {

using kernel::testing::parse_script;

std::vector<TriviaRecord> trivia_of(const char* script) { return attach_file_trivia(parse_script(script)).trivia; }

// Compares texts and their order; a wrong anchor in the merged records would not show here.
std::vector<std::string> texts(const std::vector<TriviaRecord>& records) {
  std::vector<std::string> out;
  for (const TriviaRecord& r : records) out.push_back(r.text);
  return out;
}

TEST(MergeTriviaTest, UnionWithMultiplicities) {
  struct Case {
    std::string name;
    std::optional<const char*> base;
    std::vector<const char*> revisions;
    std::vector<std::string> merged;
  };
  // The count of a record is the highest in one revision: two in the first and one in the second
  // give two, not three. Text alone does not make records equal, so "c" after a and "c" after b
  // both stay. Base records come first in base order, then additions in revision order, which puts
  // "zero" last although it heads its file.
  const std::vector<Case> cases = {
      {"no revisions", "a = 1 # kept?", {}, {}},
      {"deleted everywhere", "a = 1 # gone\nb = 1 # stays", {"a = 1 b = 1 # stays", "a = 1 b = 1"}, {"stays"}},
      {"kept by one", "a = 1 # c", {"a = 1", "a = 1 # c"}, {"c"}},
      {"twice in one revision", "a = 1", {"a = 1 # c\n# c", "a = 1 # c"}, {"c", "c"}},
      {"same text, other anchors", "a = 1 b = 1", {"a = 1 # c\nb = 1", "a = 1\n\n\nb = 1 # c"}, {"c", "c"}},
      {"same text, other blocks", "a = { } b = { }", {"a = { # c\n } b = { }", "a = { } b = { # c\n }"}, {"c", "c"}},
      {"added alike by two", "a = 1", {"a = 1 # new", "a = 1 # new"}, {"new"}},
      {"base order first",
       "a = 1 # one\nb = 1 # two",
       {"# zero\na = 1 b = 1 # two", "a = 1 # one\nb = 1"},
       {"one", "two", "zero"}},
      {"without base", std::nullopt, {"a = 1 b = 1 # two", "a = 1 # one\nb = 1 # two"}, {"two", "one"}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<TriviaRecord>> revisions;
    for (const char* r : c.revisions) revisions.push_back(trivia_of(r));
    // Kept in a named variable because the span passed to merge_trivia below points into its
    // records.
    const auto base = c.base ? std::optional(trivia_of(*c.base)) : std::nullopt;
    const auto merged =
        merge_trivia(base ? std::optional<std::span<const TriviaRecord>>(*base) : std::nullopt, revisions);
    EXPECT_EQ(texts(merged), c.merged) << c.name;
  }
}

// The blank lines move the revision's comment but leave its anchor alone. The two records still
// merge into one, so position takes no part in their equality, and the base's position is kept.
TEST(MergeTriviaTest, KeepsTheFirstOffersSpan) {
  const auto base = trivia_of("a = 1 # c");
  const std::vector<std::vector<TriviaRecord>> revisions = {trivia_of("\n\n\na = 1 # c")};
  const auto merged = merge_trivia(std::span<const TriviaRecord>(base), revisions);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].span, base[0].span);
  // Confirms that the two positions really differ, without which the check above would prove
  // nothing.
  EXPECT_NE(merged[0].span, revisions[0][0].span);
}

}  // namespace
}  // namespace kelm::merge::structured::trivia
