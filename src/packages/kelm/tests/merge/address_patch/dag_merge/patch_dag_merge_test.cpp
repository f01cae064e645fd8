/*
 * Runs whole merges over small mod graphs and checks the merged statements together with the
 * records kept about them: unresolved conflicts, decision records, statistics, provenance and
 * traces. The merge helper turns a base text and a list of nodes into the inputs of
 * merge_patch_dag, so a test states just texts and dependencies. The last two tests call smaller
 * functions directly, one mapping a patch to the top-level keys it reaches, the other deciding
 * whether a list change reaches a sink of the graph.
 */
#include "kelm/merge/address_patch/dag_merge/patch_dag_merge.h"

#include <gtest/gtest.h>

#include "kelm/merge/address_patch/cache/caches.h"
#include "merge/address_patch/dag_protocol/dag_fixture.h"
#include "merge/address_patch/patch_merge/sibling_fixture.h"

namespace kelm::merge::address_patch::testing {
namespace {

using dag_merge::ListChangeWalk;
using dag_merge::RootListChange;

constexpr const char* kUnit = "common/test/unit.txt";


// Uses default key sources and policies and passes null for the optional pointers. Content hashes
// default to an empty map, which the cache test below depends on. Nodes listed earlier get lower
// precedence numbers through path_dag.
std::expected<dag_merge::PatchDagMergeOutput, std::string> merge(const std::string& base,
                                                                  const std::vector<DagNode>& nodes,
                                                                  std::map<std::string, std::string, std::less<>> hashes = {}) {
  const auto dag = path_dag(kUnit, nodes);
  const auto files = parsed_files(kUnit, nodes);
  return dag_merge::merge_patch_dag({game::eu4::content::MergeKeySource{}, dag, parse_statements(base), files,
                                     game::eu4::content::MergePolicies{}, nullptr, "key", nullptr, std::move(hashes)});
}

// Flattens each decision record to "path action source | rationale", with - for an absent source
// or rationale, so that a failed comparison prints readable text.
std::vector<std::string> decision_lines(const dag_merge::PatchDagMergeOutput& out) {
  std::vector<std::string> lines;
  for (const auto& r : out.decision_records)
    lines.push_back(r.path + " " + r.action + " " + r.source.value_or("-") + " | " + r.rationale.value_or("-"));
  return lines;
}

// Siblings b and c give different values for one place, and d, which depends on both, sets a
// third. The result must be d's text with nothing unresolved, plus one record naming the address
// that was overridden.
TEST(MergePatchDag, DescendantChangeAtASiblingConflictIsADownstreamOverride) {
  struct Case {
    std::string base, b, c, d;
    std::string source;
  };
  // Conflicts inside a block fold into the block's own top-level address.
  const Case cases[] = {
      {"x = 1", "x = 2", "x = 3", "x = 4", "::x"},
      {"a = { b = { k = 1 } }", "a = { b = { k = 2 } }", "a = { b = { k = 3 } }", "a = { b = { k = 4 } }", "::a"},
  };
  for (const Case& c : cases) {
    auto out = merge(c.base, {{"b", {}, c.b}, {"c", {}, c.c}, {"d", {"b", "c"}, c.d}});
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->unresolved.empty());
    EXPECT_EQ(one_line(out->statements), one_line(parse_statements(c.d)));
    EXPECT_EQ(decision_lines(*out),
              (std::vector<std::string>{std::string(kUnit) + " downstream_override " + c.source +
                                        " | upstream conflict between b, c resolved by a descendant direct delta"}));
    EXPECT_EQ(out->stats.handler_resolved, 1u);
  }
  // The same sibling conflict with and without d: the open merge counts one conflict and the
  // settled merge counts none, so an overridden conflict is taken out of the conflict statistic.
  auto open = merge("x = 1", {{"b", {}, "x = 2"}, {"c", {}, "x = 3"}});
  auto settled = merge("x = 1", {{"b", {}, "x = 2"}, {"c", {}, "x = 3"}, {"d", {"b", "c"}, "x = 4"}});
  ASSERT_TRUE(open && settled);
  EXPECT_EQ(settled->stats.conflicts + 1, open->stats.conflicts);
}

// Without a descendant both siblings are sinks, so the conflict on x stays unresolved, is counted
// as a conflict and leaves no decision record.
TEST(MergePatchDag, ConflictOpenAtTheRootIsNoOverride) {
  auto out = merge("x = 1", {{"b", {}, "x = 2"}, {"c", {}, "x = 3"}});
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->unresolved.size(), 1u);
  EXPECT_TRUE(out->decision_records.empty());
  EXPECT_EQ(out->stats.conflicts, 1u);
  EXPECT_EQ(out->stats.handler_resolved, 0u);
  EXPECT_EQ(dag_merge::open_conflicts(out->unresolved).front().key, "x");
}

