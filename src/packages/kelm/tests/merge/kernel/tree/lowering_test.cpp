/*
 * Checks how a parsed script becomes a normalized tree: labels, values, child order, semantic
 * keys, signatures and the key path of a node. Scripts go through parsing and lowering under a
 * policy, which is table-driven, the structured content-family one, or one with an entity
 * transform attached. Node ids are given parent first and then children in source order, with the
 * file as 0, and many expectations name nodes by such ids. A change in numbering therefore breaks
 * tests whose subject is something else.
 */
#include "kelm/merge/kernel/tree/lowering.h"

#include <gtest/gtest.h>

#include "merge/kernel/table_tree_policy.h"
#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::kernel::tree {
namespace {

using testing::lower;
using testing::parse_script;
using testing::TableTreePolicy;

// The first node with this label.
NodeId find(const NormalizedTree& t, std::string_view label) {
  // Ids run parent before child, so of two nodes with one label the outer one is found. A missing
  // label fails the test without stopping it, and the root's id 0 is returned so that later
  // lookups stay in range.
  for (NodeId id = 0; id < t.size(); ++id)
    if (t.label(id) == label) return id;
  ADD_FAILURE() << "no node labelled " << label;
  return 0;
}

// Gives `namespace=value` for each item in id order. Items without a key are left out, so the
// result can be shorter than the list in the script.
std::vector<std::string> item_key_values(const NormalizedTree& t) {
  std::vector<std::string> out;
  for (NodeId id = 0; id < t.size(); ++id)
    if (t.label(id) == "clausewitz.item" && t.semantic_key(id))
      out.push_back(std::string(t.semantic_key(id)->namespace_) + "=" + std::string(t.semantic_key(id)->value));
  return out;
}

TEST(LoweringTest, LabelsValuesAndCodes) {
  struct Case {
    const char* script;
    NodeId node;
    const char* label;
    std::optional<std::string_view> value;
    ChildOrder order;
  };
  // Node 1 is the top-level statement and 2 its value, or the block inside an item for `{ a }`;
  // the comment is 3 because it sits inside the block. The operator is case-sensitive: `OR` gives
  // a commutative block, `or` an ordered one. Numbers keep their spelling, as 1.50 does, while yes
  // and no become true and false.
  const Case cases[] = {
      {"OR = { a = yes b = no }", 2, "clausewitz.block:OR", std::nullopt, ChildOrder::Commutative},
      {"or = { a = yes }", 2, "clausewitz.block:or", std::nullopt, ChildOrder::Ordered},
      {"NOT = { a = yes }", 2, "clausewitz.block:NOT", std::nullopt, ChildOrder::Ordered},
      {"OR = { a = yes }", 1, "clausewitz.assignment:OR", "OR", ChildOrder::Ordered},
      {"x = \"a\"", 2, "clausewitz.scalar.string", "a", ChildOrder::Ordered},
      {"x = a", 2, "clausewitz.scalar.identifier", "a", ChildOrder::Ordered},
      {"x = 1.50", 2, "clausewitz.scalar.number", "1.50", ChildOrder::Ordered},
      {"x = yes", 2, "clausewitz.scalar.bool", "true", ChildOrder::Ordered},
      {"x = no", 2, "clausewitz.scalar.bool", "false", ChildOrder::Ordered},
      {"{ a }", 2, "clausewitz.block", std::nullopt, ChildOrder::Ordered},
      {"x = { # note\n }", 3, "clausewitz.comment", "note", ChildOrder::Ordered},
  };
  for (const auto& c : cases) {
    const NormalizedTree t = lower(c.script);
    // Stops the test before a node that does not exist is read.
    ASSERT_LT(c.node, t.size()) << c.script;
    EXPECT_EQ(t.label(c.node), c.label) << c.script;
    EXPECT_EQ(t.value(c.node), c.value) << c.script;
    EXPECT_EQ(t.child_order(c.node), c.order) << c.script;
  }
  // Both scalars have the value `a` and differ only in their label, so the digest has to take in
  // the label to keep quoted and bare text apart.
  const NormalizedTree quoted = lower("x = \"a\"");
  const NormalizedTree bare = lower("x = a");
  EXPECT_NE(quoted.digest(0), bare.digest(0));
  const NormalizedTree item = lower("{ a }");
  EXPECT_EQ(item.label(1), "clausewitz.item");
  EXPECT_EQ(item.child_cardinality(1), ChildCardinality::ExactlyOne);
}

TEST(LoweringTest, ItemKeysCountPerListAndSkipPolicyKeys) {
  // Numbers are keyed by position and not by value, so the two 3s get the separate keys 0 and 2.
  EXPECT_EQ(item_key_values(lower("l = { 3 5 3 }")),
            (std::vector<std::string>{"clausewitz.item.number.position=0", "clausewitz.item.number.position=1",
                                      "clausewitz.item.number.position=2"}));
  // Other scalars are keyed by kind, text and a running count: the second bare `a` gets 1, while
  // the quoted "a" is another kind and starts at 0. A bool appears here as `yes`, although its
  // scalar node holds `true`.
  EXPECT_EQ(item_key_values(lower("l = { a b a \"a\" yes yes }")),
            (std::vector<std::string>{"clausewitz.item.scalar=identifier:a:0", "clausewitz.item.scalar=identifier:b:0",
                                      "clausewitz.item.scalar=identifier:a:1", "clausewitz.item.scalar=string:a:0",
                                      "clausewitz.item.scalar=bool:yes:0", "clausewitz.item.scalar=bool:yes:1"}));
  // Counters belong to one list; block items get no key.
  EXPECT_EQ(item_key_values(lower("l = { a } m = { { b } a }")),
            (std::vector<std::string>{"clausewitz.item.scalar=identifier:a:0", "clausewitz.item.scalar=identifier:b:0",
                                      "clausewitz.item.scalar=identifier:a:0"}));
  // A key supplied by the policy replaces the built-in one. Items under `u` get a digest of their
  // value, and the list `v`, which is not in the table, still starts at position 0.
  TableTreePolicy policy;
  policy.union_parents = {"u"};
  const auto keys = item_key_values(lower("u = { 1 2 } v = { 1 2 }", policy));
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys[0].starts_with("clausewitz.union.item="));
  EXPECT_EQ(keys[2], "clausewitz.item.number.position=0");
}

TEST(LoweringTest, PolicyAnchorsAndSignatures) {
  const game::eu4::content::MergePolicies defaults;
  const structured::policy::ContentFamilyMergePolicy policy(defaults);
  // The script has one statement for each way to get a key: by an id, a name or a nested desc, and
  // otherwise by the plain assignment key. The tooltip sits one anonymous block deeper than `a`,
  // and the signature of `modifier` still finds it.
  const NormalizedTree t = lower(R"(
    country_event = { id = test.1 option = { name = test.1.a } desc = { desc = d1 } }
    if = yes
    modifier = { a = { { tooltip = deep } } }
    plain = 1
  )",
                                 policy);
  struct Case {
    const char* label;
    std::optional<SemanticKey> key;
    std::optional<std::string_view> signature;
  };
  // The event's identity is unscoped, while the keys of `option` and `desc` hold under their
  // parent. The label for `desc` occurs twice in the script; the lookup returns the outer one,
  // whose identity is `desc:d1`.
  const Case cases[] = {
      {"clausewitz.assignment:country_event",
       SemanticKey::unscoped("clausewitz.assignment.identity", "country_event:test.1"), std::nullopt},
      {"clausewitz.assignment:option", SemanticKey::scoped("clausewitz.assignment.identity", "option:test.1.a"),
       "option:test.1.a"},
      {"clausewitz.assignment:desc", SemanticKey::scoped("clausewitz.assignment.identity", "desc:d1"), std::nullopt},
      {"clausewitz.assignment:if", SemanticKey::scoped("clausewitz.assignment.key", "if"), std::nullopt},
      {"clausewitz.assignment:modifier", SemanticKey::scoped("clausewitz.assignment.key", "modifier"),
       "modifier:tooltip:deep"},
      {"clausewitz.assignment:plain", SemanticKey::scoped("clausewitz.assignment.key", "plain"), std::nullopt},
  };
  for (const auto& c : cases) {
    const NodeId id = find(t, c.label);
    const auto key = t.semantic_key(id);
    EXPECT_EQ(key.has_value(), c.key.has_value()) << c.label;
    // Guarded because the check before it does not stop the test, and an absent key must not be
    // dereferenced.
    if (key && c.key) EXPECT_EQ(*key, c.key->ref()) << c.label;
    EXPECT_EQ(t.signature(id), c.signature) << c.label;
  }
  // A chain's branches and an option without a name get no anchor.
  const NormalizedTree chain = lower("if = { a = 1 } option = { x = 1 }", policy);
  // Here `if` holds a block and is lowered as a branch, unlike `if = yes` above, which is keyed as
  // a plain assignment.
  EXPECT_FALSE(chain.semantic_key(find(chain, "clausewitz.assignment:if")));
  EXPECT_FALSE(chain.semantic_key(find(chain, "clausewitz.assignment:option")));
}

