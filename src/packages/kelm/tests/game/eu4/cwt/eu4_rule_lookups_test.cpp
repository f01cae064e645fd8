// The EU4 tables and the schema-derived block kinds, conflict hints and verdicts.

#include "../../schema/schema_test_support.h"
#include "kelm/game/eu4/cwt/block_kind.h"
#include "kelm/game/eu4/cwt/conflict_schema.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/cwt/scope_keys.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::cwt {
namespace {

using schema::testing::builtin;
using schema::testing::game_path;
using schema::testing::query_from_rules;
using Keys = std::vector<std::string>;

// The names are looked up whole and with case respected, not split into a prefix and a remainder:
// `any_tribal_land` is known although `every_tribal_land` is not, and `Any_Ally` fails where the
// lower-case `all_ally` succeeds.
TEST(Eu4ScopeKeys, IteratorsAndScopeChangers) {
  EXPECT_EQ(iterator_scope_type("any_hired_mercenary_company"), BaseScope::Country);
  EXPECT_EQ(iterator_scope_type("every_neighbor_sea_zone"), BaseScope::Province);
  EXPECT_EQ(iterator_scope_type("any_tribal_land"), BaseScope::Province);
  EXPECT_EQ(iterator_scope_type("all_ally"), BaseScope::Country);
  EXPECT_EQ(iterator_scope_type("random_trade_node_member_province"), BaseScope::Province);
  EXPECT_FALSE(iterator_scope_type("every_tribal_land"));
  EXPECT_FALSE(iterator_scope_type("Any_Ally"));
  EXPECT_EQ(scope_changer_target_type("owner"), BaseScope::Country);
  EXPECT_EQ(scope_changer_target_type("region_for_scope_province"), BaseScope::Province);
  EXPECT_FALSE(scope_changer_target_type("Owner"));
}

TEST(Eu4ScopeKeys, TagsProvinceIdsAndGroupNames) {
  // A tag is three characters, an upper-case letter and then upper-case letters or digits. `SW/`
  // probes the edge of the digit range, as `/` comes just before `0` in ASCII.
  for (const auto* tag : {"SWE", "D01", "A1B"}) EXPECT_TRUE(is_country_tag(tag)) << tag;
  for (const auto* tag : {"swe", "1AB", "SW/", "SWED", ""}) EXPECT_FALSE(is_country_tag(tag)) << tag;
  // Accepted ids run from 101 to 4294967295, the largest unsigned 32-bit value, with an optional
  // plus sign. One more must be refused and not wrap round to 0. The lower bound keeps small
  // numbers such as 100 from being read as provinces.
  for (const auto* id : {"101", "+101", "4294967295"}) EXPECT_TRUE(is_province_id_key(id)) << id;
  for (const auto* id : {"100", "0", "-101", "4294967296", "+", "1a"}) EXPECT_FALSE(is_province_id_key(id)) << id;
  for (const auto* n : {"x_area", "trade_company_east", "_superregion", "y_provincegroup", "z_region"})
    EXPECT_TRUE(is_geographic_group_name(n)) << n;
  // The bare words are refused: a suffix such as `_area` counts only with its underscore, though
  // `_superregion` shows that nothing need stand before it.
  for (const auto* n : {"area", "region"}) EXPECT_FALSE(is_geographic_group_name(n)) << n;
}

TEST(Eu4BlockKinds, FixedTable) {
  EXPECT_EQ(known_block_kind("ideas", "start"), BlockKind::Effect);
  // The fixed table leaves this pair open; the lookup through the rules, tested further down as
  // `root_field_block_kind`, does decide it.
  EXPECT_EQ(known_block_kind("ideas", "bonus"), BlockKind::Undecided);
  EXPECT_EQ(known_block_kind("disasters", "progress"), BlockKind::Modifier);
  EXPECT_EQ(known_block_kind("missions", "completed_by"), BlockKind::Trigger);
}

TEST(Eu4BlockKinds, FieldsAndAliasKeys) {
  // `special` has no built-in meaning. Its kind can only come from the body of its alias, which
  // accepts effects.
  const auto q = query_from_rules(R"(
alias[special:s1] = { alias_name[effect] = alias_match_left[effect] }
x = { }
)");
  using F = schema::query::CompiledRuleField;
  // Only the key of each field is filled in, so the kind has to follow from the keys alone.
  const std::vector<F> trigger{F{"alias_name[trigger]", {}, {}, {}, {}}};
  EXPECT_EQ(fields_block_kind(q, trigger), BlockKind::Trigger);
  auto with_effect = trigger;
  // A single effect field outweighs the trigger alias beside it, so the mixed list counts as an
  // effect block.
  with_effect.push_back(F{"on_start", {}, {}, {}, {}});
  EXPECT_EQ(fields_block_kind(q, with_effect), BlockKind::Effect);
  // A list holding only an ordinary key such as `tax` falls back to a modifier, while an empty
  // list offers no evidence and stays undecided.
  EXPECT_EQ(fields_block_kind(q, std::vector<F>{F{"tax", {}, {}, {}, {}}}), BlockKind::Modifier);
  EXPECT_EQ(fields_block_kind(q, std::vector<F>{}), BlockKind::Undecided);
  EXPECT_EQ(fields_block_kind(q, std::vector<F>{F{"hidden_effect", {}, {}, {}, {}}}), BlockKind::Effect);
  EXPECT_EQ(alias_key_block_kind(q, "alias_name[special]"), BlockKind::Effect);
  // Both the form and the category matter: `alias_name[modifier]` is decided, but `enum[modifier]`
  // is not, though the word in brackets is the same.
  EXPECT_EQ(alias_key_block_kind(q, "alias[link:x]"), BlockKind::Undecided);
  EXPECT_EQ(alias_key_block_kind(q, "alias_name[modifier]"), BlockKind::Modifier);
  EXPECT_EQ(alias_key_block_kind(q, "enum[modifier]"), BlockKind::Undecided);
  // Here the key `k` says nothing; the reference to a country event in the value is what makes it
  // an effect.
  const F event_ref{"k", {schema::query::CompiledRuleValue::Kind::Scalar, "<event.country>", {}}, {}, {}, {}};
  EXPECT_EQ(value_block_kind(q, event_ref), BlockKind::Effect);
}

TEST(Eu4BlockKinds, ChainsOfRealScriptFiles) {
  const auto& q = builtin();
  EXPECT_EQ(chain_block_kind(q, "decisions", game_path("decisions/x.txt"), Keys{"country_decisions", "d", "potential"}),
            BlockKind::Trigger);
  // The same root key leads to different kinds depending on the last key, so the whole chain is
  // needed; with no keys at all the answer is undecided.
  EXPECT_EQ(chain_block_kind(q, "events", game_path("events/x.txt"), Keys{"country_event", "immediate"}), BlockKind::Effect);
  EXPECT_EQ(chain_block_kind(q, "events", game_path("events/x.txt"), Keys{"country_event", "trigger"}), BlockKind::Trigger);
  EXPECT_EQ(chain_block_kind(q, "ideas", game_path("common/ideas/x.txt"), Keys{"g", "start"}), BlockKind::Effect)
      << "the fixed table decides first";
  EXPECT_EQ(chain_block_kind(q, "events", game_path("events/x.txt"), Keys{}), BlockKind::Undecided);
  // The rules answer for `bonus`, which the fixed table left undecided, and agree with that table
  // on `start`.
  EXPECT_EQ(root_field_block_kind(q, "ideas", "bonus"), BlockKind::Effect);
  EXPECT_EQ(root_field_block_kind(q, "ages", "objectives"), BlockKind::Undecided) << "pairs outside the list stay open";
  EXPECT_EQ(root_field_block_kind(q, "ideas", "start"), BlockKind::Effect);
}

TEST(Eu4BlockKinds, AChainThatBindsOnlyWithoutItsFirstKeyStillFindsItsKind) {
  // The rules name `wrapper` as a root key to skip, so the first chain binds as it stands. The
  // second has `extra` in front and does not; dropping that key leaves `wrapper`, `t`, `work`,
  // which binds and ends in a block of effects.
  const auto q = query_from_rules(R"(
types = { type[thing] = { path = "game/common/things" skip_root_key = wrapper } }
thing = { work = { alias_name[effect] = alias_match_left[effect] } }
)");
  EXPECT_EQ(chain_block_kind(q, "things", game_path("common/things/a.txt"), Keys{"wrapper", "t", "work"}),
            BlockKind::Effect);
  EXPECT_EQ(chain_block_kind(q, "things", game_path("common/things/a.txt"), Keys{"extra", "wrapper", "t", "work"}),
            BlockKind::Effect);
}

TEST(Eu4ConflictSchema, HintsOnRealPaths) {
  const auto& q = builtin();
  const auto idea = conflict_schema_hint(q, game_path("common/ideas/x.txt"), Keys{"group", "my_idea"});
  ASSERT_TRUE(idea);
  // The label joins the root folder and the type the path belongs to. It stays the same for a
  // deeper chain, as the `option` block of an event shows.
  EXPECT_EQ(idea->label, "ideas:<idea>");
  const auto event = conflict_schema_hint(q, game_path("events/x.txt"), Keys{"country_event", "option"});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->label, "events:<event>");
  EXPECT_EQ(event->name_field, "id");
  // A path that no type covers gives no hint, whatever its keys are.
  EXPECT_FALSE(conflict_schema_hint(q, game_path("nowhere/x.txt"), Keys{"a"}));
  const auto decision =
      conflict_schema_hint(q, game_path("decisions/x.txt"), Keys{"country_decisions", "d", "potential"});
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->value_shape, RuleValueShape::Undetermined) << "the walk starts at the root's own fields";
}

