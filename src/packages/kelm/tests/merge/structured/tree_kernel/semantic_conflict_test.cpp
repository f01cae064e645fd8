// Semantic conflict records and their views, from hand-made bound conflicts over small trees.

#include "kelm/merge/structured/tree_kernel/semantic_conflict.h"

#include <gtest/gtest.h>

#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "merge/structured/tree_kernel/join_fixture.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using kernel::conflict::ConflictKind;
using kernel::conflict::OriginKind;
using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;
using testing::plain_policy;
using testing::request;

// Counts the inputs it is asked to validate: one per lowering of a whole file.
class CountingTransform final : public transform::EntityTransform {
 public:
  // Mutable because validate is const. A test can set it back to 0 to leave out the lowerings done
  // during its setup.
  mutable int validated = 0;
  std::string describe() const override { return "CountingTransform"; }
  bool applies_to(model::game_path::GamePath) const override { return true; }
  std::optional<std::string> validate(const game::eu4::script::parser::AstFile&) const override {
    ++validated;
    return std::nullopt;
  }
  std::optional<kernel::tree::SemanticKey> entity_identity(std::span<const std::string_view>, std::string_view,
                                                           const game::eu4::script::parser::AstValue&) const override {
    return std::nullopt;
  }
};

// A merge request with its sources prepared by one adapter, and the context over them.
struct CandidateSetup {
  // The order of these members matters: base is initialised from request, and members are
  // initialised in the order they are declared.
  TreeMergeRequest request;
  FileStatements base;
  CandidateContext context;

  CandidateSetup(std::string_view base_text, const std::vector<std::string_view>& revisions, const TreePartitionAdapter& adapter)
      : request(testing::request(base_text, revisions)), base(base_file(request)) {
    // The position in this list is the revision id. The base comes first as 0 and the revision
    // texts follow from 1, so origin(2, ...) refers to the second text.
    std::vector<PartitionSource> sources{adapter.prepare(base)};
    for (const TreeMergeRevision& r : request.revisions) sources.push_back(adapter.prepare(r.input));
    context = CandidateContext::make(std::move(sources), request, plain_policy());
  }

  // Lowers the partition afresh from its source and leaves context.trees alone. Tests that check
  // that cache can therefore build origins first without filling it.
  NormalizedTree tree(RevisionId r, const PartitionKey& key) const {
    return *normalize_partition_isolated(context.sources[r], key, plain_policy());
  }
  // An input names a revision together with the digest of its tree's root, node 0, so it matches
  // just one content of that partition.
  MergeInputId input(RevisionId r, const PartitionKey& key) const { return {r, tree(r, key).digest(0)}; }
  // The first node of revision r's partition with this label.
  std::uint32_t node(RevisionId r, const PartitionKey& key, std::string_view label) const {
    const NormalizedTree t = tree(r, key);
    for (NodeId i = 0; i < t.size(); ++i)
      if (t.label(i) == label) return i;
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with
    // node 0.
    ADD_FAILURE() << "no node " << label;
    return 0;
  }
  ConflictOrigin origin(RevisionId r, const PartitionKey& key, std::string_view label) const {
    return {OriginKind::Node, input(r, key), node(r, key, label)};
  }
};

// Builds the label that a tree gives to the assignment of this key, for use with node() and
// origin().
std::string assignment(std::string_view key) { return std::string(kernel::tree::labels::kAssignmentPrefix) + std::string(key); }

// Sets the fields that the tests do not vary to fixed values. Every byte of node_id is 7, so the
// conflict id derived from it stays the same from run to run. Without a location the conflict does
// not point at a place in the base.
BoundConflict conflict(std::vector<std::string> path, std::vector<ConflictOrigin> origins,
                       std::optional<kernel::RevisionNode> location = std::nullopt) {
  BoundConflict c;
  c.kind = ConflictKind::ValueSlot;
  c.message = "both changed v";
  c.path = std::move(path);
  c.origins = std::move(origins);
  c.location = location;
  c.node_id.fill(7);
  return c;
}

