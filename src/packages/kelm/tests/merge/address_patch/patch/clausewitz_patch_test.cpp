/*
 * Builds patches of each kind around small parsed statements and values and checks the address
 * each one gets, which is a path plus a key. patch_address takes the patch together with the merge
 * policies, because a Union rule changes the key of an inserted or removed statement from its
 * plain name to one holding a digest of its content. The remaining tests cover equality, which is
 * stricter than equality of addresses since it includes source spans, and the debug text.
 */
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"
#include "kelm/game/eu4/script/canonical_encoding.h"

namespace kelm::merge::address_patch::patch {
namespace {

using testing::parse_statement;
using testing::parse_value;
namespace content = game::eu4::content;

// For potential the lookup passes the first entry, stops at Union and must not let the third entry
// override it.
content::MergePolicies union_for(std::string_view key) {
  content::MergePolicies policies;
  // An earlier rule of another key and a later rule of the same key must not count.
  policies.divergent_block_rules = {{"other", content::DivergentBlockPolicy::LastWriter},
                                    {key, content::DivergentBlockPolicy::Union},
                                    {key, content::DivergentBlockPolicy::LastWriter}};
  return policies;
}

TEST(PatchAddressTest, KeysEveryVariantByItsTable) {
  const PatchPath path{"country_decisions", "my_decision"};
  const AstStatement node = parse_statement("potential = { tag = FRA }");
  const AstValue item = parse_value("{ a b }");
  const AstValue one = parse_value("1");
  // Taken from the same digest function as the keys, so the cases fix how a key is put together
  // and not the digest's own value.
  const std::string item_digest = value_digest(item);
  struct Case {
    ClausewitzPatch patch;
    std::string key;
  };
  // Of the numbers in a list item patch just the first reaches the key: target {2, {5, 7}} ends in
  // occurrence::2, and occurrence {0, 3} ends in occurrence::0. A rename is addressed by its old
  // key, so two renames of one key under the same path share an address whatever their new names
  // are.
  const Case cases[] = {
      {SetValue{path, "k", one, parse_value("2")}, "k"},
      {RemoveNode{path, "potential", node}, "potential"},
      {InsertNode{path, "potential", node}, "potential"},
      {AppendListItem{path, "add", item, ListItemTarget{2, {5, 7}}},
       "__list_item__::add::" + item_digest + "::occurrence::2"},
      {RemoveListItem{path, "add", item, ListItemOccurrence{0, 3}},
       "__list_item__::add::" + item_digest + "::occurrence::0"},
      {ReplaceBlock{path, "potential", node, node}, "potential"},
      {AppendBlockItem{path, item}, "__append_block_item__::" + item_digest},
      {RemoveBlockItem{path, item}, "__remove_block_item__::" + item_digest},
      {Rename{path, "old", "new"}, "__rename__::old"},
  };
  for (const auto& c : cases) {
    const PatchAddress address = patch_address(c.patch, content::MergePolicies{});
    EXPECT_EQ(address.path, path) << c.patch;
    EXPECT_EQ(address.key, c.key) << c.patch;
  }
}

TEST(PatchAddressTest, UnionRuleGivesEachInsertedOrRemovedStatementItsOwnAddress) {
  const AstStatement a = parse_statement("potential = { tag = FRA }");
  // Same content as a with other whitespace, line breaks and a comment, so the nodes differ while
  // their digests must agree.
  const AstStatement a_elsewhere = parse_statement("\n\n  potential = {\n tag = FRA # moved\n }");
  const AstStatement b = parse_statement("potential = { tag = ENG }");
  ASSERT_NE(a, a_elsewhere);  // spans differ
  const auto unioned = union_for("potential");

  EXPECT_EQ(patch_address(RemoveNode{{}, "potential", a}, {}).key, "potential");
  EXPECT_EQ(patch_address(RemoveNode{{}, "potential", a}, unioned).key, "__node__::potential::" + statement_digest(a));
  // The Union rule here belongs to other_key, so nothing matches potential and the plain key
  // stays.
  EXPECT_EQ(patch_address(RemoveNode{{}, "potential", a}, union_for("other_key")).key, "potential");

  const auto insert_a = patch_address(InsertNode{{}, "potential", a}, unioned);
  EXPECT_EQ(insert_a, patch_address(InsertNode{{}, "potential", a_elsewhere}, unioned));
  EXPECT_NE(insert_a, patch_address(InsertNode{{}, "potential", b}, unioned));
  // Without a rule, insertions of different content under one key share an address; with Union, as
  // just above, they are kept apart.
  EXPECT_EQ(patch_address(InsertNode{{}, "potential", a}, {}), patch_address(InsertNode{{}, "potential", b}, {}));

  // A rule other than Union keeps the plain key, as the first rule of the key decides.
  content::MergePolicies last_writer_first;
  last_writer_first.divergent_block_rules = {{"potential", content::DivergentBlockPolicy::LastWriter},
                                             {"potential", content::DivergentBlockPolicy::Union}};
  EXPECT_EQ(patch_address(InsertNode{{}, "potential", a}, last_writer_first).key, "potential");
}

TEST(PatchAddressTest, OccurrenceSuffixAndTopLevelPath) {
  const AstValue v = parse_value("yes");
  for (const ListItemInsertion insertion : {ListItemInsertion{0, 0}, ListItemInsertion{4, 9}}) {
    const auto address = patch_address(AppendListItem{{}, "k", v, ListItemTarget{1, insertion}}, {});
    EXPECT_TRUE(address.key.ends_with("::occurrence::1")) << address.key;
    EXPECT_TRUE(address.path.empty());
  }
  // Appending and removing the same occurrence of a list item meet at one address, although slot
  // and ordinal differ. Block items instead carry separate append and remove prefixes, so the two
  // operations on one item stay apart.
  EXPECT_EQ(patch_address(AppendListItem{{}, "k", v, {1, {0, 0}}}, {}),
            patch_address(RemoveListItem{{}, "k", v, {1, 6}}, {}));
  EXPECT_NE(patch_address(AppendBlockItem{{"b"}, v}, {}), patch_address(RemoveBlockItem{{"b"}, v}, {}));
}

TEST(ClausewitzPatchTest, EqualitySeesSpansAndCopiesAreEqual) {
  const AstStatement here = parse_statement("a = { b = 1 }");
  const AstStatement there = parse_statement("\na = { b = 1 }");
  const ClausewitzPatch patch = ReplaceBlock{{"x"}, "a", here, here};
  const ClausewitzPatch copy = patch;
  EXPECT_EQ(copy, patch);
  // The two statements differ by a leading newline alone, which shifts the spans and is enough to
  // make the patches unequal.
  EXPECT_NE(patch, (ClausewitzPatch{ReplaceBlock{{"x"}, "a", here, there}}));
  EXPECT_NE(patch, (ClausewitzPatch{InsertNode{{"x"}, "a", here}}));
  EXPECT_NE(ClausewitzPatch(Rename{{}, "a", "b"}), ClausewitzPatch(Rename{{}, "a", "c"}));
}

TEST(ClausewitzPatchTest, DebugTextNamesTheVariantAndItsFields) {
  const std::string text =
      debug_text(AppendListItem{{"p"}, "k", parse_value("v"), ListItemTarget{1, ListItemInsertion{2, 3}}});
  // The parts are searched for one by one, which leaves their order and the layout between them
  // open. The rename check below does fix the order of its two keys.
  for (const char* part : {"AppendListItem", "path: [\"p\"]", "key: \"k\"", "value:", "target_occurrence:",
                           "identity_ordinal: 1", "source_slot: 2", "target_ordinal: 3"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  EXPECT_NE(debug_text(Rename{{}, "a", "b"}).find("old_key: \"a\", new_key: \"b\""), std::string::npos);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch
