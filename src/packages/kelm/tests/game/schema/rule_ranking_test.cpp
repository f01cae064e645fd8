// Ranking of candidate rules by scope compatibility on the editor rule fixture.

#include "kelm/game/schema/query/rule_ranking.h"
#include "schema_test_support.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace kelm::game::schema::query {
namespace {

// Parsed on first use and kept for the whole process. The tests store pointers to its aliases and
// fields, so the query must not be rebuilt between calls.
const CwtQuery& ranking_rules() {
  static const auto query = testing::query_from_rules(
      kelm::testing::slurp(kelm::testing::fixtures_dir() / "editor_schema" / "binding_rules.cwt"));
  return query;
}

// Picks the overload whose scope list is exactly the one given; an alias with no scopes or with
// several is passed over. That is how the `country` and `province` overloads of `add_gold` are
// told apart.
const CompiledAlias& alias(std::string_view category, std::string_view name, std::string_view scope) {
  for (const auto* a : ranking_rules().alias_overloads(CompiledAliasCategory::from_name(category), name))
    if (a->attributes.scopes == std::vector<std::string>{std::string(scope)}) return *a;
  // Returning a reference leaves no null to hand back, so a name missing from the fixture ends the
  // test here.
  throw std::runtime_error("no such alias in the fixture");
}

// Tells overloads apart by their first scope, as in `add_gold@country`; a match without an alias
// shows its field key, such as `size`.
std::string label(const FieldMatch& m) {
  if (!m.is_alias()) return m.field->key;
  return m.alias->name + "@" + (m.alias->attributes.scopes.empty() ? "" : m.alias->attributes.scopes.front());
}

TEST(RuleRanking, ScopeCompatibilityOfAliases) {
  const auto& q = ranking_rules();
  const auto* declared = q.declared_modifier("global_tax");
  ASSERT_NE(declared, nullptr);
  struct Case {
    const char* name;
    const CompiledAlias* alias;
    std::vector<std::string> scopes;
    bool admitted;
  };
  // One shared scope is enough: a `province` alias passes in {country, province} but not in
  // {country}. An empty context admits everything. `far_away` passes in `country` although its
  // scope `Elsewhere` is not in the context, and `global_tax` is looked up as a declared modifier
  // rather than through an alias category.
  const Case cases[] = {
      {"empty_context", &alias("effect", "add_base", "province"), {}, true},
      {"same_scope", &alias("effect", "add_gold", "country"), {"country"}, true},
      {"other_scope", &alias("effect", "add_gold", "province"), {"country"}, false},
      {"any_of_the_context", &alias("effect", "add_gold", "province"), {"country", "province"}, true},
      {"unlisted_alias_scope", &alias("trigger", "far_away", "Elsewhere"), {"country"}, true},
      {"declared_modifier", declared, {"province"}, true},
      {"modifier_alias_by_its_scopes", &alias("modifier", "local_tax", "province"), {"country"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(alias_scope_admitted(q, c.scopes, *c.alias), c.admitted) << c.name;
}

TEST(RuleRanking, CompatibleFirstInBinderOrder) {
  const auto& q = ranking_rules();
  // Every match below points at this one field, so they differ only in their alias.
  const auto& size = q.root("grouped")->fields.front();
  const FieldMatch province_base{&size, &alias("effect", "add_base", "province")};
  const FieldMatch province_gold{&size, &alias("effect", "add_gold", "province")};
  const FieldMatch country_gold{&size, &alias("effect", "add_gold", "country")};
  // Without an alias there is no alias scope to clash with, so this match counts as compatible in
  // any of the contexts used here.
  const FieldMatch plain{&size, nullptr};
  struct Case {
    const char* name;
    std::vector<FieldMatch> matches;
    std::vector<std::string> scopes;
    std::vector<std::string> expected;
  };
  // Ranking moves incompatible matches to the end and otherwise keeps the given order. In
  // `country`, {add_base@province, size, add_gold@country} becomes size, add_gold@country,
  // add_base@province. In the last case the two `province` aliases stay in the order they came in.
  const Case cases[] = {
      {"empty_context_keeps_order", {province_base, plain, country_gold}, {}, {"add_base@province", "size", "add_gold@country"}},
      {"incompatible_last",
       {province_base, plain, country_gold},
       {"country"},
       {"size", "add_gold@country", "add_base@province"}},
      {"incompatible_keep_order",
       {province_gold, country_gold, province_base},
       {"country"},
       {"add_gold@country", "add_gold@province", "add_base@province"}},
  };
  // Copied because the ranking reorders the vector in place and the table is const.
  for (auto c : cases) {
    rank_field_matches(q, c.matches, c.scopes);
    std::vector<std::string> got;
    for (const auto& m : c.matches) got.push_back(label(m));
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_TRUE(field_match_compatible(q, plain, std::vector<std::string>{"province"}));
}

}  // namespace
}  // namespace kelm::game::schema::query