TEST(SemanticConflictTest, CandidatesOfADefinition) {
  const DefinitionModuleAdapter module;
  // The trailing zero in 2.50 shows whether a value is rendered as written or as a parsed number.
  // The second revision also drops bar, which must not affect a conflict inside foo.
  CandidateSetup s("foo = { v = 1 w = 0 } bar = { }", {"foo = { v = 2.50 w = 0 } bar = { }", "foo = { v = 3 w = 0 }"}, module);
  const PartitionKey foo = PartitionKey::definition("foo");
  // The origins differ in kind on purpose: the first revision's points at the scalar, so its
  // statement has to be found by climbing from the number to `v = 2.50`. The value of w has the
  // same label, so this relies on v's scalar having the lower node id.
  const BoundConflict c = conflict({"foo", "v"},
                                   {s.origin(0, foo, assignment("v")), s.origin(1, foo, "clausewitz.scalar.number"),
                                    s.origin(2, foo, assignment("v"))},
                                   kernel::RevisionNode{0, s.node(0, foo, assignment("v"))});
  const auto record = build_semantic_conflict(s.context, c);
  ASSERT_TRUE(record) << record.error();
  // What happened, then each side's value and the one the playset loads: no kind label.
  EXPECT_EQ(record->reason, "both changed v [base game 1; mod1 2.50; mod2 3; the playset loads mod2's]");
  EXPECT_TRUE(record->has_candidates);
  ASSERT_EQ(record->candidates.size(), 2u);  // the base's origin gives none
  EXPECT_EQ(record->conflict, c);

  const auto view = semantic_conflict_view("common/kelm_test/things.txt", *record);
  EXPECT_EQ(view.file, "common/kelm_test/things.txt");
  EXPECT_EQ(view.address_path, std::vector<std::string>{"foo"});
  EXPECT_EQ(view.address_key, "v");
  EXPECT_EQ(view.reason, record->reason);
  EXPECT_EQ(view.conflict_id, semantic_conflict_id("common/kelm_test/things.txt", c.node_id));
  // The base's side is shown here as a whole statement, although its origin gave no candidate.
  EXPECT_EQ(view.vanilla, "v = 1");
  using resolution::conflict_view::ConflictCandidate;
  const std::vector<std::string> lines = {"select semantic subtree foo/v"};
  // A scalar's nearest enclosing assignment under the path is its own.
  EXPECT_EQ(view.candidates, (std::vector<ConflictCandidate>{{"mod1", "mod1", lines, "v = 2.50", 10},
                                                              {"mod2", "mod2", lines, "v = 3", 20}}));
}

TEST(SemanticConflictTest, UnrenderableAndRemoved) {
  const DefinitionModuleAdapter module;
  // Revision 1 sets v to 2, revision 2 has no foo at all and revision 3 sets v to 4, so the text a
  // case expects tells which revision it was taken from.
  CandidateSetup s("foo = { v = 1 } bar = { }", {"foo = { v = 2 } bar = { }", "bar = { }", "foo = { v = 4 } bar = { }"}, module);
  const PartitionKey foo = PartitionKey::definition("foo");
  ConflictOrigin stale = s.origin(1, foo, assignment("v"));
  // One flipped bit is enough: the digest no longer equals that of the tree lowered from revision
  // 1.
  stale.input.root_hash[0] ^= 1;
  ConflictOrigin wrong_revision = s.origin(3, foo, assignment("v"));
  wrong_revision.input.revision = 1;  // names revision 1's tree with revision 3's digest
  wrong_revision.input.root_hash = s.input(3, foo).root_hash;
  // A tombstone combines two trees: its input names the revision that removed the node, while the
  // node id comes from the base, because the revision's own tree no longer has that node.
  const ConflictOrigin removed{OriginKind::Tombstone, s.input(2, foo), s.node(0, foo, assignment("v"))};
  ConflictOrigin outside = s.origin(3, foo, assignment("v"));
  // The digest is still right here, but 999 lies far beyond the few nodes of foo, so the lookup
  // fails on the node id alone.
  outside.node = 999;
  // Under a path the node does not lie under, no assignment is accepted.
  const ConflictOrigin off_path = s.origin(3, foo, assignment("v"));

  // A node the revision's tree as lowered here does not hold (the merge read the revision in
  // another form on its way): what the revision wrote at the conflict's place stands for it.
  const struct {
    std::string name;
    std::vector<std::string> path;
    ConflictOrigin origin;
    std::string text;
  } cases[] = {
      {"a stale root hash", {"foo", "v"}, stale, "v = 2"},
      {"a digest of another revision's tree", {"foo", "v"}, {OriginKind::Node, wrong_revision.input, 1}, "v = 2"},
      {"a tombstone", {"foo", "v"}, removed, "(removed)"},
      {"a node outside the tree", {"foo", "v"}, outside, "v = 4"},
      {"a node outside the tree and nothing at the place", {"foo", "w"}, outside,
       "(this mod's version lies outside this place)"},
      // The mod moved it: the place it put it, and the statement there.
      {"a node off the conflict's path", {"foo", "w"}, off_path, "puts it under `foo`: v = 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = build_semantic_conflict(s.context, conflict(c.path, {c.origin}));
    ASSERT_TRUE(record) << record.error();
    ASSERT_EQ(record->candidates.size(), 1u);
    // The expected text also tells whether a statement was found. `v = 2` is one, while
    // "(removed)" and "puts it under `foo`: v = 4" are notes shown in place of a statement, so the
    // field has to be empty for them.
    EXPECT_EQ(record->candidates[0].statement.has_value(), c.text.starts_with("v = ")) << c.text;
    // These conflicts are made without a location, so there is no base statement to show.
    EXPECT_FALSE(record->base_statement);
    EXPECT_EQ(semantic_conflict_view("f.txt", *record).candidates[0].text, c.text);
  }
}

// A list's plain value has no statement of its own: it is shown as written.
TEST(SemanticConflictTest, APlainValueIsShownAsWritten) {
  const DefinitionModuleAdapter module;
  CandidateSetup s("foo = { l = { A B } }", {"foo = { l = { A C } }"}, module);
  const PartitionKey foo = PartitionKey::definition("foo");
  const NormalizedTree tree = s.tree(1, foo);
  std::optional<NodeId> value;
  // Items in a list share one label, so C is told apart by the last part of its key path, which
  // holds the value between colons. The loop does not stop at a match, so the last one would win
  // if there were several.
  for (NodeId i = 0; i < tree.size(); ++i)
    if (tree.label(i) == kernel::tree::labels::kItem && tree.key_path(i).back().find(":C:") != std::string_view::npos)
      value = i;
  ASSERT_TRUE(value) << "no node for the value C";
  // The path ends with the item's own key as read from the tree, so the conflict lies exactly on
  // the node that its origin names.
  const auto record = build_semantic_conflict(
      s.context, conflict({"foo", "l", std::string(tree.key_path(*value).back())}, {{OriginKind::Node, s.input(1, foo), *value}}));
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->candidates.size(), 1u);
  EXPECT_EQ(record->candidates[0].elsewhere, "has `C`");
  // The same wording appears in the reason, with the mod's name in front of it.
  EXPECT_NE(record->reason.find("mod1 has `C`"), std::string::npos) << record->reason;
}

