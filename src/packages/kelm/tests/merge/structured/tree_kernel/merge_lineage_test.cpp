/*
 * Records where each node of a merged tree came from and checks the mods it is credited to. The
 * tests put together two halves of one join: the root and the mods' states with their lineages,
 * and the fact produced by merging the same texts. `record_fact_lineage` combines them into a copy
 * of the root, carrying origins from input nodes to merged nodes. Later tests make the halves
 * disagree, and the expected error texts show which mismatch is refused.
 */
#include "kelm/merge/structured/tree_kernel/merge_lineage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lineage_fixture.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;
using planning::dag_pipeline::EffectiveNodeInput;

// The adapter and the join both treat a file as a whole, so lineages and facts meet under the one
// File partition.
const WholeFileAdapter kMergedFileAdapter;
const ClausewitzFileJoin kMergedFileJoin;

// Used only to observe single nodes, never to run a join, so it is given no handler.
const TreeDagProtocol& tree_protocol() {
  static const TreeDagProtocol p({&kMergedFileJoin, &plain_policy(), &kMergedFileAdapter, {}, nullptr, true, 0});
  return p;
}

// The statements and the lineage come from the same parsed file, so the root's tree describes
// exactly the statements it holds.
SemanticMergeComputation root_of(std::string_view text) {
  SemanticMergeComputation root;
  const FileStatements file = script(text);
  root.statements = file.statements;
  root.lineage = *vanilla_root_lineage(kMergedFileAdapter, file, plain_policy());
  return root;
}

// A mod's state over the root, as its DAG node would observe it.
SemanticMergeComputation observed(const SemanticMergeComputation& root, const std::string& node,
                                  std::uint64_t precedence, std::string_view text) {
  game::eu4::script::ParsedScriptFile file;
  file.ast = script(text);
  auto out = tree_protocol().effective_node(EffectiveNodeInput<SemanticMergeComputation>{node, root, file, precedence});
  EXPECT_TRUE(out) << out.error();
  return *out;
}

// The join's one fact of the base and the two mods' texts.
MergeFact fact_of(std::string_view base, std::string_view mod1, std::string_view mod2) {
  const TreeMergeRequest r = request(base, {mod1, mod2});
  auto out = merge_partition(kMergedFileJoin, plain_policy(), r, {});
  EXPECT_TRUE(out) << out.error();
  // A whole file is one partition, so one fact is expected and it can be taken out by position.
  EXPECT_EQ(out->facts.size(), 1u);
  return std::move(out->facts.at(0));
}

struct Join {
  SemanticMergeComputation root;
  std::vector<std::string> nodes{"mod1", "mod2"};
  std::vector<SemanticMergeComputation> states;
  // Names and precedences must repeat those that `request` gives its revisions, mod1 at 10 and
  // mod2 at 20, because a fact finds its revisions in the join by both.
  std::vector<JoinRevision> revisions() const {
    return {{nodes[0], states[0], 10}, {nodes[1], states[1], 20}};
  }
};

Join join_of(std::string_view base, std::string_view mod1, std::string_view mod2) {
  Join j{root_of(base)};
  j.states = {observed(j.root, "mod1", 10, mod1), observed(j.root, "mod2", 20, mod2)};
  return j;
}

