// Many mods over one definition module, each changing a definition of its own, joined at the end
// of the DAG pipeline. The final join takes the terminal states' statements instead of copying
// them, files every definition a revision left alone under the base's copy, shares one lowered
// tree among the revisions that read like the base, and records each definition's lineage as
// soon as the definition is merged: the result must be the one a join gets that copies, keeps
// and records everything after the whole merge.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../planning/dag_fixture.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/definition_module/definition_module_join.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/tree_kernel/merge_lineage.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"
#include "lineage_fixture.h"
#include "scripted_handler.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;
using game::eu4::script::emit::emit_statements;
using planning::dag_pipeline::EffectiveNodeInput;

// There are as many definitions as mods, so each mod has exactly one definition to change.
constexpr std::size_t kMods = 12;
const definition_module::DefinitionModuleJoin kModuleJoin;
const DefinitionModuleAdapter kModuleAdapter;

// Mod m (1-based) changes definition d<m>'s value; mod 0 is the base. Odd mods lay the module out
// otherwise and comment inside definitions they leave alone, which changes nothing they mean.
std::string module_text(std::size_t mod) {
  std::string text = "# the module\n";
  for (std::size_t d = 1; d <= kMods; ++d) {
    // Mod 3 writes 103 into d3 and leaves 4 in d4. Mod 0 matches no definition, so the base holds
    // value = d throughout.
    const std::size_t value = d == mod ? 100 + d : d;
    // An odd mod's own definition stays on one line without a comment: mod 3 writes d3 like the
    // base does, apart from the value, and spreads the other eleven over several lines.
    if (mod % 2 == 1 && d != mod)
      text += fmt::format("d{} = {{\n  # left alone\n  value = {}\n  other = {{ x = 1 }}\n}}\n", d, value);
    else
      text += fmt::format("d{} = {{ value = {} other = {{ x = 1 }} }}\n", d, value);
  }
  return text;
}

// The inputs of one pipeline run, with the parsed files kept for a second merge by hand. `fields`
// points at this object's own `handler`, so a copy of the object would still use the first one's
// handler.
struct ModuleMerge {
  FileStatements base = script(module_text(0));
  std::vector<game::eu4::script::ParsedScriptFile> files;
  planning::dag_pipeline::ContributorInputs inputs;
  planning::dag::PathDag dag;
  SemanticMergeComputation root;
  ScriptedHandler handler{2};
  TreeDagProtocol::Fields fields{&kModuleJoin, &plain_policy(), &kModuleAdapter, {}, &handler, true, 0};

  ModuleMerge() {
    std::vector<planning::testing::NodeSpec> nodes;
    for (std::size_t m = 1; m <= kMods; ++m) {
      game::eu4::script::ParsedScriptFile file;
      // Two digits keep the order of the ids as text equal to the order of precedence: "mod02"
      // sorts before "mod10", while "mod2" would sort after it.
      file.mod_id = fmt::format("mod{:02}", m);
      file.ast = script(module_text(m));
      nodes.push_back({file.mod_id, 10 * m, {}});
      // The file is handed over here before it is moved from below; the other order would pass on
      // an emptied file.
      inputs.emplace(file.mod_id, file);
      files.push_back(std::move(file));
    }
    dag = planning::testing::make_path_dag(nodes);
    dag.path = std::string(kPlainPath);
    root.statements = base.statements;
    auto lineage = vanilla_root_lineage(kModuleAdapter, base, plain_policy());
    // gtest's fatal assertions cannot be used in a constructor, so a failure is only recorded here
    // and the root's lineage stays empty.
    EXPECT_TRUE(lineage) << lineage.error();
    if (lineage) root.lineage = std::move(*lineage);
  }
};

// Maps each top-level assignment to the scalar of its `value` item. Comments and other items are
// passed over, so a difference in layout does not show. A later entry of the same name replaces an
// earlier one.
std::map<std::string, std::string> values(const std::vector<game::eu4::script::parser::AstStatement>& statements) {
  std::map<std::string, std::string> out;
  for (const auto& s : statements)
    if (s.is_assignment())
      for (const auto& item : s.value().items())
        if (item.is_assignment() && item.key() == "value")
          out[std::string(s.key())] = std::string(item.value().scalar().text());
  return out;
}

// One text for the whole record, so that two records compare as strings and a mismatch prints
// readably.
std::string evidence_text(const FactEvidence& evidence) {
  std::string out;
  for (const auto& [key, e] : evidence)
    out += fmt::format("{}: {} entries from {}{}; ", key, e.entries, fmt::join(e.revisions, ","),
                       e.combined ? ", combined" : "");
  return out;
}

