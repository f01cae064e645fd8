/*
 * Checks how the contributors of each key become a merge policy, a decision and an ordered
 * contributor list. `project_merge_evidence` takes the contributing mods, the trace records, a
 * content family and, optionally, the records of the join's facts. Those records come from
 * `attribute_fact_evidence`, which credits evidence on tree nodes to the definitions that hold
 * them. The tests first project without facts, then with them, and finally give the attribution
 * revisions and nodes it cannot resolve.
 */
#include "kelm/merge/structured/tree_kernel/merge_evidence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lineage_fixture.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;
using game::eu4::content::DivergentBlockPolicy;
using game::eu4::content::NamedContainerPolicy;
using kernel::nway_policy::MergeEvidence;
using model::merge::MergeTraceContributor;
using model::merge::MergeTraceDecision;
using model::merge::MergeTracePolicy;

// Three keys have a rule of their own: `u` is a union, `o` takes the last writer and `b` is a
// boolean or. A key without a rule, such as `x`, is reported according to the `named` argument.
game::eu4::content::ContentFamilyDescriptor trace_family(NamedContainerPolicy named = NamedContainerPolicy::Conflict) {
  auto d = game::eu4::content::ContentFamilyDescriptor::prefix("kelm/test", "common/kelm_test");
  d.merge_policies.divergent_block = DivergentBlockPolicy::Recurse;
  d.merge_policies.named_container = named;
  d.merge_policies.divergent_block_rules = {
      {"u", DivergentBlockPolicy::Union}, {"o", DivergentBlockPolicy::LastWriter}, {"b", DivergentBlockPolicy::BooleanOr}};
  return d;
}

// Without facts the decision rests on the policy and on how many mods contributed against how many
// the trace knows. For `o`, one contributor of two known mods is Overridden, while one contributor
// of one known mod is Adopted.
TEST(MergeEvidence, DecisionsWithoutFacts) {
  struct Case {
    const char* key;
    std::vector<std::string> mods;
    std::size_t known;  // trace records of the key
    NamedContainerPolicy named;
    MergeTracePolicy policy;
    MergeTraceDecision decision;
  };
  const std::vector<Case> cases = {
      {"u", {"m1", "m2"}, 2, NamedContainerPolicy::Conflict, MergeTracePolicy::Union, MergeTraceDecision::Unioned},
      {"b", {"m1", "m2"}, 0, NamedContainerPolicy::Conflict, MergeTracePolicy::BooleanOr, MergeTraceDecision::Unioned},
      {"u", {"m1"}, 2, NamedContainerPolicy::Conflict, MergeTracePolicy::Union, MergeTraceDecision::Overridden},
      {"o", {"m1", "m2"}, 2, NamedContainerPolicy::Conflict, MergeTracePolicy::Overlay, MergeTraceDecision::Adopted},
      {"o", {"m1"}, 2, NamedContainerPolicy::Conflict, MergeTracePolicy::Overlay, MergeTraceDecision::Overridden},
      {"o", {"m1"}, 1, NamedContainerPolicy::Conflict, MergeTracePolicy::Overlay, MergeTraceDecision::Adopted},
      {"x", {"m1", "m2"}, 2, NamedContainerPolicy::Conflict, MergeTracePolicy::Conflict, MergeTraceDecision::Adopted},
      {"x", {"m1", "m2"}, 2, NamedContainerPolicy::SuffixRename, MergeTracePolicy::NamedContainer,
       MergeTraceDecision::Unioned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.mods.size()) + "/" + std::to_string(c.known));
    TraceContributorsByKey trace;
    // The records name m1, m2 and so on, so {m1} with two known records leaves m2 as a mod that is
    // in the trace but did not contribute.
    for (std::size_t i = 0; i < c.known; ++i) trace[c.key].push_back({"m" + std::to_string(i + 1), i, 0});
    const auto out = project_merge_evidence({{c.key, c.mods}}, trace, trace_family(c.named), nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.at(c.key).policy, c.policy);
    EXPECT_EQ(out.at(c.key).decision, c.decision);
  }
}

// The two numbers of a trace record are its precedence and its level. m1 at level 0 comes first
// despite its precedence of 9, then m4 (3) and m2 (5) at level 1, and m3 last because it has no
// record. Of m1's two records the one at level 0 is listed, not the one at level 7.
TEST(MergeEvidence, ContributorsByLevelThenPrecedenceThenIdMissingLast) {
  const TraceContributorsByKey trace = {{"k", {{"m1", 9, 0}, {"m2", 5, 1}, {"m4", 3, 1}, {"m1", 1, 7}}}};
  const auto out =
      project_merge_evidence({{"k", {"m3", "m2", "m4", "m1"}}, {"none", {"zeta", "alpha"}}}, trace, trace_family(), nullptr);
  EXPECT_EQ(out.at("k").contributors,
            (std::vector<MergeTraceContributor>{{"m1", 9, 0}, {"m4", 3, 1}, {"m2", 5, 1}, {"m3", kMissingTraceNumber, kMissingTraceNumber}}));
  // Both numbers are missing for both mods, so the id alone decides and "alpha" comes before
  // "zeta".
  EXPECT_EQ(out.at("none").contributors,
            (std::vector<MergeTraceContributor>{{"alpha", kMissingTraceNumber, kMissingTraceNumber}, {"zeta", kMissingTraceNumber, kMissingTraceNumber}}));
}

