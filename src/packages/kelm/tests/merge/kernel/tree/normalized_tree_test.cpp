/*
 * Builds small trees, from script text through lower or from hand-written NodeSpec descriptions
 * through from_root, and checks their shape, digests and equality. Nodes sit in one pre-order
 * arena, so the ids used in the tests can be counted off the input from left to right, starting
 * with the root at 0. A digest sums up a subtree, while semantically_equivalent also compares key
 * fields that the digest leaves out. Merged records are attached after the build and leave digests
 * alone. The last test rebuilds the hashed bytes by hand, so a change to the layout shows up as a
 * failure.
 */
#include "kelm/merge/kernel/tree/normalized_tree.h"

#include <gtest/gtest.h>

#include <sstream>

#include "merge/kernel/matching/spec_trees.h"
#include "merge/kernel/table_tree_policy.h"
#include "kelm/platform/hash/hex.h"

namespace kelm::merge::kernel::tree {
namespace {

using testing::leaf;
using testing::lower;


// Uses ChildCardinality::Any, so from_root accepts whatever number of children a test passes. The
// cardinality failure in BuildErrors needs its own NodeSpec::make call for that reason.
NodeSpec parent(std::string label, ChildOrder order, std::vector<NodeSpec> children,
                std::optional<std::string> value = std::nullopt) {
  return NodeSpec::make(label, std::move(value), std::nullopt, order, ChildCardinality::Any, std::move(children));
}

// Gives the operator<< form of a value, which for errors differs from the sentence that display()
// returns.
template <typename T>
std::string debug(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

TEST(NormalizedTreeTest, EmptyFileIsOneNode) {
  const NormalizedTree t = lower("");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.root(), 0u);
  EXPECT_EQ(t.label(0), "clausewitz.file");
  EXPECT_FALSE(t.parent(0));
  EXPECT_TRUE(t.key_path(0).empty());
  EXPECT_EQ(t.height(0), 0u);
  EXPECT_EQ(t.descendant_count(0), 0u);
}

// Recomputes counts and heights from the children alone and compares them with the stored ones. In
// this script `a` is node 1 with seven descendants, 2 to 8, so its sibling `e` must be node 1 + 7
// + 1 = 9.
TEST(NormalizedTreeTest, ArenaIsPreOrderWithSubtreeRanges) {
  const NormalizedTree t = lower("a = { b = 1 c = { d = x } } e = 2 { f g }");
  for (NodeId id = 0; id < t.size(); ++id) {
    std::uint32_t expected_count = 0;
    std::uint32_t expected_height = 0;
    // A first child directly follows its parent, with no gap; a leaf never enters the inner loop
    // and so expects 0 for both numbers.
    NodeId next = id + 1;
    for (NodeId c : t.children(id)) {
      EXPECT_EQ(c, next) << "child of " << id << " starts where the previous subtree ended";
      EXPECT_EQ(*t.parent(c), id);
      next = c + t.descendant_count(c) + 1;
      expected_count += t.descendant_count(c) + 1;
      expected_height = std::max(expected_height, t.height(c) + 1);
    }
    EXPECT_EQ(t.descendant_count(id), expected_count);
    EXPECT_EQ(t.height(id), expected_height);
  }
  // The root's range must cover the whole arena, or nodes would exist that no walk from the root
  // reaches.
  EXPECT_EQ(t.descendant_count(0) + 1, t.size());
  // a, its block, b, 1 ...: the key path follows assignment keys.
  const NodeId d_value = 8;  // file, a, block, b, 1, c, block, d, x
  ASSERT_EQ(t.label(d_value), "clausewitz.scalar.identifier");
  // The blocks and the scalar itself add nothing to the path, so eight steps into the arena leave
  // just three keys.
  EXPECT_EQ(t.key_path(d_value), (std::vector<std::string_view>{"a", "c", "d"}));
}

// Covers the pairing of children under a commutative node: order is ignored, but how often a child
// occurs still counts.
TEST(NormalizedTreeTest, CommutativeChildrenIgnoreOrder) {
  struct Case {
    ChildOrder order;
    bool equal;
  };
  // The same two child lists are used for both orders, so a difference in outcome can come only
  // from child_order.
  for (const Case c : {Case{ChildOrder::Commutative, true}, Case{ChildOrder::Ordered, false}}) {
    auto a = NormalizedTree::from_root(parent("r", c.order, {leaf("x", "1"), leaf("y", "2"), leaf("x", "1")}));
    auto b = NormalizedTree::from_root(parent("r", c.order, {leaf("y", "2"), leaf("x", "1"), leaf("x", "1")}));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->digest(0) == b->digest(0), c.equal);
    EXPECT_EQ(semantically_equivalent(*a, 0, *b, 0), c.equal);
  }
  // Each right child answers one left child only.
  auto twice = NormalizedTree::from_root(parent("r", ChildOrder::Commutative, {leaf("x", "1"), leaf("x", "1")}));
  auto once = NormalizedTree::from_root(parent("r", ChildOrder::Commutative, {leaf("x", "1"), leaf("y", "1")}));
  EXPECT_FALSE(semantically_equivalent(*twice, 0, *once, 0));
  // The swapped call matters as well: here the left `y` finds no partner, while in the call above
  // it is the second left `x` that is left over.
  EXPECT_FALSE(semantically_equivalent(*once, 0, *twice, 0));

  // A child whose digest matches but whose key is matched another way serves no left child; a
  // later one with the same digest does.
  const auto keyed = [](SemanticKeyMatchMode mode) {
    // All children made here have the same digest, because the match mode is not hashed. Only the
    // field comparison can tell them apart.
    NodeSpec s = leaf("x", "1");
    s.semantic_key = SemanticKey::scoped("ns", "k");
    s.semantic_key->match_mode = mode;
    return s;
  };
  constexpr SemanticKeyMatchMode kNamespace = SemanticKeyMatchMode::Namespace;
  constexpr SemanticKeyMatchMode kExact = SemanticKeyMatchMode::Exact;
  auto pair_left =
      NormalizedTree::from_root(parent("r", ChildOrder::Commutative, {keyed(kNamespace), keyed(kExact)}));
  auto pair_right =
      NormalizedTree::from_root(parent("r", ChildOrder::Commutative, {keyed(kExact), keyed(kNamespace)}));
  // The left Namespace child has to pass over the Exact one at right index 0 and take index 1.
  // Index 0 must stay available, since the left Exact child needs it next; dropping passed-over
  // candidates would break this.
  EXPECT_TRUE(semantically_equivalent(*pair_left, 0, *pair_right, 0));
  auto both_exact = NormalizedTree::from_root(parent("r", ChildOrder::Commutative, {keyed(kExact), keyed(kExact)}));
  // Equal digests and equal counts are not enough: no Namespace child is left on the right to
  // answer the left one.
  EXPECT_FALSE(semantically_equivalent(*pair_left, 0, *both_exact, 0));

  // Many children, many of them equal, in another order: as many as a large file's top level.
  std::vector<NodeSpec> forward;
  std::vector<NodeSpec> backward;
  // The 50 values occur 400 times each. Comparing each child with each other child would take up
  // to 400 million steps, so the pairing has to stay cheap with long runs of equal digests.
  for (int i = 0; i < 20000; ++i) forward.push_back(leaf("x", std::to_string(i % 50)));
  backward.assign(forward.rbegin(), forward.rend());
  auto many = NormalizedTree::from_root(parent("r", ChildOrder::Commutative, forward));
  auto reversed = NormalizedTree::from_root(parent("r", ChildOrder::Commutative, backward));
  EXPECT_TRUE(semantically_equivalent(*many, 0, *reversed, 0));
  // The last element of the reversed list is the first of the forward one, value 0. Since i % 50
  // ends at 49, the value 50 has no partner, and the right side keeps only 399 zeros for 400 on
  // the left.
  backward.back() = leaf("x", "50");
  auto one_differs = NormalizedTree::from_root(parent("r", ChildOrder::Commutative, backward));
  EXPECT_FALSE(semantically_equivalent(*many, 0, *one_differs, 0));
}

TEST(NormalizedTreeTest, StampedDescriptionRebuildsTheSameDigests) {
  // Nested, with a commutative node, so that a digest handed to the wrong node shows.
  NodeSpec spec = parent("r", ChildOrder::Ordered,
                         {parent("or", ChildOrder::Commutative, {leaf("x", "2"), leaf("x", "1")}, "k"),
                          leaf("y", "1"), parent("b", ChildOrder::Ordered, {leaf("z", "3")})});
  // The copy must be taken before from_root_stamped, which writes digests into the description it
  // is given.
  const NodeSpec plain = spec;
  const auto stamped = NormalizedTree::from_root_stamped(spec);
  const auto fresh = NormalizedTree::from_root(plain);
  ASSERT_TRUE(stamped && fresh);
  ASSERT_EQ(stamped->size(), fresh->size());
  for (NodeId id = 0; id < fresh->size(); ++id) EXPECT_EQ(stamped->digest(id), fresh->digest(id)) << id;
  EXPECT_EQ(spec.digest, fresh->digest(0));
  // Pre-order ids are r 0, or 1, its two x leaves 2 and 3, y 4, b 5 and z 6. The second leaf under
  // `or` is therefore node 3: stamps follow the written order of children, even under a
  // commutative parent.
  EXPECT_EQ(spec.children[0].children[1].digest, fresh->digest(3));
  EXPECT_EQ(spec.children[2].children[0].digest, fresh->digest(6));
  // A larger tree over the stamped description hashes as one over the plain one.
  const auto outer = NormalizedTree::from_root(parent("file", ChildOrder::Ordered, {std::move(spec)}));
  const auto outer_plain = NormalizedTree::from_root(parent("file", ChildOrder::Ordered, {plain}));
  ASSERT_TRUE(outer && outer_plain);
  for (NodeId id = 0; id < outer->size(); ++id) EXPECT_EQ(outer->digest(id), outer_plain->digest(id)) << id;
}

TEST(NormalizedTreeTest, EquivalenceComparesEveryHeadField) {
  // Key and signature are both set, so each change below alters a field that holds something.
  auto base = [] {
    NodeSpec s = leaf("x", "v");
    s.semantic_key = SemanticKey::scoped("ns", "k");
    s.signature = "sig";
    return s;
  };
  struct Case {
    const char* what;
    void (*change)(NodeSpec&);
    // True for the fields that are not hashed. For those, an equal digest does not prove equality,
    // and semantically_equivalent has to look at the fields themselves.
    bool same_digest;
  };
  const Case cases[] = {
      {"label", [](NodeSpec& s) { s.label = "y"; }, false},
      {"value", [](NodeSpec& s) { s.value.reset(); }, false},
      {"key value", [](NodeSpec& s) { s.semantic_key->value = "k2"; }, false},
      {"key scope", [](NodeSpec& s) { s.semantic_key->scope = SemanticKeyScope::Global; }, false},
      {"key match mode", [](NodeSpec& s) { s.semantic_key->match_mode = SemanticKeyMatchMode::Namespace; }, true},
      {"key lineage", [](NodeSpec& s) { s.semantic_key->lineage = SemanticKeyLineage::Boundary; }, true},
      {"signature", [](NodeSpec& s) { s.signature = "other"; }, false},
      {"child order", [](NodeSpec& s) { s.child_order = ChildOrder::Commutative; }, false},
  };
  const auto reference = NormalizedTree::from_root(base());
  for (const auto& c : cases) {
    NodeSpec changed = base();
    c.change(changed);
    const auto t = NormalizedTree::from_root(std::move(changed));
    EXPECT_EQ(t->digest(0) == reference->digest(0), c.same_digest) << c.what;
    EXPECT_FALSE(semantically_equivalent(*t, 0, *reference, 0)) << c.what;
  }
  // Guards the loop above: two unchanged descriptions must be equal, otherwise its false results
  // would prove nothing.
  EXPECT_TRUE(semantically_equivalent(*reference, 0, *NormalizedTree::from_root(base()), 0));
}

TEST(NormalizedTreeTest, BuildErrors) {
  // The faulty node sits below the root, so the test also shows that the child count is checked
  // for nested nodes.
  NodeSpec item = NodeSpec::make("clausewitz.item", std::nullopt, std::nullopt, ChildOrder::Ordered,
                                 ChildCardinality::ExactlyOne, {leaf("a"), leaf("b")});
  const auto built = NormalizedTree::from_root(parent("r", ChildOrder::Ordered, {std::move(item)}));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), TreeError::invalid_child_cardinality("clausewitz.item", 2));
  EXPECT_EQ(built.error().display(), "node `clausewitz.item` requires exactly one child, found 2");
  EXPECT_EQ(debug(built.error()), "InvalidChildCardinality { kind: \"clausewitz.item\", actual: 2 }");
  EXPECT_EQ(TreeError::too_many_nodes().display(), "normalized tree contains too many nodes");
  EXPECT_EQ(debug(TreeError::too_many_nodes()), "TooManyNodes");
}