// mod1 changes `b`, mod2 adds `c`, and nobody touches `d`, so one merge shows a changed, an added
// and an untouched node. `d` keeps an empty origin set and gains no contributor.
TEST(MergeLineage, IdenticalInputsCarryTheirLineageOntoMergedNodes) {
  const Join j = join_of("a = { b = 1 d = 4 }", "a = { b = 2 d = 4 }", "a = { b = 1 d = 4 c = 3 }");
  MergeFact fact = fact_of("a = { b = 1 d = 4 }", "a = { b = 2 d = 4 }", "a = { b = 1 d = 4 c = 3 }");
  SemanticMergeComputation joined = j.root;
  ASSERT_TRUE(record_fact_lineage(std::move(fact), j.revisions(), j.root, joined, kernel::matching::kDefaultMatchOptions));
  const PartitionLineage& file = joined.lineage.at(PartitionKey::file());
  const auto& merged = *file.tree;
  EXPECT_EQ(contributors_of(file, value_at(merged, "a/b")), "mod1@10");
  EXPECT_EQ(origins_of(file, value_at(merged, "a/b")), "mod1@10");
  EXPECT_EQ(contributors_of(file, value_at(merged, "a/c")), "mod2@20");
  EXPECT_EQ(contributors_of(file, value_at(merged, "a/d")), "");
  EXPECT_EQ(origins_of(file, value_at(merged, "a/d")), "") << "an unchanged node keeps its (empty) origins";
  // Each merged node has an origins entry, even if empty, because this lineage may be the input of
  // a further join and a node without one is refused there.
  EXPECT_EQ(file.node_origins.size(), merged.size());
  ASSERT_EQ(joined.merge_evidence.size(), 1u);
  // Revision 0 is the base, which is credited along with both mods.
  EXPECT_EQ(joined.merge_evidence[0]->at("a").revisions, (std::set<RevisionId>{0, 1, 2}))
      << "the fact's evidence is kept, credited to its definition";
}

// An input's lineage tree need not be identical to the tree that was merged, but its nodes must
// map onto it. 1.0 maps onto 1, while the word x does not map onto y, and a tree with an extra `c`
// does not fit either. A missing lineage is accepted only for an empty input.
TEST(MergeLineage, AlignmentOfEachInput) {
  struct Case {
    const char* name;
    // Changes the second revision's state before the lineage step.
    std::function<void(SemanticMergeComputation&)> edit;
    const char* mod2;  // the second mod's text in the merge
    const char* error;  // empty: succeeds
  };
  // Makes an edit that replaces the state's lineage with one for `text`, crediting the value of
  // a/b to mod2; `text` must therefore contain a/b. The closure keeps its own copy of the text
  // because it runs after this call has returned.
  const auto lineage_from = [](std::string_view text) {
    return [text = std::string(text)](SemanticMergeComputation& s) {
      PartitionLineage l = root_lineage(file_tree(text));
      l.node_origins.assign(value_at(*l.tree, "a/b"), {{"mod2", 20}});
      s.lineage[PartitionKey::file()] = l;
    };
  };
  const std::vector<Case> cases = {
      {"identical trees", [](SemanticMergeComputation&) {}, "a = { b = 1 }", ""},
      {"remapped: 1.0 reads as 1", lineage_from("a = { b = 1.0 }"), "a = { b = 1 }", ""},
      {"two different words", lineage_from("a = { b = x }"), "a = { b = y }",
       "lineage tree does not match merge input for partition File"},
      {"different node counts", lineage_from("a = { b = 1 c = 2 }"), "a = { b = 1 }",
       "lineage tree does not match merge input for partition File"},
      {"no lineage for an empty input", [](SemanticMergeComputation& s) { s.lineage.clear(); }, "", ""},
      {"no lineage for an input with content", [](SemanticMergeComputation& s) { s.lineage.clear(); },
       "a = { b = 1 }", "non-empty merge input is missing lineage for partition File"},
      {"lineage without origins for a node",
       [](SemanticMergeComputation& s) { s.lineage.at(PartitionKey::file()).node_origins.erase(0); }, "a = { b = 1 }",
       "lineage is missing origins for input node 0 in partition File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All states start from the same text. The edit changes the second state's lineage and
    // `c.mod2` the text merged into the fact, so each case controls both sides of the comparison.
    Join j = join_of("a = { b = 1 }", "a = { b = 1 }", "a = { b = 1 }");
    c.edit(j.states[1]);
    SemanticMergeComputation joined = j.root;
    const auto out = record_fact_lineage(fact_of("a = { b = 1 }", "a = { b = 1 }", c.mod2), j.revisions(), j.root, joined,
                                         kernel::matching::kDefaultMatchOptions);
    if (*c.error != '\0') {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), c.error);
      // A refused fact must leave `joined` as it was: no evidence is added and the File lineage
      // still holds the root's tree.
      EXPECT_TRUE(joined.merge_evidence.empty());
      EXPECT_EQ(joined.lineage.at(PartitionKey::file()).tree, j.root.lineage.at(PartitionKey::file()).tree);
      continue;
    }
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(joined.merge_evidence.size(), 1u);
  }
}

// The table above shows only that such a lineage is accepted; this follows one origin through the
// matching, from the value 1.0 in the lineage tree to the value 1 in the merged tree.
TEST(MergeLineage, RemappedLineageReachesTheMergedNode) {
  Join j = join_of("a = { b = 1 }", "a = { b = 1 }", "a = { b = 1 }");
  PartitionLineage l = root_lineage(file_tree("a = { b = 1.0 }"));
  // With identical trees the lineage would carry over node by node and the matching would go
  // untested.
  ASSERT_FALSE(same_tree(l.tree, file_tree("a = { b = 1 }"))) << "the trees must differ to need a matching";
  l.node_origins.assign(value_at(*l.tree, "a/b"), {{"mod2", 20}});
  j.states[1].lineage[PartitionKey::file()] = l;
  SemanticMergeComputation joined = j.root;
  ASSERT_TRUE(record_fact_lineage(fact_of("a = { b = 1 }", "a = { b = 1 }", "a = { b = 1 }"), j.revisions(), j.root,
                                  joined, kernel::matching::kDefaultMatchOptions));
  const PartitionLineage& file = joined.lineage.at(PartitionKey::file());
  // mod2's text equals the base, so this origin can only come from the lineage planted above.
  EXPECT_EQ(origins_of(file, value_at(*file.tree, "a/b")), "mod2@20");
}

// Each case damages one part of an otherwise good fact: the revision table, the input trees, the
// provenance or the trace of a rewritten input. The exact error text shows that the intended check
// refused it.
TEST(MergeLineage, FactsThatDoNotFitTheJoin) {
  const Join j = join_of("a = { b = 1 }", "a = { b = 2 }", "a = { b = 1 }");
  const MergeFact fact = fact_of("a = { b = 1 }", "a = { b = 2 }", "a = { b = 1 }");
  // Edits a copy, so the cases do not affect each other and `fact` stays intact for the comparison
  // at the end.
  const auto changed = [&](const std::function<void(MergeFact&)>& edit) {
    MergeFact copy = fact;
    edit(copy);
    return copy;
  };
  struct Case {
    const char* name;
    MergeFact fact;
    const char* error;
  };
  // In the third case the source {0, 999} names a node of the base, revision 0. In the fourth,
  // revision 1 is marked as rewritten but its trace is empty, so the first node looked up, node 0,
  // already fails.
  const std::vector<Case> cases = {
      {"a revision the join does not have", changed([](MergeFact& f) { f.revision_table[2] = {"mod3", 30}; }),
       "merge facts reference missing DAG revision mod3 at precedence 30"},
      {"a revision without input tree", changed([](MergeFact& f) { f.fact.revision_trees.erase(1); }),
       "merge provenance references unknown revision 1"},
      {"an input node outside its tree",
       changed([](MergeFact& f) { f.fact.driver.provenance.at(0).second.insert({0, 999}); }),
       "merge provenance references an invalid input node 999: node NodeId(999) is outside the normalized tree"},
      {"a rewritten input without trace for the node",
       changed([](MergeFact& f) { f.fact.rewrite_provenance[1] = {*f.fact.revision_trees.at(1), {}}; }),
       "rewritten merge input has no trace for node 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SemanticMergeComputation joined = j.root;
    const auto out = record_fact_lineage(c.fact, j.revisions(), j.root, joined, kernel::matching::kDefaultMatchOptions);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }

  // A merged node made from nothing gets an empty origin set and no contributors.
  const auto sourceless = changed([](MergeFact& f) { f.fact.driver.provenance.at(0).second.clear(); });
  SemanticMergeComputation joined = j.root;
  ASSERT_TRUE(record_fact_lineage(sourceless, j.revisions(), j.root, joined, kernel::matching::kDefaultMatchOptions));
  const PartitionLineage& file = joined.lineage.at(PartitionKey::file());
  // The node id is read from the unedited fact; it is the same node whose sources were cleared in
  // the copy.
  const NodeId first = fact.fact.driver.provenance.at(0).first;
  EXPECT_EQ(origins_of(file, first), "");
  EXPECT_EQ(contributors_of(file, first), "");
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