TEST(Eu4ConflictSchema, ValueShapesAndVerdicts) {
  // `thing` declares a name field and `other` does not, so the same kind of conflict can be tested
  // with and without named definitions. The cardinalities separate a field allowed once from one
  // allowed up to 5 times.
  const auto q = query_from_rules(R"(
types = { type[thing] = { path = "game/common/things" name_field = id } type[other] = { path = "game/common/other" } }
thing = {
  ## cardinality = 0..1
  single = { a = int }
  ## cardinality = 0..5
  many = int
  leaf = int
}
other = {
  ## cardinality = 0..1
  once = { x = int }
  blocky = { y = int }
  flat = int
}
)");
  const auto things = game_path("common/things/a.txt");
  const auto other = game_path("common/other/a.txt");
  EXPECT_EQ(conflict_schema_hint(q, things, Keys{"single"})->value_shape, RuleValueShape::BlockValue);
  EXPECT_EQ(conflict_schema_hint(q, things, Keys{"leaf"})->value_shape, RuleValueShape::LeafValue);
  // A second key moves the lookup into the block: `single` is a block, while `a` inside it is an
  // integer and so a leaf.
  EXPECT_EQ(conflict_schema_hint(q, things, Keys{"single", "a"})->value_shape, RuleValueShape::LeafValue);
  EXPECT_EQ(conflict_schema_hint(q, things, Keys{"single"})->name_field, "id");

  // The field may occur at most once, so with an unrelated reason text the cardinality decides. In
  // the next check the reason speaks of a deep merge, and that takes precedence over the
  // cardinality.
  EXPECT_EQ(schema_conflict_verdict(q, things, Keys{"single"}, "anything"), SchemaConflictKind::SchemaCardinalityViolation);
  EXPECT_EQ(schema_conflict_verdict(q, things, Keys{"single"}, "deep merge of replaced block has x"),
            SchemaConflictKind::DeepMergeable);
  // An upper limit of 5 is no violation. With a policy reason the depth then matters: a chain of
  // one key gives no verdict, and a chain of two counts as mergeable.
  EXPECT_EQ(schema_conflict_verdict(q, things, Keys{"many"}, "policy: x"), std::nullopt);
  EXPECT_EQ(schema_conflict_verdict(q, things, Keys{"x", "many"}, "policy: x"), SchemaConflictKind::DeepMergeable);
  // The value is a plain integer, so the name field on the root is what makes this mergeable.
  EXPECT_EQ(schema_conflict_verdict(q, things, Keys{"leaf"}, "multiple mods replace the same block with different content"),
            SchemaConflictKind::DeepMergeable) << "the root names its definitions";
  // `other` has no name field, so the shape of the value decides: divergent inserts merge when it
  // is a block, and the flat integer below gets no verdict.
  EXPECT_EQ(schema_conflict_verdict(q, other, Keys{"blocky"}, "sibling mods inserted divergent statements at the same key"),
            SchemaConflictKind::DeepMergeable);
  EXPECT_EQ(schema_conflict_verdict(q, other, Keys{"flat"}, "sibling mods inserted divergent statements at the same key"),
            std::nullopt);
  // Even a reason that speaks of a deep merge gives no verdict when the path has no rules.
  EXPECT_EQ(schema_conflict_verdict(q, game_path("nowhere/x.txt"), Keys{"a"}, "deep merge of replaced block has y"),
            std::nullopt);
  EXPECT_EQ(schema_conflict_kind_name(SchemaConflictKind::DeepMergeable), "deep_mergeable");
}

TEST(Eu4ConflictSchema, FieldsAtChainFollowExactKeysThroughSubtypes) {
  // `a` is declared both in the root and in its subtype, so following it has to continue through
  // both declarations instead of stopping at the first.
  const auto q = query_from_rules(R"(
types = { type[t] = { path = "game/common/t" subtype[s] = { } } }
t = { a = { b = int } subtype[s] = { a = { b = bool c = int } } }
)");
  const auto* t = q.root("t");
  // An assertion, not an expectation, because the pointer is dereferenced right after.
  ASSERT_NE(t, nullptr);
  // `b` is found once in each declaration of `a`, giving 2, while `c` exists only under the
  // subtype, giving 1. A step beyond the integer `b` finds nothing, and an empty chain yields no
  // fields instead of the root's own.
  EXPECT_EQ(fields_at_chain(*t, Keys{"a", "b"}).size(), 2u);
  EXPECT_EQ(fields_at_chain(*t, Keys{"a", "c"}).size(), 1u);
  EXPECT_TRUE(fields_at_chain(*t, Keys{"a", "b", "x"}).empty());
  EXPECT_TRUE(fields_at_chain(*t, Keys{}).empty());
}

}  // namespace
}  // namespace kelm::game::eu4::cwt
