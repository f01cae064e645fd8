// The merge of a partition through a tree join, the partitions of a source, and the file joins.

#include "kelm/merge/structured/tree_kernel/merge_partition.h"

#include <gtest/gtest.h>

#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "merge/structured/tree_kernel/join_fixture.h"
#include "refusing_transform.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using testing::inputs;
using testing::RefusingTransform;
using testing::plain_policy;
using testing::request;
using testing::script;

// Answers with one empty fact per entry of `fact_revisions`, naming those revisions.
class FakeJoin final : public TreeJoinProtocol {
 public:
  std::vector<std::set<RevisionId>> fact_revisions;
  // When set, the join fails with exactly this text and returns no facts.
  std::optional<std::string> failure;
  // Mutable because merge_n_way is const. It counts failing calls too, so zero means the join was
  // not reached at all.
  mutable int calls = 0;

  std::string_view kind_name() const override { return "fake"; }
  bool merges_definitions() const override { return false; }
  std::expected<TreeJoinOutput, std::string> merge_n_way(const TreeMergeRequest&, std::span<const FileStatements* const>,
                                                         const policy::ContentFamilyMergePolicy&,
                                                         std::span<const ExactSelection>,
                                                         const FactRecorder* = nullptr) const override {
    ++calls;
    if (failure) return std::unexpected(*failure);
    TreeJoinOutput out;
    // Everything but the revision set keeps its default value; the checks under test look at
    // nothing else in a fact.
    for (const auto& revisions : fact_revisions) out.facts.push_back(TreeJoinFact{.revisions = revisions});
    return out;
  }
};

// Revisions are numbered from 1 in request order and 0 is the base. A fact may name any of these
// revisions or none at all, but neither the base nor a number past the last: with one revision,
// {1} and {} pass while {0} and {2} are refused.
TEST(MergePartitionTest, RevisionTableAndFacts) {
  struct Case {
    std::string name;
    std::size_t revisions;
    std::vector<std::set<RevisionId>> facts;
    std::optional<std::string> join_failure;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {"one revision, facts of it and of none", 1, {{1}, {}}, {}, ""},
      {"two revisions", 2, {{1, 2}}, {}, ""},
      {"a fact naming the base", 1, {{0}}, {}, "merge adapter returned facts for an unknown revision"},
      {"a fact naming a revision past the request", 1, {{1}, {2}}, {}, "merge adapter returned facts for an unknown revision"},
      {"no revisions", 0, {}, {}, "tree merge requires at least one revision for common/kelm_test/things.txt"},
      {"65,536 revisions", 65536, {}, {}, "too many semantic merge revisions"},
      {"the join's own failure unchanged", 1, {}, "fake join broke", "fake join broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request starts without revisions and each case adds its own. Their inputs stay empty
    // because the fake join does not read them, and precedences from 7 upward cannot be confused
    // with the ids from 1 upward.
    TreeMergeRequest r = request("a = 1", {});
    for (std::size_t i = 0; i < c.revisions; ++i) r.revisions.push_back({"mod" + std::to_string(i + 1), {}, 7 + i});
    FakeJoin join;
    join.fact_revisions = c.facts;
    join.failure = c.join_failure;
    const auto out = merge_partition(join, plain_policy(), r, {});
    if (!c.error.empty()) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), c.error);
      // For 65,536 revisions the refusal has to come before the join is called.
      if (c.revisions > 65535) EXPECT_EQ(join.calls, 0);
      continue;
    }
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->facts.size(), c.facts.size());
    // Two revisions give 1 for ("mod1", 7) and 2 for ("mod2", 8). Every fact carries the whole
    // table, including a fact that names no revision.
    RevisionTable expected;
    for (std::size_t i = 0; i < c.revisions; ++i)
      expected.emplace(static_cast<RevisionId>(i + 1), std::pair("mod" + std::to_string(i + 1), 7 + i));
    for (std::size_t i = 0; i < c.facts.size(); ++i) {
      EXPECT_EQ(out->facts[i].revision_table, expected);
      EXPECT_EQ(out->facts[i].fact.revisions, c.facts[i]);
    }
  }
}