// Facts of a partition over "u = { x = 1 } foo" with its revision 1 equal to the base, and
// evidence entries naming nodes of revision 1.
struct FactCase {
  SharedTree tree = file_tree("u = { x = 1 }\nfoo");

  // An entry that selects one node and has that node as its only candidate. Tests add to the
  // candidates or replace the payload to get the other kinds.
  MergeEvidence selected(NodeId n, RevisionId revision = 1) const {
    return MergeEvidence{kernel::nway_policy::SelectedEvidence{{revision, n}}, {{revision, n}}, 0, 0, 0};
  }
  // Only revision 1 gets a tree, so an entry that names another revision cannot be looked up in
  // this fact.
  TreeJoinFact fact(PartitionKey partition, std::vector<MergeEvidence> evidence) const {
    TreeJoinFact out;
    out.partition = std::move(partition);
    out.base_tree = *tree;
    out.revision_trees.emplace(1, std::make_shared<const kernel::tree::NormalizedTree>(*tree));
    out.revisions = {1};
    out.driver.evidence = std::move(evidence);
    return out;
  }
  std::vector<SharedFactEvidence> records(PartitionKey partition, std::vector<MergeEvidence> evidence) const {
    auto attributed = attribute_fact_evidence(fact(std::move(partition), std::move(evidence)));
    EXPECT_TRUE(attributed) << attributed.error();
    return {std::make_shared<const FactEvidence>(std::move(*attributed))};
  }
};

// Two mods contributed to the union key `u`, which reads as Unioned unless the facts show
// otherwise. In these cases that takes exactly one entry for `u`, not combined and with candidates
// from a single revision; the decision is then Adopted.
TEST(MergeEvidence, FactsTellASingleRevisionUnionApart) {
  const FactCase f;
  const NodeId x = node_at(*f.tree, "u/x");
  // The root's last child is the bare `foo`, an item that belongs to no definition.
  const NodeId item = f.tree->children(f.tree->root()).back();
  const ContributorsByKey contributors = {{"u", {"m1", "m2"}}};
  struct Case {
    const char* name;
    std::vector<SharedFactEvidence> facts;
    MergeTraceDecision decision;
  };
  MergeEvidence merged = f.selected(x);
  // Replacing the payload is enough to make the entry a combined one; its candidate stays the
  // single node of revision 1.
  merged.payload = kernel::nway_policy::MergedEvidence{"2"};
  MergeEvidence two_revisions = f.selected(x);
  // Revision 2 has no tree in the fact. That is accepted because the partition is a definition,
  // whose evidence is not looked up in a tree.
  two_revisions.candidates.insert({2, x});
  const auto u = [&](std::vector<MergeEvidence> evidence) { return f.records(PartitionKey::definition("u"), evidence); };
  // Entries are counted across facts: one in each of two facts makes two, which is Unioned
  // although each fact alone would read as Adopted.
  std::vector<SharedFactEvidence> two_facts = u({f.selected(x)});
  two_facts.push_back(u({f.selected(x)}).front());
  // In a file partition the entry on `u/x` climbs to `u` while the one on `foo` is not credited to
  // it, so the fourth case counts one entry and the fifth none. With none, the facts say nothing
  // about `u` and the union stands.
  const std::vector<Case> cases = {
      {"two entries of one revision", u({f.selected(x), f.selected(x)}), MergeTraceDecision::Unioned},
      {"one entry", u({f.selected(x)}), MergeTraceDecision::Adopted},
      {"one entry in each of two facts", two_facts, MergeTraceDecision::Unioned},
      {"one entry climbed from a nested node", f.records(PartitionKey::file(), {f.selected(x), f.selected(item)}),
       MergeTraceDecision::Adopted},
      {"only a top-level item", f.records(PartitionKey::file(), {f.selected(item)}), MergeTraceDecision::Unioned},
      {"a combined entry", u({merged}), MergeTraceDecision::Unioned},
      {"two revisions", u({two_revisions}), MergeTraceDecision::Unioned},
      {"another definition", f.records(PartitionKey::definition("v"), {f.selected(x)}), MergeTraceDecision::Unioned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = project_merge_evidence(contributors, {}, trace_family(), &c.facts);
    // Facts do not add keys to the result: the records for `v` leave `u` as the only one.
    ASSERT_EQ(out.size(), 1u) << "only keys with contributors";
    EXPECT_EQ(out.at("u").decision, c.decision);
  }
}

TEST(MergeEvidence, EvidenceOutsideTheFactsTreesFails) {
  const FactCase f;
  // Node 1 exists in the tree, so the revision number alone causes the failure.
  const auto unknown_revision = attribute_fact_evidence(f.fact(PartitionKey::file(), {f.selected(1, 7)}));
  ASSERT_FALSE(unknown_revision);
  EXPECT_EQ(unknown_revision.error(), "merge evidence references unknown revision 7 in partition File");

  // Revision 1 has a tree, so the lookup gets as far as the node id and fails there.
  const auto outside = attribute_fact_evidence(f.fact(PartitionKey::file(), {f.selected(999)}));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "failed to project merge evidence to a definition: node NodeId(999) is outside the normalized tree");

  // Both the revision and the node are unknown, yet this succeeds: the partition key already names
  // the definition to credit.
  EXPECT_TRUE(attribute_fact_evidence(f.fact(PartitionKey::definition("u"), {f.selected(999, 7)})))
      << "a definition needs no projection";
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
