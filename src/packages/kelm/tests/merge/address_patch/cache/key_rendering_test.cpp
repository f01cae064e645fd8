/*
 * Pins the text that the key renderers produce from merge policies and key sources, and the cache
 * key material built on top of it. One fully populated policy set serves two tests: its rendering
 * is compared word for word, and copies of it with a single field altered must give distinct
 * texts. The remaining tests cover the key source variants one by one, and the prefixes, contents
 * and length of the diff and base key material.
 */
#include "kelm/merge/address_patch/cache/key_rendering.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace kelm::merge::address_patch::cache {
namespace {

namespace content = game::eu4::content;
namespace ks = game::eu4::content::key_source;

constexpr std::array<std::string_view, 2> kContainers{"spriteTypes", "objectTypes"};
constexpr std::array<std::string_view, 1> kTypes{"spriteType"};
constexpr std::array<std::string_view, 2> kSuffix{"modifier", "tax"};

// Sets the thirteen policy fields to values that differ from a default-constructed MergePolicies,
// so a renderer that skipped a field or printed its default would fail the pinned text. Changing a
// value here also means changing that text and checking that the matching variant in the last
// policy test still differs.
content::MergePolicies every_field_set() {
  content::MergePolicies p;
  p.merge_key_source = ks::ContainerChildFieldValue{kContainers, "name", kTypes};
  // The embedded quote is there to exercise escaping: it must come out as na\"me, with a
  // backslash, inside the quoted text.
  p.nested_merge_key_source = ks::ChildFieldValue{"na\"me", kTypes};
  p.nested_insertion = content::NestedInsertionPolicy::SourceIsolatedAppend;
  p.scalar = content::ScalarMergePolicy::GuiWidget;
  p.scalar_reducer_rules = {{{kSuffix.begin(), kSuffix.end()}, content::ScalarMergePolicy::Max}};
  p.list = content::ListMergePolicy::OrderedUnion;
  p.one_sided_removal = content::OneSidedRemovalPolicy::PreserveBooleanAlternatives;
  p.block = content::BlockMergePolicy::Replace;
  p.boolean = content::BooleanMergePolicy::And;
  p.divergent_block = content::DivergentBlockPolicy::BooleanOr;
  // Two rules in non-alphabetical order, so the expected text also shows that rules are rendered
  // in the order given, trigger before effect, and not sorted.
  p.divergent_block_rules = {{"trigger", content::DivergentBlockPolicy::Union},
                             {"effect", content::DivergentBlockPolicy::LastWriter}};
  p.named_container = content::NamedContainerPolicy::ScrollStack;
  p.edit_wins_over_remove = true;
  return p;
}

// The rendering keys cache entries on disk: changing it silently turns every stored entry into a
// miss, so its text is pinned.
TEST(KeyRendering, PinnedTextNamesEveryField) {
  EXPECT_EQ(render_merge_policies(every_field_set()),
            "MergePolicies { merge_key_source: ContainerChildFieldValue { containers: [\"spriteTypes\", "
            "\"objectTypes\"], child_key_field: \"name\", child_types: [\"spriteType\"] }, "
            "nested_merge_key_source: ChildFieldValue { child_key_field: \"na\\\"me\", child_types: "
            "[\"spriteType\"] }, nested_insertion: SourceIsolatedAppend, scalar: GuiWidget, "
            "scalar_reducer_rules: [ScalarReducerRule { path_suffix: [\"modifier\", \"tax\"], reducer: Max }], "
            "list: OrderedUnion, one_sided_removal: PreserveBooleanAlternatives, block: Replace, boolean: And, "
            "divergent_block: BooleanOr, divergent_block_rules: [(\"trigger\", Union), (\"effect\", LastWriter)], "
            "named_container: ScrollStack, edit_wins_over_remove: true }");
  // Default policies still name all the fields, with empty rule lists shown as [], so a field left
  // at its default remains part of the text.
  EXPECT_EQ(render_merge_policies(content::MergePolicies{}),
            "MergePolicies { merge_key_source: AssignmentKey, nested_merge_key_source: AssignmentKey, "
            "nested_insertion: MatchByKey, scalar: Conflict, scalar_reducer_rules: [], list: Union, "
            "one_sided_removal: Remove, block: Recursive, boolean: Or, divergent_block: Recurse, "
            "divergent_block_rules: [], named_container: Conflict, edit_wins_over_remove: false }");
}

TEST(KeyRendering, KeySourcesRenderVariantAndFields) {
  const struct {
    content::MergeKeySource source;
    std::string_view text;
  } cases[] = {
      {ks::AssignmentKey{}, "AssignmentKey"},
      {ks::FieldValue{"id"}, "FieldValue { field: \"id\" }"},
      {ks::ContainerChildKey{}, "ContainerChildKey"},
      {ks::ContainerChildFieldValue{{}, "name", {}},
       "ContainerChildFieldValue { containers: [], child_key_field: \"name\", child_types: [] }"},
      {ks::ChildFieldValue{"name", kTypes}, "ChildFieldValue { child_key_field: \"name\", child_types: [\"spriteType\"] }"},
      {ks::LeafPath{}, "LeafPath"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_merge_key_source(c.source), c.text);
}

// Every single changed field gives another text, and so another cache key.
TEST(KeyRendering, EachChangedFieldChangesTheText) {
  const content::MergePolicies base = every_field_set();
  // One copy per policy field, 13 in total. A field added to MergePolicies needs one more copy and
  // one more changed line here, since nothing else in this test would notice it.
  std::vector<content::MergePolicies> variants(13, base);
  variants[0].merge_key_source = ks::FieldValue{"name"};
  // Keeps the same variant and child types and drops just the quote from the field name, so the
  // difference lies inside the key source and not in its kind.
  variants[1].nested_merge_key_source = ks::ChildFieldValue{"name", kTypes};
  variants[2].nested_insertion = content::NestedInsertionPolicy::MatchByKey;
  variants[3].scalar = content::ScalarMergePolicy::Sum;
  // The rule and its path suffix stay; the reducer alone goes from Max to Min.
  variants[4].scalar_reducer_rules[0].reducer = content::ScalarMergePolicy::Min;
  variants[5].list = content::ListMergePolicy::Replace;
  variants[6].one_sided_removal = content::OneSidedRemovalPolicy::Remove;
  variants[7].block = content::BlockMergePolicy::Recursive;
  variants[8].boolean = content::BooleanMergePolicy::Replace;
  variants[9].divergent_block = content::DivergentBlockPolicy::Recurse;
  // Leaves the trigger rule and removes the effect rule, so the length of the list has to show in
  // the text.
  variants[10].divergent_block_rules.pop_back();
  variants[11].named_container = content::NamedContainerPolicy::SuffixRename;
  variants[12].edit_wins_over_remove = false;
  // The set merges equal texts, so two variants that render alike, or one that renders like the
  // base, would make it smaller than the expected 13 + 1 = 14.
  std::set<std::string> texts{render_merge_policies(base)};
  for (const auto& v : variants) texts.insert(render_merge_policies(v));
  EXPECT_EQ(texts.size(), variants.size() + 1);
}

TEST(KeyRendering, KeyMaterial) {
  content::MergePolicies p;
  p.nested_merge_key_source = ks::FieldValue{"id"};
  // The diff key spells out both key sources in full and carries none of the other policies,
  // whereas the base key below has a policies part. The two also start with different version
  // tags.
  EXPECT_EQ(diff_key_material("k1", ks::LeafPath{}, p),
            "parent-relative-v10 k1 kernel=legacy merge_key=LeafPath nested_merge_key=FieldValue { field: \"id\" }");
  const std::string base = base_key_material("k1", ks::LeafPath{}, p);
  EXPECT_TRUE(base.starts_with("parent-relative-v11 k1 kernel=legacy merge_key=LeafPath policies=")) << base;
  // Exactly 64 characters follow policies=, fewer than the rendered default policies take, so the
  // policies go in as a condensed value and not as readable text.
  EXPECT_EQ(base.size(), std::string_view("parent-relative-v11 k1 kernel=legacy merge_key=LeafPath policies=").size() + 64);
  // The unit key and merge key stay the same, so the inequality can come only from the policies
  // part reacting to a changed scalar policy.
  p.scalar = content::ScalarMergePolicy::Sum;
  EXPECT_NE(base_key_material("k1", ks::LeafPath{}, p), base);
}

}  // namespace
}  // namespace kelm::merge::address_patch::cache
