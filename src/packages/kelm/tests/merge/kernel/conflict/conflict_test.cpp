/*
 * Pins down the byte layout behind a conflict's id, the order of its origins and the exact wording
 * of kind names and errors. A conflict is first built with bare revision numbers; binding it to
 * the merge inputs replaces those numbers with full input ids and computes the hash. The expected
 * hashes are assembled byte by byte here instead of through the code under test, so a change in
 * field order, width or kind number shows up as a different id. Binding also requires that the
 * inputs cover the revisions named by the origins, which the death test checks.
 */
#include "kelm/merge/kernel/conflict/conflict.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "kelm/merge/kernel/conflict/nway_merge_error.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"

namespace kelm::merge::kernel::conflict {
namespace {

// One repeated byte makes up the whole root hash, so a test can write the same 32 bytes with a
// single fill() call.
MergeInputId input(RevisionId revision, std::uint8_t fill) {
  MergeInputId in{revision, {}};
  in.root_hash.fill(fill);
  return in;
}

const std::vector<MergeInputId> kInputs = {input(0, 0x11), input(1, 0x22)};

// Has one origin of each sort, a node and a tombstone, both from revision 1. The path pieces
// differ in length, so their length prefixes can be told apart in the expected bytes.
Conflict sample() {
  Conflict c = Conflict::make(ConflictKind::ValueSlot, 7, RevisionNode{0, 3}, {{1, 4}}, {"a", "bc"}, "two values");
  c.with_origin(RevisionOrigin::tombstone(1, 3));
  return c;
}

// Collects the expected hash input by hand. The append methods return the object itself, so a
// chain of calls reads in the order of the bytes.
class Bytes {
 public:
  Bytes& raw(std::initializer_list<std::uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
  }
  Bytes& fill(std::uint8_t value) {
    bytes_.insert(bytes_.end(), 32, value);
    return *this;
  }
  Bytes& text(std::string_view t) {
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    return *this;
  }
  ConflictNodeId digest() const { return platform::hash::blake3(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(ConflictNodeIdTest, HashesTheDocumentedBytes) {
  // Numbers are little-endian: revisions take two bytes, anchors and nodes four, path lengths
  // eight. The optional anchor and location start with a presence byte of 1, and an origin starts
  // with 0 for a node or 1 for a tombstone. The length before each path piece keeps {"a", "bc"}
  // distinct from {"ab", "c"}, which would otherwise give the same bytes.
  const ConflictNodeId expected = Bytes()
                                      .text("kelm-conflict-node-v1")
                                      .raw({0})
                                      .raw({0, 0})  // input 0
                                      .fill(0x11)
                                      .raw({1, 0})  // input 1
                                      .fill(0x22)
                                      .raw({5})                    // value_slot
                                      .raw({1, 7, 0, 0, 0})        // anchor 7
                                      .raw({1, 0, 0, 3, 0, 0, 0})  // location: revision 0, node 3
                                      .raw({0, 1, 0})              // node origin of input 1
                                      .fill(0x22)
                                      .raw({4, 0, 0, 0})
                                      .raw({1, 1, 0})  // tombstone origin of input 1
                                      .fill(0x22)
                                      .raw({3, 0, 0, 0})
                                      .raw({1, 0, 0, 0, 0, 0, 0, 0})
                                      .text("a")
                                      .raw({2, 0, 0, 0, 0, 0, 0, 0})
                                      .text("bc")
                                      .digest();
  const BoundConflict bound = bind_conflict_to_inputs(sample(), kInputs);
  EXPECT_EQ(bound.node_id, expected);
  // A bound origin holds the complete input, revision and root hash, where the unbound one had
  // just the revision number.
  EXPECT_EQ(bound.origins, (std::vector<ConflictOrigin>{{OriginKind::Node, kInputs[1], 4},
                                                         {OriginKind::Tombstone, kInputs[1], 3}}));
  EXPECT_EQ(bound.message, "two values");
  EXPECT_EQ(bound.anchor, 7u);
}

TEST(ConflictNodeIdTest, AbsentCodesAndAnchorZero) {
  const std::map<RevisionId, MergeInputId> one{{0, input(0, 0)}};
  // Domain with its zero byte, input 0 with a zero hash, insert_insert.
  const auto prefix = [] {
    Bytes b;
    // The first of the three zeros ends the domain text; the other two are revision 0.
    b.text("kelm-conflict-node-v1").raw({0, 0, 0}).fill(0).raw({1});
    return b;
  };
  // The two zeros are the presence bytes of the missing anchor and the missing location. Empty
  // origins and an empty path add no bytes.
  EXPECT_EQ(conflict_node_id(one, ConflictKind::InsertInsert, std::nullopt, std::nullopt, {}, {}),
            prefix().raw({0, 0}).digest());
  // Anchor 0 is a real class, so it is written as presence byte 1 and four zero bytes; the last
  // zero is the missing location. Without the presence byte, class 0 could not be told from no
  // anchor.
  EXPECT_EQ(conflict_node_id(one, ConflictKind::InsertInsert, 0, std::nullopt, {}, {}),
            prefix().raw({1, 0, 0, 0, 0, 0}).digest());
}

TEST(ConflictNodeIdTest, WhatChangesTheId) {
  const ConflictNodeId id = bind_conflict_to_inputs(sample(), kInputs).node_id;
  Conflict other_message = sample();
  other_message.message = "something else";
  // Neither the message nor the members enter the hash, so rewording a message keeps the id
  // stable.
  other_message.members.insert({0, 9});
  EXPECT_EQ(bind_conflict_to_inputs(other_message, kInputs).node_id, id);

  Conflict other_path = sample();
  other_path.path = {"a", "b"};
  EXPECT_NE(bind_conflict_to_inputs(other_path, kInputs).node_id, id);

  // An input that none of the origins names still enters the id.
  std::vector<MergeInputId> more = kInputs;
  more.push_back(input(2, 0x33));
  const ConflictNodeId with_third = bind_conflict_to_inputs(sample(), more).node_id;
  // A single changed byte in the third input's root hash is enough to change the id, although the
  // sample's origins name revision 1 alone.
  more[2].root_hash[0] = 0x34;
  EXPECT_NE(bind_conflict_to_inputs(sample(), more).node_id, with_third);
  EXPECT_NE(with_third, id);
}

TEST(ConflictTest, OriginsStaySortedWithoutDuplicates) {
  // The nodes are given out of order on purpose; make() has to sort them by revision.
  Conflict c = Conflict::make(ConflictKind::DeleteModify, std::nullopt, RevisionNode{0, 2}, {{2, 5}, {0, 2}, {1, 9}},
                              {}, "m");
  EXPECT_EQ(c.origins, (std::vector<RevisionOrigin>{RevisionOrigin::of_node({0, 2}), RevisionOrigin::of_node({1, 9}),
                                                    RevisionOrigin::of_node({2, 5})}));
  c.with_origin(RevisionOrigin::tombstone(3, 2)).with_origin(RevisionOrigin::tombstone(1, 2));
  // Both origins are already present, so the list must stay at five entries. Nodes sort before
  // tombstones whatever their revision, which is why tombstone(1, 2) comes after the node of
  // revision 2.
  c.with_origin(RevisionOrigin::tombstone(3, 2)).with_origin(RevisionOrigin::of_node({1, 9}));
  EXPECT_EQ(c.origins, (std::vector<RevisionOrigin>{
                           RevisionOrigin::of_node({0, 2}), RevisionOrigin::of_node({1, 9}),
                           RevisionOrigin::of_node({2, 5}), RevisionOrigin::tombstone(1, 2),
                           RevisionOrigin::tombstone(3, 2)}));
  // A node and a tombstone with equal numbers are different origins.
  c.with_origin(RevisionOrigin::of_node({1, 2}));
  EXPECT_EQ(c.origins.size(), 6u);
}

TEST(ConflictDeathTest, OriginOutsideTheInputs) {
  // Revision 4 is not among the inputs. Building such a conflict succeeds; the check happens at
  // binding, with separate messages for nodes and tombstones.
  Conflict c = Conflict::make(ConflictKind::Policy, std::nullopt, std::nullopt, {{4, 1}}, {}, "m");
  EXPECT_DEATH(bind_conflict_to_inputs(c, kInputs), "every conflict source belongs to a merge input");
  Conflict t = Conflict::make(ConflictKind::Policy, std::nullopt, std::nullopt, {}, {}, "m");
  t.with_origin(RevisionOrigin::tombstone(4, 1));
  EXPECT_DEATH(bind_conflict_to_inputs(t, kInputs), "every conflict tombstone belongs to a merge input");
}

TEST(ConflictTextTest, KindNames) {
  const std::vector<std::pair<ConflictKind, std::string_view>> cases = {
      {ConflictKind::AmbiguousMatch, "ambiguous_match"}, {ConflictKind::InsertInsert, "insert_insert"},
      {ConflictKind::DeleteModify, "delete_modify"},     {ConflictKind::MoveMove, "move_move"},
      {ConflictKind::Ordering, "ordering"},              {ConflictKind::ValueSlot, "value_slot"},
      {ConflictKind::DuplicateSignature, "duplicate_signature"}, {ConflictKind::Policy, "policy"}, {ConflictKind::Render, "render"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The numeric value matters as well as the name, because it is the kind byte in the hash:
    // value_slot is 5 and insert_insert is 1 in the expected bytes above. Reordering the
    // enumerators would change existing ids.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first), i);
    EXPECT_EQ(conflict_kind_name(cases[i].first), cases[i].second);
  }
}

TEST(ConflictTextTest, ErrorTexts) {
  ConflictNodeId id{};
  // Setting the first and last byte shows that the text runs from byte 0 to byte 31 and that 0x01
  // keeps its leading zero.
  id[0] = 0xab;
  id[31] = 0x01;
  const std::string hex = "ab" + std::string(60, '0') + "01";
  const MergeInputId in = input(1, 0x0f);
  std::string hash_hex;
  for (int i = 0; i < 32; ++i) hash_hex += "0f";
  const std::string in_text = "MergeInputId { revision: 1, root_hash: " + hash_hex + " }";
  const ConflictOrigin node{OriginKind::Node, in, 7};
  // A tombstone has no node in its own revision, so its number refers to the base and is printed
  // as base_node.
  const ConflictOrigin tomb{OriginKind::Tombstone, in, 3};
  // Tree errors pass through a merge error with their text unchanged, while a merge error inside
  // an adapter error gains a prefix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {NWayMergeError::no_revisions().display(), "an N-way merge requires at least one non-base revision"},
      {NWayMergeError::base_revision_given().display(), "revision 0 is reserved for the merge base"},
      {NWayMergeError::duplicate_revision(12).display(), "revision 12 appears more than once"},
      {NWayMergeError::dead_base_root().display(), "the merge base root has no live N-way correspondence"},
      {NWayMergeError::stale_input(id, in).display(),
       "conflict resolution " + hex + " references stale merge input " + in_text},
      {NWayMergeError::unknown_source(id, node).display(),
       "conflict resolution " + hex + " references unknown source node Node { input: " + in_text + ", node: 7 }"},
      {NWayMergeError::unknown_source(id, tomb).display(),
       "conflict resolution " + hex + " references unknown source node Tombstone { input: " + in_text +
           ", base_node: 3 }"},
      {NWayMergeError::incompatible_selections(id).display(),
       "conflict " + hex + " has incompatible exact source selections"},
      {NWayMergeError::from_tree(tree::TreeError::too_many_nodes()).display(),
       "normalized tree contains too many nodes"},
      {ConflictResolutionError{tomb, id}.display(),
       "source Tombstone { input: " + in_text + ", base_node: 3 } is not a candidate for conflict " + hex},
      {tree::AstAdapterError::from_merge(NWayMergeError::base_revision_given()).display(),
       "normalized tree merge error: revision 0 is reserved for the merge base"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace kelm::merge::kernel::conflict