TEST(MergePatchDag, WithoutContentHashesNoCacheIsRead) {
  // The counters are shared by the tests in this process, so they are cleared first; otherwise
  // reads from an earlier test would show up in the comparison.
  cache::reset_cache_counters();
  auto out = merge("x = 1", {{"a", {}, "x = 2"}, {"b", {"a"}, "x = 2 y = 1"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(cache::read_cache_counters(), cache::CacheCounters{});
}

TEST(MergePatchDag, ProvenanceListsSurvivingVersionsAndTraceEveryToucher) {
  // a's x is replaced by its dependant b; c adds z beside them; nobody touches w.
  auto out = merge("x = 1 w = 1", {{"a", {}, "x = 2 w = 1"},
                                   {"b", {"a"}, "x = 3 w = 1"},
                                   {"c", {}, "x = 1 w = 1 z = 1"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(one_line(out->statements), "x = 3 w = 1 z = 1");
  // Only b is listed for x, because its value replaced the one from a, and w is absent because no
  // mod changed it.
  EXPECT_EQ(out->definition_provenance,
            (dag_merge::ContributorsByKey{{"x", {"b"}}, {"z", {"c"}}}));
  ASSERT_TRUE(out->trace_contributors.contains("x"));
  std::vector<std::string> x_trace;
  for (const auto& record : out->trace_contributors.at("x")) x_trace.push_back(record.mod_id);
  EXPECT_EQ(x_trace, (std::vector<std::string>{"a", "b"}));
  // Index 1 is b, which sits one level below a in the graph.
  EXPECT_EQ(out->trace_contributors.at("x")[1].dag_level, 1u);
  EXPECT_FALSE(out->trace_contributors.contains("w"));
}

TEST(PatchTopLevelKeys, NameTheDefinitionAPatchReaches) {
  struct Case {
    patch::ClausewitzPatch patch;
    std::vector<std::string> keys;
  };
  // A non-empty path yields its first element, so {"a", "b"} with key k gives a. At the root the
  // patch's own key counts, a rename gives both names, and an item appended to the root block has
  // no key to give.
  const Case cases[] = {
      {patch::SetValue{{"a", "b"}, "k", parse_value("1"), parse_value("2")}, {"a"}},
      {patch::SetValue{{}, "k", parse_value("1"), parse_value("2")}, {"k"}},
      {patch::Rename{{}, "old", "new"}, {"old", "new"}},
      {patch::AppendBlockItem{{}, parse_value("x")}, {}},
      {patch::AppendBlockItem{{"blk"}, parse_value("x")}, {"blk"}},
      {patch::RemoveListItem{{}, "l", parse_value("x"), {}}, {"l"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dag_merge::patch_top_level_keys(c.patch), c.keys) << brief(c.patch);
}

// A walk holds the children of each node, the set of sinks, and the list changes made at each
// node. The changes themselves are made of list key, item, ordinal and a removal flag, and a
// removal blocks an append when the first three match.
TEST(ListChangeSurvives, NeedsOnePathToASinkWithoutTheOppositeChange) {
  const RootListChange append{"l", "x", 0, false};
  const RootListChange removal{"l", "x", 0, true};
  struct Case {
    const char* name;
    ListChangeWalk walk;
    bool survives;
  };
  // In the third case the way through n is blocked by its removal, but m to o to p reaches the
  // sink p, so the change survives. In the last case n is reachable but no node is a sink, so it
  // does not.
  const Case cases[] = {
      {"m is a sink", {{}, {"m"}, {{"m", {append}}}}, true},
      {"its only child removes the item", {{{"m", {"n"}}}, {"n"}, {{"m", {append}}, {"n", {removal}}}}, false},
      {"a second child leads to a sink",
       {{{"m", {"n", "o"}}, {"o", {"p"}}}, {"n", "p"}, {{"m", {append}}, {"n", {removal}}}},
       true},
      {"a child removes another ordinal",
       {{{"m", {"n"}}}, {"n"}, {{"m", {append}}, {"n", {RootListChange{"l", "x", 1, true}}}}},
       true},
      {"no way down to a sink", {{{"m", {"n"}}}, {}, {{"m", {append}}}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(dag_merge::list_change_survives(c.walk, "m", append), c.survives) << c.name;
}

}  // namespace
}  // namespace kelm::merge::address_patch::testing
