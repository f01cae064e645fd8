#include "kelm/merge/address_patch/patch/list_item_diff.h"

#include <gtest/gtest.h>

#include "merge/address_patch/patch_brief.h"

namespace kelm::merge::address_patch::patch {
namespace {

using testing::briefs;
using testing::parse_statements;

std::vector<const AstStatement*> pointers(const std::vector<AstStatement>& statements) {
  std::vector<const AstStatement*> out;
  for (const AstStatement& s : statements) out.push_back(&s);
  return out;
}

TEST(DiffListOccurrencesTest, MatchesOccurrencesAndNamesEachChangeTwice) {
  struct Case {
    const char* base;
    const char* mod;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"k = P k = Q k = R", "k = P k = R", {"drop p/k Q #0 @1"}},
      {"k = P k = R", "k = P k = Q k = R", {"append p/k Q #0 1:1"}},
      // The tie advances the base side: Q stays matched, P moves behind it.
      {"k = P k = Q", "k = Q k = P", {"drop p/k P #0 @0", "append p/k P #0 2:1"}},
      {"k = P k = P", "k = P k = P k = P", {"append p/k P #2 2:2"}},
      // Loosely equal: a quoting change alone is no change of the list.
      {"k = P k = P", "k = P k = \"P\"", {}},
      {"k = { a = 1 } k = 2 k = 2",
       "k = 2 k = { a = 1 }",
       {"drop p/k { a = 1 } #0 @0", "drop p/k 2 #1 @2", "append p/k { a = 1 } #0 3:1"}},
  };
  for (const Case& c : cases) {
    const auto base = parse_statements(c.base);
    const auto mod = parse_statements(c.mod);
    EXPECT_EQ(briefs(diff_list_occurrences({"p"}, "k", pointers(base), pointers(mod))), c.expected) << c.base << " | " << c.mod;
  }
}

TEST(DiffListOccurrencesTest, WholeListsTakeSlotZeroAndTheirOrdinals) {
  const auto statements = parse_statements("k = a k = b k = a");
  std::vector<ClausewitzPatch> out;
  remove_whole_list({}, "k", pointers(statements), out);
  append_whole_list({}, "k", pointers(statements), out);
  EXPECT_EQ(briefs(out), (std::vector<std::string>{"drop k a #0 @0", "drop k b #0 @1", "drop k a #1 @2",
                                                   "append k a #0 0:0", "append k b #0 0:1", "append k a #1 0:2"}));
}

TEST(MatchOccurrencesTest, LongMiddlesAreMatchedGreedilyAsACommonSubsequence) {
  // 5,000 against 5,000 with a differing middle: far past the table's cells.
  std::vector<std::uint32_t> base;
  std::vector<std::uint32_t> mod;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    base.push_back(i % 7);
    mod.push_back(i >= 100 && i < 4900 ? (i * 3) % 11 : i % 7);
  }
  const auto pairs = match_occurrences(base, mod);
  ASSERT_FALSE(pairs.empty());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    EXPECT_EQ(base[pairs[k].first], mod[pairs[k].second]);
    if (k > 0) {
      EXPECT_LT(pairs[k - 1].first, pairs[k].first);
      EXPECT_LT(pairs[k - 1].second, pairs[k].second);
    }
  }
  EXPECT_GE(pairs.size(), 200u);  // prefix and suffix at least
}

TEST(ReconcileRootListItemsTest, AddsWhatOnlyExactDigestsTellApart) {
  const auto run = [](const char* base_text, const char* mod_text, std::vector<ClausewitzPatch> patches) {
    const auto base = parse_statements(base_text);
    const auto mod = parse_statements(mod_text);
    reconcile_root_list_items(base, mod, patches);
    return briefs(patches);
  };
  // A quoting change of the second occurrence: invisible loosely, visible by digest.
  EXPECT_EQ(run("k = P k = P", "k = P k = \"P\"", {}),
            (std::vector<std::string>{"drop k P #1 @1", "append k \"P\" #1 2:1"}));
  // Keys repeated on neither side are never visited.
  EXPECT_EQ(run("a = 1 b = 2", "a = \"1\" b = 3", {}), std::vector<std::string>{});
  // What the loose diff already produced is not produced twice.
  const auto base = parse_statements("k = P k = Q k = R");
  const auto mod = parse_statements("k = P k = R");
  std::vector<const AstStatement*> b = pointers(base);
  std::vector<const AstStatement*> m = pointers(mod);
  EXPECT_EQ(run("k = P k = Q k = R", "k = P k = R", diff_list_occurrences({}, "k", b, m)),
            std::vector<std::string>{"drop k Q #0 @1"});
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch
