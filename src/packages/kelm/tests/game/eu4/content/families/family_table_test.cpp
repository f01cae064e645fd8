/*
 * Pins the contents of the built-in content family table row by row and policy by policy. Some
 * tests index single descriptors, while others collect the rows that satisfy a condition and
 * compare the whole list, so a policy that spreads to a wrong row is noticed too. The last part
 * covers the definition modules attached to descriptors, first in the real table and then by
 * running the derivation on a small handmade list. The order of rows matters throughout, because
 * rows are identified by their position.
 */
#include "kelm/game/eu4/content/families/family_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/content/merged_definition_files.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::content::families {
namespace {

std::span<const ContentFamilyDescriptor> table() { return eu4().descriptors(); }

// One-based row numbers of the table whose descriptors satisfy `pred`.
template <typename Pred>
std::vector<int> rows_where(Pred pred) {
  // Rows count from one here but t[...] counts from zero: row 70 in the lists below is t[69],
  // common/ideas.
  std::vector<int> out;
  const auto t = table();
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (pred(t[i])) out.push_back(static_cast<int>(i) + 1);
  }
  return out;
}

TEST(FamilyTable, SizeMatchersAndInvariants) {
  const auto t = table();
  ASSERT_EQ(t.size(), kEu4FamilyCount);
  // The count ties the number of prefix rows to the table, so turning a row from prefix to exact
  // fails here even when the total stays the same.
  EXPECT_EQ(std::count_if(t.begin(), t.end(),
                          [](const auto& d) { return d.matcher.kind == ContentFamilyMatcher::Kind::Prefix; }),
            119);
  // The path alone is the key, without the matcher kind, so a prefix row and an exact row may not
  // share a path either.
  std::set<std::string_view> paths;
  for (const auto& d : t) {
    ASSERT_TRUE(d.merge_key_source.has_value()) << d.id.as_str();
    // The key source is held twice, once on the descriptor and once in its merge policies. Code
    // may read either one, so a row that changes one must change the other.
    EXPECT_EQ(*d.merge_key_source, d.merge_policies.merge_key_source) << d.id.as_str();
    EXPECT_TRUE(d.capabilities.semantic_complete);
    EXPECT_FALSE(d.capabilities.graph_ready);
    EXPECT_TRUE(d.capabilities.merge_ready);
    EXPECT_TRUE(paths.insert(d.matcher.path.as_str()).second) << "no two rows share a path: " << d.matcher.path;
  }
}

TEST(FamilyTable, SpotChecksOfRows) {
  const auto t = table();
  const auto scopes = model::scope::base_scopes();
  const auto& first = t[0];
  EXPECT_EQ(first.matcher.path.as_str(), "events/common/new_diplomatic_actions");
  EXPECT_EQ(first.script_file_kind.as_str(), "new_diplomatic_actions");
  EXPECT_EQ(first.module_name_rule, ModuleNameRule(module_name::Tail{"new_diplomatic_actions"}));
  // Scope ids come from the shared base scopes and are compared by value, so the test does not
  // assume particular numbers.
  EXPECT_EQ(first.scope_policy.root_scope, RootScope::known(scopes.country));
  EXPECT_EQ(first.scope_policy.from_alias, scopes.country);

  const auto& events = t[4];
  EXPECT_EQ(events.id.as_str(), "events");
  EXPECT_EQ(events.merge_policies.merge_key_source, MergeKeySource(key_source::FieldValue{"id"}));
  const std::array<std::string_view, 1> option = {"option"};
  // Blocks nested in an event are paired by their own key except for option, whose name field is
  // used as the key.
  EXPECT_EQ(events.merge_policies.nested_merge_key_source, MergeKeySource(key_source::ChildFieldValue{"name", option}));
  EXPECT_EQ(events.merge_policies.list, ListMergePolicy::UnionWithRename);
  EXPECT_TRUE(events.merge_policies.edit_wins_over_remove);
  EXPECT_EQ(events.capabilities.dedup_policy, DedupPolicy::CrossFileOnly);
  EXPECT_FALSE(events.scope_policy.root_scope.is_known());

  const auto& defines_lua = t[10];
  EXPECT_EQ(defines_lua.id.as_str(), "common/defines");
  // This is the row for the single file common/defines.lua; the row before it covers the folder
  // common/defines.
  EXPECT_EQ(defines_lua.matcher.kind, ContentFamilyMatcher::Kind::Exact);
  EXPECT_EQ(defines_lua.conflict_policy, ConflictPolicy::MergeLeaf);
  EXPECT_TRUE(std::holds_alternative<key_source::LeafPath>(*defines_lua.merge_key_source));

  const auto& estate_action = t[58];
  EXPECT_EQ(estate_action.script_file_kind.as_str(), "other");
  EXPECT_EQ(estate_action.module_name_rule, ModuleNameRule(module_name::Static{"estate_action"}));

  const auto& buildings = t[66];
  EXPECT_EQ(buildings.scope_policy.root_scope, RootScope::known(scopes.province));
  EXPECT_EQ(buildings.merge_policies.one_sided_removal, OneSidedRemovalPolicy::PreserveIfParentSurvives);

  const auto& interface = t[80];
  // A wrong key source kind yields null here, and the assertion stops the test before gui is read.
  const auto* gui = std::get_if<key_source::ContainerChildFieldValue>(&interface.merge_policies.merge_key_source);
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->containers.size(), 4u);
  EXPECT_EQ(gui->child_key_field, "name");
  ASSERT_EQ(gui->child_types.size(), 38u);
  EXPECT_EQ(gui->child_types.front(), "windowType");
  // windowType and WindowType are two entries of the list, so removing one as an apparent
  // duplicate would change the count and the order.
  EXPECT_EQ(gui->child_types[1], "WindowType");
  EXPECT_EQ(gui->child_types.back(), "cursorType");
  EXPECT_EQ(interface.merge_policies.scalar, ScalarMergePolicy::GuiWidget);

  const auto& tradegoods = t[119];
  // Single fields can override the scalar policy of their row: here one modifier takes the larger
  // value and another the average. The comparison is of an ordered vector, so the order of the
  // rules counts.
  EXPECT_EQ(tradegoods.merge_policies.scalar_reducer_rules,
            (std::vector<ScalarReducerRule>{{{"global_colonial_growth"}, ScalarMergePolicy::Max},
                                            {{"province_trade_power_modifier"}, ScalarMergePolicy::Avg}}));
  const auto& history = t[15];
  ASSERT_EQ(history.merge_policies.divergent_block_rules.size(), 4u);
  EXPECT_EQ(history.merge_policies.divergent_block_rules[3].first, "army_names");

  EXPECT_EQ(t[141].id.as_str(), "userdir.txt");
  EXPECT_EQ(t[138].id.as_str(), "trigger_profile.txt");
  EXPECT_EQ(t[125].id.as_str(), "map/area");
}

// Each list is complete for its policy. Inserting a row in the middle of the table shifts the
// later numbers, so the lists and the indexes in the other tests must then be updated together.
TEST(FamilyTable, PolicyGroupsCoverTheirRows) {
  using P = ScalarMergePolicy;
  EXPECT_EQ(rows_where([](const auto& d) { return d.merge_policies.scalar == P::Sum; }),
            (std::vector<int>{25, 34, 35, 41, 58, 68, 70}));
  EXPECT_EQ(rows_where([](const auto& d) { return d.merge_policies.scalar == P::LastWriter; }),
            (std::vector<int>{4, 5, 6, 10, 11, 22, 67, 80}));
  EXPECT_EQ(rows_where([](const auto& d) { return d.merge_policies.list == ListMergePolicy::Replace; }),
            (std::vector<int>{22, 67, 72, 77, 120}));
  // Row 98 is common/governments, t[97] in the module test below.
  EXPECT_EQ(rows_where([](const auto& d) { return d.merge_policies.list == ListMergePolicy::OrderedUnion; }),
            (std::vector<int>{66, 98}));
  EXPECT_EQ(rows_where([](const auto& d) { return d.merge_policies.block == BlockMergePolicy::Replace; }),
            (std::vector<int>{121, 130, 136}));
  EXPECT_EQ(rows_where([](const auto& d) {
              return std::holds_alternative<key_source::FieldValue>(d.merge_policies.merge_key_source);
            }),
            (std::vector<int>{5, 33, 74, 79, 137, 138, 140}));
  // Row 5 is events, whose policy is CrossFileOnly; the condition accepts every policy but None,
  // so the list does not tell the kinds apart.
  EXPECT_EQ(rows_where([](const auto& d) { return d.capabilities.dedup_policy != DedupPolicy::None; }),
            (std::vector<int>{4, 5, 6, 7, 8, 70}));
  EXPECT_EQ(rows_where([](const auto& d) { return d.conflict_policy != ConflictPolicy::Rename; }),
            (std::vector<int>{8, 10, 11}));
  EXPECT_EQ(rows_where([](const auto& d) { return d.scope_policy.dynamic_scope; }),
            (std::vector<int>{2, 3, 7, 8, 74, 79, 81, 82, 83, 115}));
}

TEST(FamilyTable, DefinitionModuleFamilies) {
  // The gaps carry meaning as much as the numbers: rows 49 to 56 are absent, and the checks on
  // t[48] and t[54] at the end of this test look at two of them.
  const std::vector<int> module_rows = {
      7,   8,   9,   12,  13,  14,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,
      35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  57,  58,  59,
      60,  62,  63,  64,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  84,  85,
      86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  101, 102, 103, 104, 105, 106,
      107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124};
  EXPECT_EQ(rows_where([](const auto& d) { return d.definition_module() != nullptr; }), module_rows);

  const auto t = table();
  const DefinitionModulePolicy* ideas = t[69].definition_module();
  ASSERT_NE(ideas, nullptr);
  // The output file lies in the module's own folder, and its zzz_ prefix sorts after names that
  // begin with digits in ascending path order. Here duplicates are all kept, whereas governments
  // below lets the later definition win.
  EXPECT_EQ(*ideas, (DefinitionModulePolicy{DefinitionKey::AssignmentKey, FileOrder::NormalizedPathAscending,
                                            DuplicateDefinitionsPolicy::PreserveAll, "common/ideas/zzz_kelm_ideas.txt",
                                            "common/ideas", DefinitionOutputMode::ReplaceNamespace, 3}));
  const DefinitionModulePolicy* governments = t[97].definition_module();
  ASSERT_NE(governments, nullptr);
  EXPECT_EQ(*governments,
            (DefinitionModulePolicy{DefinitionKey::AssignmentKey, FileOrder::NormalizedPathAscending,
                                    DuplicateDefinitionsPolicy::LaterDefinitionWins,
                                    "common/governments/zzz_kelm_governments.txt", "common/governments",
                                    DefinitionOutputMode::ReplaceNamespace, 1}));
  // A null module would crash this line, but row 7 is in the list compared above.
  EXPECT_EQ(t[6].definition_module()->output_path, "common/scripted_effects/zzz_kelm_scripted_effects.txt");
  // The game loads these by file name: technologies as common/technology.txt names them, province
  // names by culture or tag. A merged module file of either would be loaded by nobody.
  EXPECT_EQ(t[48].definition_module(), nullptr);  // common/province_names
  EXPECT_EQ(t[54].definition_module(), nullptr);  // common/technologies
}

TEST(FamilyTable, DerivationSkipsWhatDoesNotQualify) {
  std::vector<ContentFamilyDescriptor> ds;
  // The lambda fills the descriptor's own key source and leaves merge_policies at its default, so
  // the derivation is tested on the descriptor's field.
  auto keyed = [&](ContentFamilyDescriptor d, MergeKeySource source) {
    d.merge_key_source = source;
    ds.push_back(std::move(d));
  };
  // Each case from a to f breaks one condition: a is the excluded countries folder, b has leaf
  // path keys, c is an exact file, d lies outside common, e is common itself with no folder below
  // it, and f has no key source.
  keyed(ContentFamilyDescriptor::prefix("a", "common/countries"), key_source::AssignmentKey{});
  keyed(ContentFamilyDescriptor::prefix("b", "common/x"), key_source::LeafPath{});
  keyed(ContentFamilyDescriptor::exact("c", "common/x.txt"), key_source::AssignmentKey{});
  keyed(ContentFamilyDescriptor::prefix("d", "other/x"), key_source::AssignmentKey{});
  keyed(ContentFamilyDescriptor::prefix("e", "common"), key_source::AssignmentKey{});
  ds.push_back(ContentFamilyDescriptor::prefix("f", "common/y"));  // no merge keys
  // The one descriptor that qualifies has a nested folder and a key source other than
  // AssignmentKey, so neither of these rules a family out.
  keyed(ContentFamilyDescriptor::prefix("g", "common/z/deep"), key_source::ChildFieldValue{"k", {}});
  // The call works on the descriptors in place, and the modules are read back from ds afterwards.
  merged_definition_file_names(ds);
  // The bound i + 1 < size leaves out the last of the seven, so indices 0 to 5 must have no
  // module.
  for (std::size_t i = 0; i + 1 < ds.size(); ++i) EXPECT_EQ(ds[i].definition_module(), nullptr) << ds[i].id.as_str();
  ASSERT_NE(ds.back().definition_module(), nullptr);
  // The file name takes the last folder of the prefix, deep, while the directory keeps the full
  // prefix common/z/deep.
  EXPECT_EQ(ds.back().definition_module()->output_path, "common/z/deep/zzz_kelm_deep.txt");
}

}  // namespace
}  // namespace kelm::game::eu4::content::families