TEST(SemanticConflictTest, WholeFileAndPartitionsOutOfReach) {
  // The whole file: an empty path is addressed as "$file".
  const WholeFileAdapter whole;
  CandidateSetup file("a = 1", {"a = 2"}, whole);
  const auto record =
      build_semantic_conflict(file.context, conflict({}, {file.origin(1, PartitionKey::file(), assignment("a"))}));
  ASSERT_TRUE(record) << record.error();
  const auto view = semantic_conflict_view("f.txt", *record);
  EXPECT_TRUE(view.address_path.empty());
  EXPECT_EQ(view.address_key, "$file");
  ASSERT_EQ(view.candidates.size(), 1u);
  // An empty path adds nothing after the last word, so the expected line ends in a space.
  EXPECT_EQ(view.candidates[0].lines, std::vector<std::string>{"select semantic subtree "});
  EXPECT_EQ(view.candidates[0].text, "a = 2");

  // A first key among no partition: no base statement, nothing rendered.
  const DefinitionModuleAdapter module;
  CandidateSetup s("foo = { v = 1 }", {"foo = { v = 2 }"}, module);
  const PartitionKey foo = PartitionKey::definition("foo");
  const auto outside = build_semantic_conflict(
      s.context, conflict({"zzz", "v"}, {s.origin(1, foo, assignment("v"))}, kernel::RevisionNode{0, 1}));
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_FALSE(outside->base_statement);
  ASSERT_EQ(outside->candidates.size(), 1u);
  EXPECT_FALSE(outside->candidates[0].statement);
  // The unknown key has to be turned away before anything is lowered. The origin above was built
  // outside this cache, so any entry here would come from the call under test.
  EXPECT_TRUE(s.context.trees.empty());

  // Only base origins: no candidates at all.
  const auto base_only = build_semantic_conflict(s.context, conflict({"foo"}, {s.origin(0, foo, assignment("v"))}));
  ASSERT_TRUE(base_only) << base_only.error();
  EXPECT_FALSE(base_only->has_candidates);

  // A revision the request does not have.
  ConflictOrigin beyond = s.origin(1, foo, assignment("v"));
  // The request has the base as 0 and one revision as 1, which makes 2 the first id out of range.
  // The whole record fails then; the origin is not quietly dropped.
  beyond.input.revision = 2;
  const auto unknown = build_semantic_conflict(s.context, conflict({"foo"}, {beyond}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "conflict references unknown revision 2 for common/kelm_test/things.txt");
  // Calling the renderer directly meets the same error, but its message carries no file path.
  const auto unsourced = render_conflict_candidate(s.context, 5, 0, std::nullopt, foo, {});
  ASSERT_FALSE(unsourced);
  EXPECT_EQ(unsourced.error(), "conflict references unknown revision 5");
}

TEST(SemanticConflictTest, EachPartitionLoweredOnce) {
  // Shared with the adapter, so the test can read and reset the same counter that the adapter's
  // lowerings raise.
  const auto transform = std::make_shared<CountingTransform>();
  const TransformModuleAdapter adapter(transform);
  CandidateSetup s("a = 1 b = 1", {"a = 2 b = 2"}, adapter);
  const PartitionKey file = PartitionKey::file();
  const ConflictOrigin a = s.origin(1, file, assignment("a"));
  const ConflictOrigin b = s.origin(1, file, assignment("b"));
  // Building the two origins above lowered trees as well, outside the context's cache. Resetting
  // here leaves only the lowerings done by the two builds below.
  transform->validated = 0;
  // Each conflict needs two trees, the base's for its location and revision 1's for its origin,
  // and both conflicts lie in the one file partition. Without reuse through the context, the two
  // builds would count four lowerings.
  ASSERT_TRUE(build_semantic_conflict(s.context, conflict({"a"}, {a}, kernel::RevisionNode{0, 1})));
  ASSERT_TRUE(build_semantic_conflict(s.context, conflict({"b"}, {b}, kernel::RevisionNode{0, 2})));
  EXPECT_EQ(transform->validated, 2);  // the base once, the revision once
  EXPECT_EQ(s.context.trees.size(), 2u);
}

TEST(SemanticConflictTest, Ids) {
  kernel::conflict::ConflictNodeId id;
  // Gives the bytes the values 0, 1, 2 and so on, so an id that was cut short or reordered would
  // hash differently.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i);
  // Spells out the hashed bytes by hand: a version tag, a zero byte, the file path, a zero byte
  // and then the raw node id. The zeros keep neighbouring parts from running together. Any change
  // to this layout changes the ids, and this comparison then fails.
  std::vector<std::uint8_t> bytes;
  for (char ch : std::string_view("kelm-semantic-conflict-v1")) bytes.push_back(static_cast<std::uint8_t>(ch));
  bytes.push_back(0);
  for (char ch : std::string_view("events/x.txt")) bytes.push_back(static_cast<std::uint8_t>(ch));
  bytes.push_back(0);
  bytes.insert(bytes.end(), id.begin(), id.end());
  EXPECT_EQ(semantic_conflict_id("events/x.txt", id), platform::hash::blake3_hex(bytes));
  // A BLAKE3 digest of 32 bytes is written as 64 hex digits.
  EXPECT_EQ(semantic_conflict_id("events/x.txt", id).size(), 64u);
  EXPECT_NE(semantic_conflict_id("events/y.txt", id), semantic_conflict_id("events/x.txt", id));

  // The last part of a path is the key and the parts before it are the address. An empty path has
  // no last part, so "$file" stands in for the key.
  EXPECT_EQ(split_conflict_path(std::vector<std::string>{}), (std::pair<std::vector<std::string>, std::string>{{}, "$file"}));
  EXPECT_EQ(split_conflict_path(std::vector<std::string>{"a", "b", "c"}),
            (std::pair<std::vector<std::string>, std::string>{{"a", "b"}, "c"}));
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
