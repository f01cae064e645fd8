/*
 * Pairs the nodes of small hand-written trees and checks how those pairs join nodes of several
 * revisions into classes. Revision 0 is the base, and a class that holds a base node carries that
 * node's id. The expected ids rest on the trees numbering their nodes parent first, in text order.
 * The last test passes the same matchings to the delta step and to the mapping, since the
 * per-class summaries combine the two and need both to describe the same pairs.
 */
#include "kelm/merge/kernel/class_mapping/class_mapping.h"

#include <gtest/gtest.h>

#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::kernel::class_mapping {
namespace {

using matching::kCertain;
using matching::Matching;
using matching::MatchKind;
using testing::lower;

Matching pairs(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> list) {
  Matching m;
  for (auto [l, r] : list) EXPECT_TRUE(m.add_pair({l, r, kCertain, MatchKind::Assumed}));
  return m;
}

TEST(ClassMappingTest, BaseAndOneRevision) {
  const auto base = lower("a = 1");       // 3 nodes
  const auto rev = lower("a = 1 b = 2");  // 5 nodes
  const Matching m = pairs({{0, 0}, {1, 1}, {2, 2}});
  const auto mapping = build_class_mapping({{0, &base}, {1, &rev}}, {{0, 1, &m}});
  for (std::uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(mapping.class_of({1, n}), n);
    EXPECT_EQ(mapping.class_at(n).members, (ClassMembers{{0, n}, {1, n}}));
  }
  // Unmatched revision nodes stay alone, above every base id.
  EXPECT_EQ(mapping.class_of({1, 3}), 6u);
  // A node's starting id is the size of the trees before it plus its own number, here 3 + 4 = 7,
  // and an unmatched node keeps it.
  EXPECT_EQ(mapping.class_of({1, 4}), 7u);
  // Id 3 was the start of revision node 0, which joined class 0; its slot stays empty, so ids have
  // holes.
  EXPECT_FALSE(mapping.classes[3]);
  EXPECT_TRUE(mapping.rejected.empty());
  EXPECT_FALSE(mapping.find_class_of({2, 0}));
  EXPECT_EQ(mapping.class_at(0).get(1), 0u);
  EXPECT_FALSE(mapping.class_at(6).get(0));
}

TEST(ClassMappingTest, DisagreeingMatchingsAreRefusedOnce) {
  const auto t = lower("a = 1");  // 3 nodes each
  const Matching base_1 = pairs({{1, 1}});
  const Matching base_2 = pairs({{1, 1}});
  // Class 1 already holds node 1 of both revisions, so either pair would put two nodes of one
  // revision into one class.
  const Matching one_two = pairs({{1, 2}, {2, 1}});  // 1's node 1 against 2's node 2: a clash
  const Matching again = pairs({{1, 2}});
  const auto mapping =
      build_class_mapping({{0, &t}, {1, &t}, {2, &t}}, {{0, 1, &base_1}, {0, 2, &base_2}, {1, 2, &one_two}, {1, 2, &again}});
  using Pair = std::pair<RevisionNode, RevisionNode>;
  EXPECT_EQ(mapping.rejected, (std::vector<Pair>{{{1, 1}, {2, 2}}, {{1, 2}, {2, 1}}}));
  EXPECT_EQ(mapping.class_of({2, 1}), 1u);
  // A pair already in one class changes nothing.
  EXPECT_EQ(mapping.class_at(1).members, (ClassMembers{{0, 1}, {1, 1}, {2, 1}}));
}

TEST(ClassMappingTest, SummariesPerClass) {
  // base: 0 file, 1 a, 2 1, 3 b, 4 2; revision 1 changes a and moves nothing; revision 2 drops b.
  const auto base = lower("a = 1 b = 2");
  const auto r1 = lower("a = 5 b = 2");
  const auto r2 = lower("a = 1 c = 3");
  const Matching m1 = pairs({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  const Matching m2 = pairs({{0, 0}, {1, 1}, {2, 2}});
  const auto mapping = build_class_mapping({{0, &base}, {1, &r1}, {2, &r2}}, {{0, 1, &m1}, {0, 2, &m2}});
  std::map<RevisionId, delta::RevisionDelta> deltas;
  deltas.emplace(1, delta::compute_revision_delta(base, 1, r1, m1));
  deltas.emplace(2, delta::compute_revision_delta(base, 2, r2, m2));
  const auto summaries = summarize_class_changes(mapping, base, {{&r1, 1}, {&r2, 2}}, deltas);
  const ClassChangeSummary& root = summaries.at(0);
  // Both roots are matched, yet count as modified because content below them changed.
  EXPECT_EQ(root.modified, (RevisionNodeSet{{1, 0}, {2, 0}}));
  EXPECT_TRUE(root.deleted_by.empty());
  const ClassChangeSummary& b = summaries.at(3);
  EXPECT_EQ(b.deleted_by, std::vector<RevisionId>{2});
  EXPECT_EQ(b.present, (RevisionNodeSet{{1, 3}}));
  EXPECT_TRUE(b.modified.empty());
  EXPECT_EQ(b.base_node, 3u);
  // c exists only in revision 2: present and modified, never deleted.
  const ClassId c = mapping.class_of({2, 3});
  EXPECT_EQ(summaries.at(c).modified, (RevisionNodeSet{{2, 3}}));
  EXPECT_FALSE(summaries.at(c).base_node);
  // Revision 1's node 3 started as id 5 + 3 = 8 and now belongs to class 3.
  EXPECT_EQ(summaries.count(3 + base.size()), 0u);  // joined away
}

}  // namespace
}  // namespace kelm::merge::kernel::class_mapping
