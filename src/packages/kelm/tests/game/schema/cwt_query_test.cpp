// Query indexes and lookups: roots of a path, the scope relation, alias overloads, numeric
// specifications and the predicates over rule texts.

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

namespace kelm::game::schema::query {
namespace {

using testing::builtin;
using testing::game_path;
using testing::query_from_rules;

// roots_for_path yields indexes into the pack's root list. They are turned into names in the order
// received, so the expectations below also fix that order.
std::vector<std::string> root_names(const CwtQuery& q, std::string_view path) {
  std::vector<std::string> out;
  for (const auto i : q.roots_for_path(game_path(path))) out.push_back(q.pack().roots[i].name);
  return out;
}

TEST(CwtQuery, RootsForPathOnTheBuiltinPack) {
  EXPECT_EQ(root_names(builtin(), "common/ideas/00_basic_ideas.txt"), (std::vector<std::string>{"idea", "idea_group"}));
  EXPECT_EQ(root_names(builtin(), "map/area.txt"), (std::vector<std::string>{"area"}));
  // Path matching ignores case, for the directory as well as the file name.
  EXPECT_EQ(root_names(builtin(), "MAP/Area.TXT"), (std::vector<std::string>{"area"}));
  // The area type belongs to one file, so a longer path that merely starts with that file's path
  // does not match.
  EXPECT_TRUE(root_names(builtin(), "map/area.txt/deeper").empty());
  EXPECT_TRUE(root_names(builtin(), "nowhere/x.txt").empty());
}

// Builds the pack by hand to control the order of the roots: index 0 covers `common`, index 1 has
// the same name but covers `common/x`, and index 2 covers the whole game directory.
TEST(CwtQuery, DuplicateRootNamesAndDeepestMatch) {
  CompiledRulePack pack;
  CompiledRoot a;
  a.name = "same";
  a.path = SchemaDirectory{SchemaDirectory::Kind::Directory, "common"};
  CompiledRoot b = a;
  b.path = SchemaDirectory{SchemaDirectory::Kind::Directory, "common/x"};
  // The single field tells this root from its namesake when it is looked up by name.
  b.fields.push_back(CompiledRuleField{"marker", {}, {}, {}, {}});
  CompiledRoot c = a;
  c.name = "root";
  c.path = SchemaDirectory{SchemaDirectory::Kind::GameRoot, {}};
  pack.roots = {a, b, c};
  const auto q = CwtQuery::from_arc(std::make_shared<const CompiledRulePack>(pack));
  ASSERT_NE(q.root("same"), nullptr);
  EXPECT_EQ(q.root("same")->fields.size(), 1u) << "the later root of a name wins";
  // This file lies below all three directories, but just the deepest match, index 1, is returned.
  EXPECT_EQ(q.roots_for_path(game_path("common/x/y.txt")), (std::vector<std::size_t>{1}));
  // `common/x` does not contain this file, so `common` at index 0 is now the deepest, and the game
  // root still gives way.
  EXPECT_EQ(q.roots_for_path(game_path("common/y.txt")), (std::vector<std::size_t>{0}));
}

TEST(CwtQuery, ScopeRelationOnTheBuiltinPack) {
  const auto& q = builtin();
  // The relation has a direction: a trade node is accepted where a province is asked for, but not
  // the other way round, as the next line shows.
  EXPECT_TRUE(q.scope_matches("province", "trade_node"));
  EXPECT_FALSE(q.scope_matches("trade_node", "province"));
  EXPECT_TRUE(q.scope_matches("country", "Country"));
  EXPECT_TRUE(q.scope_matches("any", "unknown"));
  EXPECT_TRUE(q.scope_matches("unknown", "any"));
  // Scope names the pack does not know still match themselves; two different unknown names do not
  // match.
  EXPECT_TRUE(q.scope_matches("unknown", "unknown"));
  EXPECT_FALSE(q.scope_matches("unknown", "other"));
  // This check is stricter about case than scope_matches. The defined name `Trade Node` and the
  // alias `tradenode` are listed, but the mixed form `Tradenode` is neither, so it counts as
  // unlisted.
  EXPECT_FALSE(q.is_unlisted_scope("Trade Node"));
  EXPECT_FALSE(q.is_unlisted_scope("tradenode"));
  EXPECT_TRUE(q.is_unlisted_scope("Tradenode"));
  EXPECT_FALSE(q.is_unlisted_scope("any"));
  // Expands a scope to the names accepted in its place, so the names of the trade node appear
  // under province.
  EXPECT_EQ(q.scope_values("province"), (std::vector<std::string>{"province", "trade_node", "tradenode"}));
  EXPECT_TRUE(q.scope_values("nonsense").empty());
  const auto all = q.scope_values("any");
  EXPECT_EQ(all, q.pack().scopes);
}

TEST(CwtQuery, WithoutScopeDefinitionsOnlyEqualityAndAnyMatch) {
  const auto q = query_from_rules("x = { y = int }");
  // With no definitions there is no list to be missing from, so even an arbitrary name is not
  // reported.
  EXPECT_FALSE(q.is_unlisted_scope("anything"));
  EXPECT_FALSE(q.scope_matches("a", "b"));
  EXPECT_FALSE(q.scope_group_matches("a", "b"));
}

// Lookup needs both category and name: `effect:x` and `x:x` share a name but must not mix.
TEST(CwtQuery, AliasOverloadsByCategoryAndName) {
  const auto q = query_from_rules("alias[effect:x] = int\nalias[effect:x] = bool\nalias[x:x] = scalar\n");
  const auto effects = q.alias_overloads(CompiledAliasCategory::from_name("effect"), "x");
  ASSERT_EQ(effects.size(), 2u);
  // Overloads come back here in source order, int before bool, while the field matching of rule
  // binding puts the newest first.
  EXPECT_EQ(effects.front()->value.text, "int");
  EXPECT_EQ(effects.back()->value.text, "bool");
  EXPECT_EQ(q.alias_overloads(CompiledAliasCategory::from_name("x"), "x").size(), 1u);
  EXPECT_TRUE(q.alias_overloads(CompiledAliasCategory::from_name("trigger"), "x").empty());
  EXPECT_TRUE(q.alias_overloads(CompiledAliasCategory::from_name("effect"), "y").empty());
}

TEST(CwtQuery, AliasCategoryNames) {
  EXPECT_EQ(CompiledAliasCategory::from_name("trigger").kind, CompiledAliasCategory::Kind::Trigger);
  // Category names are case-sensitive. `Trigger` is not the built-in trigger category, so it
  // becomes Other and keeps its own spelling for display.
  const auto other = CompiledAliasCategory::from_name("Trigger");
  EXPECT_EQ(other.kind, CompiledAliasCategory::Kind::Other);
  EXPECT_EQ(other.display(), "Trigger");
  EXPECT_EQ(CompiledAliasCategory::from_name("").kind, CompiledAliasCategory::Kind::Other);
}

struct NumericCase {
  const char* text;
  std::optional<std::string> label;  // absent: no numeric spec
};

// Labels are normalized, not copied from the rule: blanks vanish, `1.0` becomes `1` and `1e21` is
// written out in full. The rejected rows include a lower bound of `inf`, a single number without
// `..`, text after the bracket, and 9223372036854775808, which is one more than a signed 64-bit
// integer can hold.
TEST(CwtQuery, NumericSpecsAndLabels) {
  const NumericCase cases[] = {
      {"int", "int"},
      {"float", "float"},
      {"bool", "bool"},
      {"int[0..inf]", "int[0..inf]"},
      {"int[ -5 .. 5 ]", "int[-5..5]"},
      {"int[-3..7]", "int[-3..7]"},
      {"float[-inf..1.5]", "float[-inf..1.5]"},
      {"float[0.5..inf]", "float[0.5..inf]"},
      {"float[1.0..2]", "float[1..2]"},
      {"float[0..1e21]", "float[0..1000000000000000000000]"},
      {"int[inf..5]", std::nullopt},
      {"int[5]", std::nullopt},
      {"Int", std::nullopt},
      {"integer[1..2]", std::nullopt},
      {"int[1..2]x", std::nullopt},
      {"int[1..9223372036854775808]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto spec = numeric_spec(CompiledRuleValue{CompiledRuleValue::Kind::Typed, c.text, {}});
    ASSERT_EQ(spec.has_value(), c.label.has_value()) << c.text;
    if (spec) {
      EXPECT_EQ(numeric_spec_label(*spec), *c.label) << c.text;
    }
  }
  // A block never has a numeric spec, even if its text happens to read `int`.
  EXPECT_FALSE(numeric_spec(CompiledRuleValue{CompiledRuleValue::Kind::Block, "int", {}}));
  const auto spec = numeric_spec(CompiledRuleValue{CompiledRuleValue::Kind::Scalar, "int[0..inf]", {}});
  ASSERT_TRUE(spec && spec->int_range);
  EXPECT_EQ(spec->int_range->min, 0);
  // An upper bound of `inf` is stored as an absent maximum, not as a large number.
  EXPECT_FALSE(spec->int_range->max);
}

TEST(CwtQuery, TypeReferencesAndKeyFilters) {
  EXPECT_TRUE(is_type_reference("<x>"));
  EXPECT_FALSE(is_type_reference("<>"));
  EXPECT_FALSE(is_type_reference("<a b>"));
  // The three bytes are U+3000, the ideographic space, which counts as a blank just like the ASCII
  // one. The literal is split because `b` is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_FALSE(is_type_reference("<a\xE3\x80\x80" "b>"));
  EXPECT_FALSE(is_type_reference("<x"));
  using F = CompiledTypeKeyFilter;
  // Edge cases of empty filters: an empty prefix accepts any key, an empty include list accepts
  // none, and an empty exclude list rejects none.
  EXPECT_TRUE((F{F::Kind::Prefix, {}, ""}).matches("anything"));
  EXPECT_FALSE((F{F::Kind::Include, {}, {}}).matches("x"));
  EXPECT_TRUE((F{F::Kind::Exclude, {}, {}}).matches("x"));
  const auto* idea = builtin().root("idea");
  ASSERT_NE(idea, nullptr);
  EXPECT_TRUE(idea->accepts_instance_key("my_idea"));
  // `start` is an ordinary setting of an idea group, not the name of an idea, so the key filter
  // keeps it out.
  EXPECT_FALSE(idea->accepts_instance_key("start"));
  const auto* area = builtin().root("area");
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(area->accepts_instance_key("x_area")) << "subtypes without a filter take no instance key";
}

TEST(CwtQuery, CwtReferenceKeys) {
  const auto q = query_from_rules(R"(
enum[colors] = { red }
value_set[empty_set] = { }
values = { value[names] = { anna } }
scopes = { Country = { aliases = { country } } }
)");
  // Sets just the key, since the match depends on the key text and the query's value tables.
  auto field = [](std::string key) { return CompiledRuleField{std::move(key), {}, {}, {}, {}}; };
  // A type reference accepts any key; the rules here define no such type, so no instance is
  // checked.
  EXPECT_TRUE(matches_cwt_reference(q, field("<province_id>"), "whatever"));
  EXPECT_TRUE(matches_cwt_reference(q, field("enum[colors]"), "red"));
  EXPECT_FALSE(matches_cwt_reference(q, field("enum[colors]"), "blue"));
  EXPECT_FALSE(matches_cwt_reference(q, field("enum[]"), "red"));
  EXPECT_TRUE(matches_cwt_reference(q, field("value[names]"), "anna"));
  // The set is declared but has no members, so no key can match it.
  EXPECT_FALSE(matches_cwt_reference(q, field("value[empty_set]"), "x"));
  EXPECT_TRUE(matches_cwt_reference(q, field("scope[country]"), "Country"));
  // `any` is accepted for a specific scope, in line with the scope relation tested above.
  EXPECT_TRUE(matches_cwt_reference(q, field("scope[country]"), "any"));
  // Alias keys are not references in this sense and are left to alias lookup.
  EXPECT_FALSE(matches_cwt_reference(q, field("alias_name[trigger]"), "x"));
}

}  // namespace
}  // namespace kelm::game::schema::query