TEST(NormalizedTreeTest, KeyPathComponent) {
  auto t = NormalizedTree::from_root(
      parent("r", ChildOrder::Ordered, {leaf("lonely", "v"), parent("p", ChildOrder::Ordered, {leaf("c")}, "v")}));
  // Ids are r 0, lonely 1, p 2 and c 3. A plain value names a path step only if the node has
  // children, which keeps scalars out of key paths.
  EXPECT_FALSE(t->key_path_component(1));  // a value but no children
  EXPECT_EQ(t->key_path_component(2), "v");
  EXPECT_EQ(t->key_path(3), (std::vector<std::string_view>{"v"}));
  // A key's value wins over the node's value.
  NodeSpec keyed = leaf("k", "value");
  // A node with a semantic key adds a step even as a leaf, and key_path includes the node's own
  // step.
  keyed.semantic_key = SemanticKey::unscoped("ns", "identity");
  EXPECT_EQ(NormalizedTree::from_root(std::move(keyed))->key_path(0), (std::vector<std::string_view>{"identity"}));
}

TEST(NormalizedTreeTest, MergedRecords) {
  auto t = *NormalizedTree::from_root(parent("r", ChildOrder::Ordered, {leaf("a", "1"), leaf("b", "2")}));
  EXPECT_EQ(t.merged_record(1), nullptr);
  const Digest before = t.digest(0);
  ASSERT_TRUE(t.set_merged_record(1, std::vector<std::string>{"k"}, {{1, "3"}, {2, "4"}}, "7"));
  ASSERT_NE(t.merged_record(1), nullptr);
  EXPECT_EQ(t.merged_record(1)->override_value, "7");
  EXPECT_EQ(t.merged_record(1)->contributions.size(), 2u);
  // The record is kept beside the node and not hashed, so attaching one does not make the tree
  // differ from its source.
  EXPECT_EQ(t.digest(0), before);
  // The tree has nodes 0 to 2, so 3 is the first id out of range.
  const auto outside = t.set_merged_record(3, std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().display(), "node NodeId(3) is outside the normalized tree");
  EXPECT_EQ(debug(outside.error()), "UnknownNode(NodeId(3))");
}

// The digest layout, byte by byte, written independently of the builder.
class DigestBytes {
 public:
  DigestBytes& raw(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  DigestBytes& byte(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  // Writes the length as eight bytes, lowest first, and then the characters: "ns" becomes 2, seven
  // zeros, n, s. The length keeps neighbouring texts apart, so "ab" then "c" cannot hash like "a"
  // then "bc".
  DigestBytes& text(std::string_view s) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(std::uint64_t{s.size()} >> (8 * i)));
    return raw(s);
  }
  DigestBytes& digest(const Digest& d) {
    bytes_.insert(bytes_.end(), d.begin(), d.end());
    return *this;
  }
  Digest hash() const { return platform::hash::blake3(std::span<const std::uint8_t>(bytes_)); }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(NormalizedTreeTest, DigestLayout) {
  NodeSpec keyed = leaf("a", "v");
  keyed.semantic_key = SemanticKey::scoped("ns", "kv");
  keyed.signature = "s";
  auto t = NormalizedTree::from_root(parent("r", ChildOrder::Commutative, {std::move(keyed), leaf("b")}));
  ASSERT_TRUE(t);
  // The explicit length of 24 keeps the closing zero byte; a view built from the pointer alone
  // would stop at 23.
  const std::string_view domain{"kelm-normalized-tree-v1\0", 24};
  // A present text is a 1 followed by the text, an absent one a lone 0. A key adds one more byte
  // after its value, so this node has seven marker bytes where `b` has six.
  const Digest a = DigestBytes()
                       .raw(domain)
                       .text("a")
                       .byte(1).text("v")
                       .byte(1).text("ns")
                       .byte(1).text("kv")
                       .byte(1)
                       .byte(1).text("s")
                       .byte(0).byte(0)
                       .hash();
  const Digest b = DigestBytes().raw(domain).text("b").byte(0).byte(0).byte(0).byte(0).byte(0).byte(0).hash();
  EXPECT_EQ(t->digest(1), a);
  EXPECT_EQ(t->digest(2), b);
  // Checked once with b3sum over the same bytes.
  EXPECT_EQ(platform::hash::to_hex(b), "c1cb895fae3da65c6adac027bc17e8cda5b670aeb6239e9ff5544d5f250ac21d");
  // A commutative parent hashes its child digests in sorted order, which is why reordering
  // children leaves its digest unchanged. std::minmax returns references here, valid because a and
  // b are named locals.
  const auto [low, high] = std::minmax(a, b);
  // The fifth marker byte is 1 for a commutative node; it is 0 in `b`, which is ordered.
  EXPECT_EQ(t->digest(0), DigestBytes().raw(domain).text("r").byte(0).byte(0).byte(0).byte(0).byte(1).byte(0)
                              .digest(low).digest(high).hash());
}

}  // namespace
}  // namespace kelm::merge::kernel::tree