// Gives culture blocks directly under `cultures = { ... }` an identity by their `base` field.
class CultureTransform final : public transform::EntityTransform {
 public:
  // The paths of all calls in call order, including calls that returned no identity. Mutable
  // because the hook is const; the views are copied into strings so that the record outlives what
  // they point to.
  mutable std::vector<std::vector<std::string>> paths;
  std::string describe() const override { return "CultureTransform"; }
  bool applies_to(model::game_path::GamePath) const override { return true; }
  std::optional<std::string> validate(const ast::AstFile&) const override { return std::nullopt; }
  std::optional<SemanticKey> entity_identity(std::span<const std::string_view> path, std::string_view,
                                             const ast::AstValue& value) const override {
    paths.emplace_back(path.begin(), path.end());
    // Only the depth is tested: in the script below, `old` has one enclosing key and qualifies,
    // `cultures` has none and `base` has two.
    if (path.size() != 1 || !ast::is_block(value)) return std::nullopt;
    for (const auto& s : ast::statements(value))
      if (ast::is_assignment(s) && ast::key(s) == "base") return SemanticKey::unscoped("eu4.culture", ast::scalar_text(ast::value(s)));
    return std::nullopt;
  }
};

TEST(LoweringTest, EntityTransformIdentifiesBlocks) {
  CultureTransform transform;
  TableTreePolicy policy;
  policy.default_namespace = "clausewitz.assignment.key";
  // The policy keeps a bare pointer, so the transform has to live as long as the policy is used.
  policy.transform = &transform;
  const NormalizedTree t = lower("cultures = { old = { base = swedish x = 1 } }", policy);
  const NodeId entity = find(t, "clausewitz.assignment.entity");
  // The name stays as the node's value, but the label and the key leave it out. A culture renamed
  // from `old` would therefore keep the identity `swedish`.
  EXPECT_EQ(t.value(entity), "old");
  EXPECT_EQ(*t.semantic_key(entity), SemanticKey::unscoped("eu4.culture", "swedish").ref());
  EXPECT_EQ(t.label(entity + 1), "clausewitz.block:entity");
  EXPECT_EQ(t.label(entity + 2), "clausewitz.assignment:base");
  // The path holds the enclosing assignments only.
  EXPECT_EQ(transform.paths.front(), std::vector<std::string>{});
  // The transform is asked parent first: call 0 is for `cultures`, 1 for `old` and 2 for `base`.
  EXPECT_EQ(transform.paths[1], std::vector<std::string>{"cultures"});
  EXPECT_EQ(transform.paths[2], (std::vector<std::string>{"cultures", "old"}));

  const auto clash =
      normalize_file(parse_script("cultures = { \"o\\\"ld\" = { base = a } new = { base = a } }"), policy);
  // Both blocks have base `a` and so claim one identity, which makes lowering fail instead of
  // picking one of them. The key keeps the backslash it has in the script, and the message escapes
  // both that backslash and the quote.
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().display(),
            "invalid Clausewitz merge tree: entity assignments Some(\"o\\\\\\\"ld\") and Some(\"new\") share canonical "
            "identity eu4.culture:a; correspondence needs review");
}

TEST(LoweringTest, AncestorPath) {
  const NormalizedTree t = lower("a = { b = { c = 1 } } l = { { x = 1 } } if = { y = 2 }");
  // A path lists the keys of the enclosing assignments without the node's own: node 6, the value
  // of c, gives a, b, c, and the top-level node 1 gives an empty path. The root and an id beyond
  // the tree have none, nor do nodes 12 and 17, which sit below a list item and a control-flow
  // chain.
  struct Case {
    NodeId node;
    std::optional<std::vector<std::string>> path;
  };
  // 0 file, 1 a, 2 block, 3 b, 4 block, 5 c, 6 1, 7 l, 8 block, 9 item, 10 block, 11 x, 12 1,
  // 13 chain, 14 if, 15 block, 16 y, 17 2
  const Case cases[] = {
      {6, std::vector<std::string>{"a", "b", "c"}},
      {1, std::vector<std::string>{}},
      {0, std::nullopt},
      {12, std::nullopt},
      {17, std::nullopt},
      {99, std::nullopt},
  };
  // Guards the numbering above: the chain takes an id of its own, so `if` is 14. Without that
  // node, case 17 would no longer point at the value of y.
  ASSERT_EQ(t.label(13), "clausewitz.control_flow.chain:opaque");
  for (const auto& c : cases) EXPECT_EQ(ancestor_path(t, c.node), c.path) << c.node;
}

}  // namespace
}  // namespace kelm::merge::kernel::tree
