// Rule binding: real script locations against the built-in pack, and every outcome kind on
// small inline packs.

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

namespace kelm::game::schema::query {
namespace {

using testing::builtin;
using testing::game_path;
using testing::query_from_rules;
using Keys = std::vector<std::string>;

// One row of the table below. The keys run from the outermost block inwards, so {"country_event",
// "option"} stands for an option block inside a country_event block, and an empty list stands for
// the top level of the file. The name becomes part of the test's name, so it must be unique and
// hold nothing but letters, digits and underscores.
struct RealCase {
  const char* name;
  const char* path;
  Keys keys;
  RuleBinding expected;
};

class RealBindings : public ::testing::TestWithParam<RealCase> {};

// The whole binding is compared, so a row fixes the wording of codes and messages as well as the
// outcome kind. The kind is cast to int so that the failure text can print it.
TEST_P(RealBindings, BindAsTheRulesSay) {
  const auto& c = GetParam();
  const auto b = builtin().bind_chain(game_path(c.path), c.keys);
  EXPECT_EQ(b, c.expected) << "got kind " << int(b.kind) << " " << b.root_name << " " << b.label << " " << b.code
                           << " " << b.message;
}

// The label records what the keys resolved to, not the keys themselves. For the event row the
// first key selects a subtype and the second a field, while in the decision row
// `country_decisions` and `my_decision` leave no trace and just `field:potential` remains. `start`
// under an idea group is ambiguous although `my_idea` in the same place binds. The no_root row
// passes a path with capitals and expects the message to show it in lower case.
INSTANTIATE_TEST_SUITE_P(
    Builtin, RealBindings,
    ::testing::Values(
        RealCase{"event_option", "events/x.txt", {"country_event", "option"},
                 RuleBinding::bound("event", "type:event:subtype:country_event/field:option")},
        RealCase{"decision_potential", "decisions/x.txt", {"country_decisions", "my_decision", "potential"},
                 RuleBinding::bound("decision", "type:decision:field:potential")},
        RealCase{"mission_trigger", "missions/x.txt", {"my_series", "my_mission", "trigger"},
                 RuleBinding::unmatched("no schema field matches `trigger` under root type `mission`")},
        RealCase{"idea_of_a_group", "common/ideas/my_ideas.txt", {"my_group", "my_idea"},
                 RuleBinding::bound("idea", "type:idea:root")},
        RealCase{"idea_group_start", "common/ideas/my_ideas.txt", {"my_group", "start"},
                 RuleBinding::ambiguous("ambiguous-binding")},
        RealCase{"area_file", "map/area.txt", {}, RuleBinding::bound("area", "type:area:root")},
        RealCase{"area_key", "map/area.txt", {"x_area"},
                 RuleBinding::unmatched("no schema field matches `x_area` under root type `area`")},
        RealCase{"ages_tie", "common/ages/x.txt", {"x", "abilities", "y"}, RuleBinding::ambiguous("ambiguous-binding")},
        RealCase{"two_roots_empty_chain", "common/ideas/x.txt", {}, RuleBinding::ambiguous("ambiguous-root-type")},
        RealCase{"no_root", "Nowhere/X.txt", {"a"}, RuleBinding::unmatched("no root type matches `nowhere/x.txt`")}),
    [](const auto& info) { return std::string(info.param.name); });

// Binds against one given root, so no choice between root types is involved. The second half of
// the result tells how far the chain got, counted in keys.
TEST(RuleBinding, SkipRootKeysAndInstanceKeys) {
  const auto& q = builtin();
  const auto* ability = q.root("game_age_ability");
  ASSERT_NE(ability, nullptr);
  // All three keys are used up: `abilities` is the required skip key and `y` the instance, so the
  // chain ends on the root type itself at depth 3.
  EXPECT_EQ(q.bind_chain_in_root(*ability, Keys{"x", "abilities", "y"}),
            (std::pair{RuleBinding::bound("game_age_ability", "type:game_age_ability:root"), std::size_t{3}}));
  // `x` passes and `other` stands where `abilities` is required, so the depth stops at 1 and the
  // message names the key that was expected, not the one found.
  EXPECT_EQ(q.bind_chain_in_root(*ability, Keys{"x", "other"}),
            (std::pair{RuleBinding::unmatched("expected schema skip_root_key `abilities` under root type `game_age_ability`"),
                       std::size_t{1}}));
  const auto* event = q.root("event");
  ASSERT_NE(event, nullptr);
  // The depth is left out of the comparison here; the message alone is fixed.
  EXPECT_EQ(q.bind_chain_in_root(*event, Keys{"not_an_event"}).first,
            RuleBinding::unmatched("no schema field matches `not_an_event` under root type `event`"));
}

TEST(RuleBinding, ContextsAndRootsOfRealPaths) {
  const auto& q = builtin();
  EXPECT_EQ(q.bind_root(game_path("nowhere/x.txt")), nullptr);
  // Null covers two situations: no root type for the path, as above, and more than one, as here,
  // where `idea` and `idea_group` both claim the directory.
  EXPECT_EQ(q.bind_root(game_path("common/ideas/x.txt")), nullptr);
  EXPECT_EQ(q.bind_context(game_path("nowhere/x.txt"), Keys{"a"}).kind, RuleContext::Kind::NoContext);
  EXPECT_EQ(q.bind_context(game_path("map/area.txt"), Keys{}).kind, RuleContext::Kind::Root);
  const auto option = q.bind_context(game_path("events/x.txt"), Keys{"country_event", "option"});
  // Must stop the test on failure, because the next line reads through the field pointer, which
  // belongs to this kind.
  ASSERT_EQ(option.kind, RuleContext::Kind::Field);
  EXPECT_EQ(option.field->key, "option");
  // The same chain without `option` ends on the subtype that `country_event` selected, one step
  // above the field context checked before.
  EXPECT_EQ(q.bind_context(game_path("events/x.txt"), Keys{"country_event"}).kind, RuleContext::Kind::Subtype);
  const auto potential = q.bind_context(game_path("decisions/x.txt"), Keys{"country_decisions", "d", "potential"});
  ASSERT_EQ(potential.kind, RuleContext::Kind::Field);
  // `has_dlc` is no literal field of `potential`; it is reached through an alias, so the context
  // is that of the alias's fields.
  const auto alias = q.bind_context(game_path("decisions/x.txt"), Keys{"country_decisions", "d", "potential", "has_dlc"});
  EXPECT_EQ(alias.kind, RuleContext::Kind::AliasFields);
}

TEST(RuleBinding, ContextsOfPathsWithSeveralRootTypesFollowTheChosenBinding) {
  const auto& q = builtin();
  const auto ideas = game_path("common/ideas/x.txt");
  // One of the two root types binds: its context.
  EXPECT_EQ(q.bind_chain(ideas, Keys{"my_group", "my_idea"}), RuleBinding::bound("idea", "type:idea:root"));
  const auto idea = q.bind_context(ideas, Keys{"my_group", "my_idea"});
  // Stops before the root pointer is read below if another kind comes back.
  ASSERT_EQ(idea.kind, RuleContext::Kind::Root);
  EXPECT_EQ(idea.root->name, "idea");
  // Both bind with different labels (the labels decide, and tie), both bind at the same depth
  // under different roots, or the chain is empty: no context.
  EXPECT_EQ(q.bind_context(ideas, Keys{"my_group", "start"}).kind, RuleContext::Kind::NoContext);
  // The same path and keys give `ambiguous-binding` in the table above; bind_context turns that
  // tie into an empty context instead of choosing a root.
  EXPECT_EQ(q.bind_context(game_path("common/ages/x.txt"), Keys{"x", "abilities", "y"}).kind,
            RuleContext::Kind::NoContext);
  EXPECT_EQ(q.bind_context(ideas, Keys{}).kind, RuleContext::Kind::NoContext);
}

// Each conflict is set up on purpose. Both subtypes of `thing` accept the key `a`, `both` is an
// alias in two categories, and `v` is a member of two enums that `plain` uses as keys. The order
// inside `plain` matters too: x, x, effect, trigger, e1, e2, block puts `block` at index 6, which
// a test below relies on. `m` has two overloads in one category, and `declared` exists just as a
// declared modifier.
constexpr std::string_view kOutcomeRules = R"(
types = {
  type[thing] = {
    path = "game/common/things"
    ## type_key_filter = a
    subtype[first] = { }
    ## type_key_filter = a
    subtype[second] = { }
  }
  type[plain] = { path = "game/common/plain" }
  type[mixed] = { path = "game/common/mixed" }
}
enum[e1] = { v }
enum[e2] = { v }
plain = {
  x = int
  x = bool
  alias_name[effect] = alias_match_left[effect]
  alias_name[trigger] = alias_match_left[trigger]
  enum[e1] = int
  enum[e2] = bool
  block = { alias_name[modifier] = alias_match_left[modifier] }
}
mixed = {
  alias_name[effect] = alias_match_left[effect]
}
alias[effect:both] = int
alias[trigger:both] = bool
alias[effect:only] = { inner = int }
alias[modifier:m] = float
alias[modifier:m] = int
modifiers = { declared = country }
)";

TEST(RuleBinding, EveryOutcomeKind) {
  const auto q = query_from_rules(kOutcomeRules);
  const auto plain = game_path("common/plain/p.txt");
  // The path selects `thing`, then `a` passes the filters of `first` and `second` alike, so
  // neither subtype is chosen.
  EXPECT_EQ(q.bind_chain(game_path("common/things/t.txt"), Keys{"a"}), RuleBinding::ambiguous("ambiguous-subtype"));
  EXPECT_EQ(q.bind_chain(plain, Keys{"both"}), RuleBinding::ambiguous("ambiguous-alias-match"));
  EXPECT_EQ(q.bind_chain(plain, Keys{"v"}), RuleBinding::ambiguous("ambiguous-dynamic-field-match"));
  // `only` exists in the effect category alone, so the alias is unique and the next key is looked
  // up in its body.
  EXPECT_EQ(q.bind_chain(plain, Keys{"only", "inner"}),
            RuleBinding::bound("plain", "type:plain:alias:effect:only/field:inner"));
  // `x` is found, but its values are int and bool, which have no fields to hold `y`. The message
  // therefore blames `y` and names `x` as the parent.
  EXPECT_EQ(q.bind_chain(plain, Keys{"x", "y"}), RuleBinding::unmatched("no schema field matches `y` under field `x`"));
  // `inst` matches no field, so it is taken as an instance key of the root, and the failure is
  // reported for `zzz` instead.
  EXPECT_EQ(q.bind_chain(plain, Keys{"inst", "zzz"}),
            RuleBinding::unmatched("no schema field matches `zzz` under root type `plain`"));
  EXPECT_EQ(q.bind_chain(plain, Keys{"only", "nothing"}),
            RuleBinding::unmatched("no schema field matches `nothing` under alias `only` in category `effect`"));
  // With no keys left to resolve, the chain and the root lookup must agree.
  EXPECT_EQ(q.bind_chain(plain, Keys{}), q.root_binding(plain));
}

TEST(RuleBinding, FieldListsOfAContext) {
  const auto q = query_from_rules(kOutcomeRules);
  const auto* plain = q.root("plain");
  ASSERT_NE(plain, nullptr);
  const auto root = RuleContext::of_root(*plain);
  // `plain` declares `x` twice, as int and as bool, and an exact key returns both declarations
  // rather than treating them as a conflict.
  EXPECT_EQ(q.bind_fields(root, "x").size(), 2u) << "both fields of an exact key";
  EXPECT_TRUE(q.bind_fields(root, "both").empty()) << "two alias fields resolve it";
  // Where bind_fields gives nothing for an ambiguous key, this call exposes the competing matches,
  // in the order the alias fields are declared: effect, then trigger.
  const auto both = q.bind_field_matches_with(root, "both", false);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].alias->category.display(), "effect");
  EXPECT_EQ(both[1].alias->category.display(), "trigger");
  EXPECT_TRUE(q.bind_fields(root, "v").empty());
  // The text of the key equals the field's own key, so it is found literally, without looking up
  // members of `e1`.
  EXPECT_EQ(q.bind_fields(root, "enum[e1]").size(), 1u) << "exact keys first";
  EXPECT_TRUE(q.bind_fields(root, "enum[other]").empty()) << "a reference-like script key never matches dynamically";
  EXPECT_TRUE(q.bind_fields(root, "<x>").empty());

  // Index 6 is `block`, counting both `x` fields. Inserting a field before it in the rules means
  // changing this number.
  const auto& block = plain->fields[6];
  const auto in_block = RuleContext::of_field(block);
  // The last argument asks for all overloads of an alias. `m` is declared as float and then as
  // int, and the later one comes first.
  const auto all = q.bind_field_matches_with(in_block, "m", true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].alias->value.text, "int") << "newest overload first";
  // Without that flag the overloads collapse to one match, the newest.
  const auto one = q.bind_field_matches_with(in_block, "m", false);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].alias->value.text, "int");
  // A declared modifier has no alias rule of its own, yet it is found through the modifier alias
  // field and yields the entry that declared_modifier returns. This needs the flag: the same key
  // without it gives nothing.
  const auto declared = q.bind_field_matches_with(in_block, "declared", true);
  ASSERT_EQ(declared.size(), 1u);
  EXPECT_EQ(declared[0].alias, q.declared_modifier("declared"));
  EXPECT_TRUE(q.bind_field_matches_with(in_block, "declared", false).empty());
  // The predicate filters candidates by their rule. `x` has an int and a bool field, so asking for
  // float leaves neither.
  EXPECT_TRUE(q.bind_field_matches_with(root, "x", false, [](const CompiledRuleField& f) { return f.value.text == "float"; }).empty());
  // Field 0 is `x = int`, a scalar without a body, so there is nothing to search even for its own
  // key.
  EXPECT_TRUE(q.bind_fields(RuleContext::of_field(plain->fields[0]), "x").empty());
  EXPECT_TRUE(q.bind_fields(RuleContext::none(), "x").empty());
}

}  // namespace
}  // namespace kelm::game::schema::query