// Two modules are merged by definition, over the union of their names in the same order whichever
// comes first; `c` is in both and is listed once. If either side has a loose item, such as the
// bare 17, or was prepared as a whole file, the File partition is the only one left.
TEST(MergePartitionTest, PartitionKeys) {
  const FileStatements ac = script("a = { x = 1 } c = { }");
  const FileStatements bc = script("# note\nb = { } c = { y = 2 }");
  const FileStatements loose = script("b = { } 17 c = { }");
  const DefinitionModuleAdapter module;
  const WholeFileAdapter whole;
  const auto definitions = [](std::vector<std::string> names) {
    std::vector<PartitionKey> out;
    for (std::string& n : names) out.push_back(PartitionKey::definition(std::move(n)));
    return out;
  };
  const std::vector<PartitionKey> file_only = {PartitionKey::file()};
  EXPECT_EQ(partition_keys(module.prepare(ac), module.prepare(bc)), definitions({"a", "b", "c"}));
  EXPECT_EQ(partition_keys(module.prepare(bc), module.prepare(ac)), definitions({"a", "b", "c"}));
  EXPECT_EQ(partition_keys(module.prepare(ac), module.prepare(loose)), file_only);
  EXPECT_EQ(partition_keys(module.prepare(loose), module.prepare(ac)), file_only);
  EXPECT_EQ(partition_keys(module.prepare(ac), whole.prepare(bc)), file_only);
  EXPECT_TRUE(module.prepare(loose).definitions->has_loose_items);
  // The leading comment in this text does not count as a loose item; otherwise any commented
  // module would be merged as one file.
  EXPECT_FALSE(module.prepare(bc).definitions->has_loose_items);
}

// A name that is defined twice is one definition holding both statements in file order.
TEST(MergePartitionTest, DefinitionIndexAndStatements) {
  const FileStatements file = script("a = { x = 1 } # c\n b = 2 a = { x = 3 }");
  const DefinitionIndex index = index_definitions(file);
  // The text has three assignments but only two names.
  ASSERT_EQ(index.definitions.size(), 2u);
  const FileStatements a = definition_statements(index, "a");
  EXPECT_EQ(a.path, file.path);
  ASSERT_EQ(a.statements.size(), 2u);
  EXPECT_TRUE(game::eu4::script::parser::reads_the_same(a.statements[0], file.statements[0]));
  // The comment takes index 1 and `b` index 2, so the second `a` is statement 3.
  EXPECT_TRUE(game::eu4::script::parser::reads_the_same(a.statements[1], file.statements[3]));
  // An unknown name yields no statements instead of an error.
  EXPECT_TRUE(definition_statements(index, "missing").statements.empty());
}

TEST(MergePartitionTest, NormalizePartition) {
  const FileStatements file = script("a = { x = 1 } b = { y = 2 }");
  const FileStatements commented = script("a = { # why\n x = 1 } b = { y = 2 }");
  const PartitionSource source = DefinitionModuleAdapter().prepare(file);

  // A definition the file lacks lowers to a bare file root and not to an error, so a side without
  // the definition still has a tree.
  const auto missing = normalize_partition_isolated(source, PartitionKey::definition("zzz"), plain_policy());
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->size(), 1u);
  EXPECT_EQ(missing->label(missing->root()), kernel::tree::labels::kFile);

  // A definition lowers without its comments and without the other definitions.
  const auto a = normalize_partition_isolated(source, PartitionKey::definition("a"), plain_policy());
  const auto a_commented =
      normalize_partition_isolated(DefinitionModuleAdapter().prepare(commented), PartitionKey::definition("a"), plain_policy());
  // The file needs a name of its own: a prepared source points at its file and does not copy it,
  // so the file must outlive the source.
  const FileStatements only_a = script("a = { x = 1 }");
  const auto whole_a = normalize_partition_isolated(WholeFileAdapter().prepare(only_a), PartitionKey::file(), plain_policy());
  ASSERT_TRUE(a && a_commented && whole_a);
  // The same root digest for all three means that neither the comment, nor `b`, nor the way the
  // source was prepared left a mark in the lowered definition.
  EXPECT_EQ(a->digest(a->root()), whole_a->digest(whole_a->root()));
  EXPECT_EQ(a_commented->digest(a_commented->root()), whole_a->digest(whole_a->root()));

  // A whole-file source carries no index of definitions to find `a` in, so the request is refused
  // even though the file does contain `a`.
  const auto refused = normalize_partition_isolated(WholeFileAdapter().prepare(file), PartitionKey::definition("a"), plain_policy());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "invalid Clausewitz merge tree: file adapter cannot normalize a definition partition");
}

TEST(MergePartitionTest, DisplayedKeys) {
  EXPECT_EQ(display(PartitionKey::file()), "File");
  // Quotes inside a name are escaped, so the end of the name stays recognisable in error texts.
  EXPECT_EQ(display(PartitionKey::definition("a\"b")), "Definition(\"a\\\"b\")");
}

// Sends one request through three joins, which must agree on the outcome: one fact for the File
// partition that names both revisions. The transform join gives a File fact as well, although it
// reports that it merges definitions.
TEST(FileJoinsTest, OneFileFactAndFailureTexts) {
  const ClausewitzFileJoin clausewitz;
  const EventFileJoin events;
  // The same class serves as a join here and as a source adapter in the next test.
  const TransformModuleAdapter transformed(std::make_shared<RefusingTransform>());
  EXPECT_EQ(clausewitz.kind_name(), "clausewitz-file");
  EXPECT_EQ(events.kind_name(), "event-file");
  EXPECT_EQ(transformed.kind_name(), "transform-module");
  EXPECT_FALSE(clausewitz.merges_definitions());
  EXPECT_FALSE(events.merges_definitions());
  EXPECT_TRUE(transformed.merges_definitions());

  // Each mod changes a different key, so both changes can be kept without a conflict.
  const TreeMergeRequest r = request("a = { x = 1 } b = 2", {"a = { x = 2 } b = 2", "a = { x = 1 } b = 3"});
  // The element type is spelled out because the three pointers have different types, from which a
  // braced list cannot deduce one.
  for (const TreeJoinProtocol* join : std::initializer_list<const TreeJoinProtocol*>{&clausewitz, &events, &transformed}) {
    SCOPED_TRACE(join->kind_name());
    const auto out = merge_partition(*join, plain_policy(), r, {});
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->facts.size(), 1u);
    EXPECT_EQ(out->facts[0].fact.partition, PartitionKey::file());
    EXPECT_EQ(out->facts[0].fact.revisions, (std::set<RevisionId>{1, 2}));
    EXPECT_EQ(testing::keys_of(out->statements), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(out->conflicts.empty());
  }

  // A selection whose choice is none of its conflict's origins fails every per-file merge.
  const std::vector<ExactSelection> stray = {ExactSelection{}};
  // Both joins pass on the same kernel error, each with its own name in front, so only the prefix
  // is compared.
  const auto clausewitz_failure = merge_partition(clausewitz, plain_policy(), r, stray);
  const auto event_failure = merge_partition(events, plain_policy(), r, stray);
  ASSERT_FALSE(clausewitz_failure);
  ASSERT_FALSE(event_failure);
  EXPECT_TRUE(clausewitz_failure.error().starts_with("Clausewitz file join failed: normalized tree merge error: "))
      << clausewitz_failure.error();
  EXPECT_TRUE(event_failure.error().starts_with("event file join failed: normalized tree merge error: "))
      << event_failure.error();

  // The request above had no `refuse` and went through the same adapter, so this key is what
  // brings about the refusal.
  const TreeMergeRequest refused = request("a = 1", {"a = 2 refuse = yes"});
  const auto transform_failure = merge_partition(transformed, plain_policy(), refused, {});
  ASSERT_FALSE(transform_failure);
  EXPECT_EQ(transform_failure.error(), "transform-module join failed: invalid Clausewitz merge tree: refused by the transform");
}

// Each adapter adds only what its way of lowering needs: nothing beyond the file for a whole file,
// an index of definitions for a module, and the transform for a transformed one.
TEST(FileJoinsTest, AdaptersPrepareTheirSources) {
  const FileStatements file = script("a = { } b = { }");
  const auto transform = std::make_shared<RefusingTransform>();
  const PartitionSource whole = WholeFileAdapter().prepare(file);
  const PartitionSource module = DefinitionModuleAdapter().prepare(file);
  const PartitionSource transformed = TransformModuleAdapter(transform).prepare(file);
  // Compares addresses: the source refers to the caller's file.
  EXPECT_EQ(whole.file, &file);
  EXPECT_FALSE(whole.adapter || whole.definitions);
  EXPECT_EQ(module.definitions->definitions.size(), 2u);
  EXPECT_FALSE(module.adapter);
  // The source shares the adapter's transform object and does not make one of its own.
  EXPECT_EQ(transformed.adapter, transform);
  EXPECT_FALSE(transformed.definitions);
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
