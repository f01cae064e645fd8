/*
 * Checks the strategy that joins several condition blocks into one OR, so that the result holds
 * when any of the mods' conditions does. The list functions come first: nested ORs are flattened,
 * duplicates removed, comments of dropped parts collected, and what remains is wrapped again. The
 * last test runs the whole strategy on patch contributions and lists the inputs it refuses.
 */
#include "kelm/merge/address_patch/patch_merge/boolean_or.h"

#include <gtest/gtest.h>

#include <optional>

#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using testing::one_line;
using testing::parse_statement;
using testing::parse_statements;

TEST(BooleanOrTest, MergeOrAlternativesOfSeveralLists) {
  struct Case {
    std::vector<const char*> lists;
    // No value means there was nothing to join, which differs from an empty result.
    std::optional<const char*> merged;
  };
  // A list's statements must hold together, so a list of two is wrapped in AND before it becomes
  // one alternative; a single statement or an OR goes in directly. Equality is strict about quotes
  // but ignores comments at any depth. When a duplicate is dropped, its comments move in front of
  // the OR, as # same and # deeper do. Comments inside a block that is kept stay where they are,
  // as # kept does. Lists with comments alone hold no alternative and give no result.
  const Case cases[] = {
      {{"b = yes", "c = yes"}, "OR = { b = yes c = yes }"},
      {{"b = yes d = yes", "c = yes"}, "OR = { AND = { b = yes d = yes } c = yes }"},
      {{"OR = { b = yes c = yes }", "d = yes"}, "OR = { b = yes c = yes d = yes }"},
      {{"OR = { b = yes OR = { c = yes e = yes } }", "d = yes"}, "OR = { b = yes c = yes e = yes d = yes }"},
      {{"b = yes", "b = yes"}, "OR = { b = yes }"},
      {{"b = yes", "b = \"yes\""}, "OR = { b = yes b = \"yes\" }"},  // strict: a string is no boolean
      {{"b = FRA", "b = \"FRA\""}, "OR = { b = FRA b = \"FRA\" }"},
      {{"b = { x = 1 }", "b = { # same\n x = 1 }"}, "# same OR = { b = { x = 1 } }"},
      {{"# top\nb = yes", "OR = { # inside\n c = yes }"}, "# top # inside OR = { b = yes c = yes }"},
      {{"b = { # kept\n x = 1 }", "c = yes"}, "OR = { b = { # kept x = 1 } c = yes }"},
      {{"b = { x = 1 }", "# a\nb = { # deep\n x = { # deeper\n y } }"},
       "# a OR = { b = { x = 1 } b = { # deep x = { # deeper y } } }"},
      {{"b = { x = { y } }", "b = { x = { # deeper\n y } }"}, "# deeper OR = { b = { x = { y } } }"},
      {{"# only a comment", ""}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Parsed afresh from the text for each row, because the lists are moved into the call and
    // cannot be used afterwards.
    std::vector<std::vector<AstStatement>> lists;
    for (const char* text : c.lists) lists.push_back(parse_statements(text));
    const auto merged = merge_or_alternatives(std::move(lists));
    ASSERT_EQ(merged.has_value(), c.merged.has_value()) << (c.merged ? *c.merged : "none");
    if (merged) {
      EXPECT_EQ(one_line(*merged), *c.merged);
    }
  }
}

TEST(BooleanOrTest, MergeBooleanOrOfOneList) {
  struct Case {
    const char* list;
    const char* merged;
  };
  // Here the input is one list, so a = yes b = yes remains a conjunction and gains no OR. An OR
  // left with one alternative is unwrapped: two equal copies of a = yes become a plain a = yes,
  // and a lone AND inside gives up its statements. An empty OR vanishes, leaving an empty list
  // instead of a missing result.
  const Case cases[] = {
      {"AND = { a = yes b = yes }", "a = yes b = yes"},
      {"a = yes", "a = yes"},
      {"", ""},
      {"# c", "# c"},
      {"OR = { a = yes b = yes }", "OR = { a = yes b = yes }"},
      {"OR = { a = yes a = yes }", "a = yes"},
      {"OR = { a = yes # why\n a = yes }", "# why a = yes"},
      {"OR = { AND = { a = yes b = yes } }", "a = yes b = yes"},
      {"a = yes b = yes", "a = yes b = yes"},
      {"OR = { }", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(merge_boolean_or(parse_statements(c.list))), c.merged) << c.list;
}

TEST(BooleanOrTest, ListFunctionsOnTheirOwn) {
  // Shared by the next two calls, which append to it, so the second check still sees # x and # y.
  std::vector<AstStatement> comments;
  auto alternatives =
      flatten_or_alternatives(parse_statements("# x\nOR = { a = yes # y\n OR = { b = yes } }"), comments);
  EXPECT_EQ(one_line(alternatives), "a = yes b = yes");
  EXPECT_EQ(one_line(comments), "# x # y");

  // The first copy wins. It is the one with # z inside, so that comment stays in the block and
  // nothing is collected; the plain a = { q } counts as its duplicate.
  alternatives = dedup_or_alternatives(parse_statements("a = yes a = { # z\n q } a = yes a = { q }"), comments);
  EXPECT_EQ(one_line(alternatives), "a = yes a = { # z q }");
  EXPECT_EQ(one_line(comments), "# x # y");

  // With no alternatives just the comments come back, and no empty OR is written.
  EXPECT_EQ(one_line(wrap_or_block(parse_statements("# c"), {})), "# c");
  EXPECT_EQ(one_line(wrap_or_block({}, parse_statements("a = yes"))), "OR = { a = yes }");

  comments.clear();
  // Gathers comments from each depth in source order, so # 3 after the inner block comes last.
  collect_comments(parse_statement("a = { # 1\n b = { # 2\n c } d # 3\n}"), comments);
  EXPECT_EQ(one_line(comments), "# 1 # 2 # 3");
  comments.clear();
  collect_comments(parse_statement("a = b"), comments);
  EXPECT_TRUE(comments.empty());
}

// The last field is the same 0 for each contribution, so it cannot order the mods; in these rows
// only their place in the list does.
PatchContribution contribution(std::string mod, patch::ClausewitzPatch p) {
  return PatchContribution{std::move(mod), std::move(p), 0};
}

TEST(BooleanOrTest, StrategyOverContributions) {
  const patch::PatchPath path{"country_decisions", "d"};
  const patch::PatchAddress address{path, "trigger"};
  const AstStatement base = parse_statement("trigger = { a = yes }");
  // Both helpers capture the path by reference, and this one the base too, so each patch shares
  // one address and each replacement one old statement.
  auto replace = [&](const char* text) { return patch::ReplaceBlock{path, "trigger", base, parse_statement(text)}; };
  auto insert = [&](const char* text) { return patch::InsertNode{path, "trigger", parse_statement(text)}; };

  const std::vector<PatchContribution> replaced = {contribution("m1", replace("trigger = { b = yes }")),
                                                   contribution("m2", replace("trigger = { c = yes }"))};
  const auto merged = boolean_or(address, replaced);
  ASSERT_TRUE(merged.has_value());
  const auto& block = std::get<patch::ReplaceBlock>(*merged);
  EXPECT_EQ(block.path, path);
  EXPECT_EQ(block.key, "trigger");
  // The old statement is carried over from the contributions, so the merged patch still describes
  // a change from the same base.
  EXPECT_EQ(block.old_statement, base);
  EXPECT_EQ(one_line({block.new_statement}), "trigger = { OR = { b = yes c = yes } }");
  // The new statement is assembled rather than parsed, so it has no source position and its span
  // is all zeros.
  EXPECT_EQ(block.new_statement.span(), (game::eu4::script::parser::SpanRange{{0, 0, 0}, {0, 0, 0}}));

  // The first contribution's kind decides the patch.
  const std::vector<PatchContribution> inserted = {contribution("m1", insert("trigger = { b = yes d = yes }")),
                                                   contribution("m2", replace("trigger = { c = yes }")),
                                                   contribution("m3", insert("trigger = { }"))};
  // m1 is an insertion, so the result is one too, although m2 replaces. The empty block of m3 adds
  // no alternative and does not block the merge, because two others remain.
  const auto from_insert = boolean_or(address, inserted);
  ASSERT_TRUE(from_insert.has_value());
  EXPECT_EQ(one_line({std::get<patch::InsertNode>(*from_insert).statement}),
            "trigger = { OR = { AND = { b = yes d = yes } c = yes } }");

  struct Refusal {
    const char* why;
    std::vector<PatchContribution> contributions;
  };
  // Empty blocks are set aside first, and fewer than two remaining blocks is too little to join. A
  // keyless block, a scalar value or a removal makes the strategy decline as a whole instead of
  // skipping that mod. Blocks with comments alone get past the count but yield no alternatives.
  const Refusal refusals[] = {
      {"one block left after the empty one",
       {contribution("m1", replace("trigger = { b = yes }")), contribution("m2", replace("trigger = { }"))}},
      {"a list item with a block value",
       {contribution("m1", replace("trigger = { b = yes }")), contribution("m2", replace("{ c = yes }"))}},
      {"a scalar assignment",
       {contribution("m1", replace("trigger = { b = yes }")), contribution("m2", insert("trigger = yes"))}},
      {"another patch kind",
       {contribution("m1", replace("trigger = { b = yes }")),
        contribution("m2", patch::RemoveNode{path, "trigger", base})}},
      {"only comments",
       {contribution("m1", replace("trigger = { # x\n }")), contribution("m2", replace("trigger = { # y\n }"))}},
      {"nothing", {}},
  };
  for (const auto& r : refusals) EXPECT_FALSE(boolean_or(address, r.contributions).has_value()) << r.why;
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge
