/*
 * Exercises the padding of a revision that replaces a whole path: base definitions which another
 * revision has and the replacer lacks are appended to the replacer's copy, so that their absence
 * no longer counts as a deletion. The fixture runs two contributors through the protocol's
 * effective-node step and hands both states, with the base, to the padding. The outcome is an
 * error, no copies, or padded copies. The tests compare statements, lineage and recorded
 * observations before and after, with one partition per definition and with one for the whole
 * file.
 */
#include "kelm/merge/structured/tree_kernel/padded_revisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../planning/dag_fixture.h"
#include "lineage_fixture.h"
#include "kelm/merge/structured/definition_module/definition_module_join.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;
using planning::dag_pipeline::DagJoinInput;
using planning::dag_pipeline::EffectiveNodeInput;

// These objects sit at namespace scope because the fields built in PaddingJoin keep their
// addresses, so they have to outlive the fixtures that point to them.
const DefinitionModuleAdapter kPaddingDefinitions;
const definition_module::DefinitionModuleJoin kPaddingModuleJoin;
// Fills both roles for whole-file lineage, as partition adapter and as join protocol, where the
// per-definition setup needs two separate objects.
const TransformModuleAdapter kPaddingWholeModule(nullptr);

// A join of "keeper" (precedence 10) and "replacer" (20, replacing the path) over a base.
struct PaddingJoin {
  TreeDagProtocol::Fields fields;
  planning::dag::PathDag dag;
  SemanticMergeComputation base;
  std::vector<std::string> nodes{"keeper", "replacer"};
  std::vector<SemanticMergeComputation> states;
  planning::dag_join::SharedAncestry ancestry{{"keeper", "replacer"}, {}, false};

  PaddingJoin(bool per_definition, std::string_view base_text, std::string_view keeper, std::string_view replacer) {
    // The cast gives both arms of the conditional one type. The two adapter classes do not convert
    // to each other, so without it the expression would not compile.
    const TreePartitionAdapter& adapter =
        per_definition ? static_cast<const TreePartitionAdapter&>(kPaddingDefinitions) : kPaddingWholeModule;
    const TreeJoinProtocol& join =
        per_definition ? static_cast<const TreeJoinProtocol&>(kPaddingModuleJoin) : kPaddingWholeModule;
    fields = {&join, &plain_policy(), &adapter, {}, nullptr, true, 0};
    dag = planning::testing::make_path_dag({{"keeper", 10, {}}, {"replacer", 20, {}}}, {"replacer"});
    dag.path = std::string(kPlainPath);
    const FileStatements file = script(base_text);
    base.statements = file.statements;
    base.lineage = *vanilla_root_lineage(adapter, file, plain_policy());
    const TreeDagProtocol protocol(fields);
    for (const auto& [node, text, precedence, replaces] :
         {std::tuple{nodes[0], keeper, 10u, false}, std::tuple{nodes[1], replacer, 20u, true}}) {
      game::eu4::script::ParsedScriptFile contributor;
      contributor.ast = script(text);
      // Each state is computed against the base alone, so the replacer's state records a deletion
      // of foo when its text lacks foo. That record is what the padding has to trim.
      auto state = protocol.effective_node(
          EffectiveNodeInput<SemanticMergeComputation>{node, base, contributor, precedence, replaces});
      // A mod that adds a bare value to a module of definitions cannot be observed over its
      // per-definition lineage; its statements are all the padding reads of it.
      SemanticMergeComputation fallback;
      fallback.statements = contributor.ast.statements;
      states.push_back(state ? std::move(*state) : std::move(fallback));
    }
  }

  // The result has two layers: an error if the padding fails, then an empty optional if no copies
  // are made. Tests therefore check both before they use `**padded`, whose entries follow the
  // order keeper, replacer.
  auto pad() const {
    return pad_replace_path_revisions(
        DagJoinInput<SemanticMergeComputation>{
            {{nodes[0], states[0], 10}, {nodes[1], states[1], 20}}, ancestry, dag, base},
        fields);
  }
};

constexpr std::string_view kBase = "foo = { a = 1 }\nbar = { b = 1 }\nonly_base = { c = 1 }";

TEST(PaddedRevisions, ReplacerGetsTheBaseDefinitionsOthersHave) {
  const PaddingJoin j(true, kBase, "foo = { a = 2 }\nbar = { b = 1 }", "bar = { b = 3 }");
  const auto padded = j.pad();
  ASSERT_TRUE(padded) << padded.error();
  ASSERT_TRUE(*padded);
  const auto& copies = **padded;
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(keys_of(copies[0].statements), keys_of(j.states[0].statements)) << "the keeper is never padded";
  EXPECT_EQ(keys_of(copies[1].statements), (std::vector<std::string>{"bar", "foo"}))
      << "foo appended; only_base, which no revision has, is not";
  // The padded foo carries the base's tree, where a is 1, and not the keeper's, where a is 2.
  EXPECT_EQ(copies[1].lineage.at(PartitionKey::definition("foo")).tree,
            j.base.lineage.at(PartitionKey::definition("foo")).tree);

  // Lists the partitions named in a state's last contributor delta. Comparing the lists before and
  // after padding shows which observations were trimmed.
  const auto partitions_observed = [](const SemanticMergeComputation& s) {
    std::vector<PartitionKey> out;
    for (const PartitionObservation& o : s.contributor_deltas.back().observations) out.push_back(o.partition);
    return out;
  };
  const auto before = partitions_observed(j.states[1]);
  // Guards the check after the padding: if foo had not been observed here, its absence later would
  // prove nothing.
  EXPECT_NE(std::ranges::find(before, PartitionKey::definition("foo")), before.end());
  const auto after = partitions_observed(copies[1]);
  EXPECT_EQ(std::ranges::find(after, PartitionKey::definition("foo")), after.end())
      << "the replacer no longer deletes foo";
  // bar is the replacer's own change, b from 1 to 3, so its observation has to survive the trim.
  EXPECT_NE(std::ranges::find(after, PartitionKey::definition("bar")), after.end());
}

TEST(PaddedRevisions, NothingToPad) {
  struct Case {
    const char* name;
    const char* base;
    const char* keeper;
    const char* replacer;
    bool padded;  // copies returned, though unchanged
  };
  // In the first case the keeper has only foo and the replacer has it too, so copies come back
  // with nothing appended; bar and only_base do not count because the keeper lacks them. In the
  // last case the base holds just `other`, which neither revision has, so no copies are made at
  // all.
  const std::vector<Case> cases = {
      {"the replacer ships everything the others have", kBase.data(), "foo = { a = 2 }", "foo = { a = 3 }", true},
      {"a bare value at the top of the base", "foo = { a = 1 }\nloose", "foo = { a = 2 }", "bar = { b = 1 }", false},
      {"a bare value at the top of a revision", kBase.data(), "foo = { a = 2 }\nloose", "bar = { b = 1 }", false},
      {"no base definition that a revision has", "other = 1", "foo = { a = 2 }", "bar = { b = 1 }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaddingJoin j(true, c.base, c.keeper, c.replacer);
    const auto padded = j.pad();
    ASSERT_TRUE(padded) << padded.error();
    ASSERT_EQ(padded->has_value(), c.padded);
    if (!c.padded) continue;
    EXPECT_EQ(keys_of((**padded)[1].statements), keys_of(j.states[1].statements));
    // With no statement appended, no observation may be trimmed, so the recorded deltas must equal
    // the originals as well.
    EXPECT_EQ((**padded)[1].contributor_deltas, j.states[1].contributor_deltas);
  }
}

TEST(PaddedRevisions, WholeFileLineageIsRebuiltOverThePaddedFile) {
  const PaddingJoin j(false, kBase, "foo = { a = 2 }\nbar = { b = 1 }", "bar = { b = 3 }");
  const auto padded = j.pad();
  ASSERT_TRUE(padded) << padded.error();
  ASSERT_TRUE(*padded);
  const SemanticMergeComputation& replacer = (**padded)[1];
  EXPECT_EQ(keys_of(replacer.statements), (std::vector<std::string>{"bar", "foo"}));
  // The whole file is a single partition, so foo cannot arrive as a lineage entry of its own. The
  // one tree and its origins have to cover bar and foo together.
  ASSERT_EQ(replacer.lineage.size(), 1u);
  const PartitionLineage& file = replacer.lineage.at(PartitionKey::file());
  // The counts match only if nodes that show no origin, like those of foo, still have an entry.
  EXPECT_EQ(file.node_origins.size(), file.tree->size());
  EXPECT_EQ(origins_of(file, value_at(*file.tree, "foo/a")), "") << "foo's nodes come from the base";
  // The origin reads as the node's name and its precedence from the fixture, replacer and 20.
  EXPECT_EQ(origins_of(file, value_at(*file.tree, "bar/b")), "replacer@20");
  // Other edits may remain in the file's one partition, so the deletions are checked one by one. A
  // deleted node's id is looked up in the observation's base tree and its key path joined with
  // slashes, so a deletion at foo/a would be caught by its first three characters.
  for (const PartitionObservation& o : replacer.contributor_deltas.back().observations)
    for (const auto& edit : o.delta.edits)
      if (const auto* d = std::get_if<kernel::delta::Delete>(&edit))
        EXPECT_NE(fmt::format("{}", fmt::join(o.base_tree->key_path(d->node.node), "/")).substr(0, 3), "foo")
            << "deletions of padded definitions are trimmed";
}

TEST(PaddedRevisions, PerDefinitionLineageMissingForAPaddedDefinition) {
  PaddingJoin j(true, kBase, "foo = { a = 2 }\nbar = { b = 1 }", "bar = { b = 3 }");
  // Both states were computed in the constructor, before this erase, so they are intact and it is
  // the padding that meets the gap when it needs the base's lineage for foo.
  j.base.lineage.erase(PartitionKey::definition("foo"));
  const auto padded = j.pad();
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error(), "non-empty reset merge ancestor is missing lineage for partition Definition(\"foo\")");
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