// Runs the pipeline, then repeats the join by hand from the same files and compares statements,
// lineages and evidence. The evidence is compared by position, so both ways must take the
// definitions in the same order.
TEST(ManyRevisionsJoin, MergesAsIfEveryRevisionWereCopiedAndRecordedAfterTheMerge) {
  ModuleMerge m;
  const TreeDagProtocol protocol(m.fields);
  auto run = planning::dag_pipeline::run_dag_pipeline(m.dag, m.inputs, m.root, protocol,
                                                      planning::dag_pipeline::KeepBaselines::No);
  ASSERT_TRUE(run) << run.error();
  const SemanticMergeComputation& joined = run->final_state;

  std::map<std::string, std::string> expected;
  // Every definition ends at its own mod's value, from d1 = 101 to d12 = 112.
  for (std::size_t d = 1; d <= kMods; ++d) expected[fmt::format("d{}", d)] = std::to_string(100 + d);
  EXPECT_EQ(values(joined.statements), expected) << "every mod's change is kept";
  EXPECT_TRUE(joined.conflicts.empty());
  // Only odd mods write this comment, and only inside definitions they leave alone, so finding it
  // shows that text came through from a definition its mod had not changed.
  EXPECT_NE(emit_statements(joined.statements).find("# left alone"), std::string::npos)
      << "comments of definitions filed under the base's copies still travel";

  // The same revisions copied into a request, merged with their facts listed, and each fact's
  // lineage recorded after the whole merge.
  std::vector<SemanticMergeComputation> states;
  // Derives each mod's state over the root again, through the same protocol the pipeline used,
  // from the files the fixture kept.
  for (const auto& file : m.files) {
    auto state = protocol.effective_node(
        EffectiveNodeInput<SemanticMergeComputation>{file.mod_id, m.root, file, m.dag.precedence_of(file.mod_id), false});
    ASSERT_TRUE(state) << state.error();
    states.push_back(std::move(*state));
  }
  TreeMergeRequest request{*model::game_path::GamePathBuf::parse(kPlainPath), m.root.statements, {}};
  std::vector<JoinRevision> revisions;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const std::string& node = m.files[i].mod_id;
    // Id and precedence must be the same here, in the JoinRevision below and in the DAG node,
    // since a fact's revisions are looked up by both. For i = 4 that is "mod05" at 50.
    request.revisions.push_back({node, FileStatements{std::string(kPlainPath), states[i].statements}, 10 * (i + 1)});
    revisions.push_back(JoinRevision{node, states[i], 10 * (i + 1)});
  }
  auto listed = merge_partition(kModuleJoin, plain_policy(), request, {});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(emit_statements(joined.statements), emit_statements(listed->statements));
  ASSERT_EQ(listed->facts.size(), kMods) << "one fact per changed definition";
  ASSERT_EQ(joined.merge_evidence.size(), kMods);

  // Starts from the root like the pipeline's join does. Each call below records one definition's
  // lineage and adds one evidence record, so after the loop `recorded` can be held against
  // `joined`.
  SemanticMergeComputation recorded = m.root;
  for (MergeFact& fact : listed->facts) {
    // Copied out first, because the fact is moved into the call below.
    const PartitionKey key = fact.fact.partition;
    ASSERT_TRUE(record_fact_lineage(std::move(fact), revisions, m.root, recorded, m.fields.match_options));
    const PartitionLineage& want = recorded.lineage.at(key);
    const PartitionLineage& got = joined.lineage.at(key);
    // The node ids in the two lineages are comparable only if the trees are the same, so this
    // comes before the comparison of the sets.
    EXPECT_TRUE(same_tree(want.tree, got.tree)) << display(key);
    EXPECT_EQ(want.node_contributors, got.node_contributors) << display(key);
    EXPECT_EQ(want.node_origins, got.node_origins) << display(key);
    // For key "d5" this is the value node at "d5/value"; the digits after the "d" give mod 5, so
    // the expected origin is "mod05@50".
    const NodeId changed = value_at(*got.tree, key.name + "/value");
    const std::size_t mod = std::stoul(key.name.substr(1));
    EXPECT_EQ(origins_of(got, changed), fmt::format("mod{:02}@{}", mod, 10 * mod)) << display(key);
  }
  for (std::size_t i = 0; i < kMods; ++i)
    EXPECT_EQ(evidence_text(*joined.merge_evidence[i]), evidence_text(*recorded.merge_evidence[i])) << "fact " << i;
}

// Revisions 1 and 3 are one file that differs from the base only in layout and a comment; revision
// 2 changes the value. Sharing must not change what a tree contains, so the shared tree is also
// compared with one lowered from the file alone.
TEST(ManyRevisionsJoin, RevisionsReadingLikeTheBaseShareOneTreeEqualToTheirOwn) {
  const FileStatements base = script("d = { value = 1 other = { x = 1 } }");
  const FileStatements like = script("# a comment\nd = {\n  value = 1\n  other = { x = 1 }\n}");
  const FileStatements changed = script("d = { value = 2 other = { x = 1 } }");
  const std::vector<const FileStatements*> revisions = {&like, &changed, &like};
  auto merged = merge::merge_file_partition(base, revisions, plain_policy().policies(), false, {});
  ASSERT_TRUE(merged) << merged.error().display();
  const auto& trees = merged->revision_trees;
  // The map holds pointers, so this compares identity and not content. Revision ids start at 1,
  // which makes the third input number 3.
  EXPECT_EQ(trees.at(1), trees.at(3)) << "one tree for both";
  EXPECT_NE(trees.at(1), trees.at(2));
  for (const auto& [revision, file] : {std::pair{1, &like}, std::pair{2, &changed}}) {
    numeric::FractionDigitTable digits;
    // A digit table of its own for each file keeps the separately lowered tree independent of the
    // other revisions.
    auto own = merge::normalize_file_input(*file, plain_policy().policies(), nullptr, digits);
    ASSERT_TRUE(own) << own.error().display();
    EXPECT_TRUE(same_tree(*trees.at(static_cast<kernel::RevisionId>(revision)), *own)) << "revision " << revision;
  }
  // The single real change prevails over two revisions that agree with the base.
  EXPECT_EQ(values(merged->merged.statements), (std::map<std::string, std::string>{{"d", "2"}}));
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
