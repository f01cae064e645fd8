// Binding of key paths to the rule fixture: skip levels, two fitting roots, type-per-file
// dates, subtypes decided by type keys and by conditions, and the candidate rules of one key.

#include "kelm/game/eu4/editor/schema/interpret/binding.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::fixture_index;
using editor::testing::fixture_rules;
using editor::testing::Keys;
using editor::testing::parse;
using game::schema::testing::game_path;
using Kind = RuleContext::Kind;

// Checks how the keys leading to a place in a script document find their rule, from the root that
// governs the file path through skip levels and the definition down to fields and aliases. The
// tests share one set of fixture rules, and this text is the document whose statements decide the
// subtypes of a unit. Tables of cases cover whole paths, active subtypes and the candidates for a
// single key; plain tests add roots, conditions, dates and the order of fields. Statements and
// index may be left out, and rules that depend on them then do not bind.
constexpr std::string_view kUnits = R"(
galley = { kind = naval }
ship = { kind = naval weight = { heavy = yes } }
cart = { kind = land guns = 3 }
)";

// What a binding names: the root, subtype or field key, or the first alias field's key.
std::string binding_name(const RuleContext& b) {
  // Only the pointer that belongs to the kind is read. There is no default, so compilers can warn
  // when a new kind is not handled here.
  switch (b.kind) {
    case Kind::Root: return b.root->name;
    case Kind::Subtype: return b.subtype->name;
    case Kind::Field: return b.field->key;
    // Overloads of one alias share their key, so the first stands for all of them; the test for
    // empty keeps front() defined.
    case Kind::AliasFields: return b.fields.empty() ? "" : b.fields.front().key;
    case Kind::NoContext: return "";
  }
  return "";
}

struct BindCase {
  const char* name;
  const char* path;
  Keys keys;
  Kind kind;
  const char* bound;
  // Without statements no subtype condition can be met. The path `ship`, `sails` then has no
  // context, and with them it binds to the field `sails`.
  bool with_statements = false;
};

class DocumentPaths : public ::testing::TestWithParam<BindCase> {};

TEST_P(DocumentPaths, BindToTheExpectedRule) {
  const auto& c = GetParam();
  const auto statements = parse(kUnits);
  const auto index = fixture_index();
  const auto b = bind_document_path(fixture_rules(), &index, game_path(c.path),
                                    c.with_statements ? Statements(statements) : Statements(), c.keys);
  EXPECT_EQ(b.kind, c.kind);
  EXPECT_EQ(binding_name(b), c.bound);
}

// Under `bands` two roots fit and neither is chosen, while `other` fits `grouped` alone. That key
// by itself is a mere skip level, so the definition starts with the next one, `thing`. The case
// names become part of the test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixture, DocumentPaths,
    ::testing::Values(
        BindCase{"two_roots_fit_the_skip_key", "common/grouped/a.txt", {"bands", "x"}, Kind::NoContext, ""},
        BindCase{"only_skip_levels", "common/grouped/a.txt", {"other"}, Kind::NoContext, ""},
        BindCase{"definition_under_skip_any", "common/grouped/a.txt", {"other", "thing"}, Kind::Root, "grouped"},
        BindCase{"field_of_definition", "common/grouped/a.txt", {"other", "thing", "effect"}, Kind::Field, "effect"},
        BindCase{"scalar_field_is_no_block", "common/grouped/a.txt", {"other", "thing", "size", "x"}, Kind::NoContext, ""},
        BindCase{"block_alias", "common/grouped/a.txt", {"other", "thing", "effect", "every_owned_province"},
                 Kind::AliasFields, "alias_name[effect]"},
        BindCase{"date_key", "history/countries/SWE - Sweden.txt", {"1444.11.11"}, Kind::Field, "date_field"},
        BindCase{"inside_date_key", "history/countries/SWE - Sweden.txt", {"1444.11.11", "capital"}, Kind::Field,
                 "capital"},
        BindCase{"subtype_by_type_key", "common/units/u.txt", {"galley"}, Kind::Subtype, "rowed"},
        BindCase{"root_by_type_key", "common/units/u.txt", {"ship"}, Kind::Root, "unit"},
        BindCase{"gated_field_without_statements", "common/units/u.txt", {"ship", "sails"}, Kind::NoContext, ""},
        BindCase{"gated_field_with_its_subtype", "common/units/u.txt", {"ship", "sails"}, Kind::Field, "sails", true},
        BindCase{"negated_gate", "common/units/u.txt", {"cart", "legs"}, Kind::Field, "legs", true},
        BindCase{"negated_gate_refused", "common/units/u.txt", {"ship", "legs"}, Kind::NoContext, "", true},
        BindCase{"no_root", "nowhere/x.txt", {"a"}, Kind::NoContext, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentRoots, SkipListsTypePerFileAndTypeKeys) {
  const auto& q = fixture_rules();
  const auto grouped = game_path("common/grouped/a.txt");
  EXPECT_EQ(bind_root_for_key_path(q, grouped, Keys{}), nullptr) << "two roots govern the path";
  EXPECT_EQ(bind_root_for_key_path(q, grouped, Keys{"bands"}), nullptr) << "both skip lists fit";
  // ASSERT guards the next line, which reads the name through the returned pointer.
  ASSERT_NE(bind_root_for_key_path(q, grouped, Keys{"other"}), nullptr);
  EXPECT_EQ(bind_root_for_key_path(q, grouped, Keys{"other"})->name, "grouped");
  EXPECT_EQ(root_by_type_key(q, grouped, Keys{"other"}).kind, Kind::NoContext) << "roots with skip lists never";
  // A type key is looked up for a path of exactly one key here: `a` gives the root, `a`, `b` is a
  // level too deep.
  EXPECT_EQ(root_by_type_key(q, game_path("common/units/u.txt"), Keys{"a", "b"}).kind, Kind::NoContext);
  EXPECT_EQ(root_by_type_key(q, game_path("common/units/u.txt"), Keys{"a"}).kind, Kind::Root);
  EXPECT_EQ(root_by_type_key(q, game_path("common/country_tags/t.txt"), Keys{"a"}).kind, Kind::NoContext)
      << "a root without fields";
}

struct SubtypeCase {
  const char* name;
  const char* path;
  Keys keys;
  SubtypeNames expected;
};

class ActiveSubtypes : public ::testing::TestWithParam<SubtypeCase> {};

TEST_P(ActiveSubtypes, FollowTypeKeysAndConditions) {
  const auto& c = GetParam();
  const auto statements = parse(kUnits);
  EXPECT_EQ(active_subtypes(fixture_rules(), game_path(c.path), statements, c.keys), c.expected);
}

// `galley` is rowed by its key, naval by its `kind` and unarmed because it has no `guns`. `cart`
// has `guns` and is a land unit, so no subtype is left. The path `ship`, `weight` goes below the
// definition and still gives the subtypes of `ship`.
INSTANTIATE_TEST_SUITE_P(
    Fixture, ActiveSubtypes,
    ::testing::Values(
        SubtypeCase{"type_key_and_scalar_condition", "common/units/u.txt", {"galley"}, {"naval", "rowed", "unarmed"}},
        SubtypeCase{"block_condition", "common/units/u.txt", {"ship", "weight"}, {"heavy", "naval", "unarmed"}},
        SubtypeCase{"forbidden_key_present", "common/units/u.txt", {"cart"}, {}},
        SubtypeCase{"definition_missing", "common/units/u.txt", {"boat"}, {}},
        SubtypeCase{"no_root", "nowhere/x.txt", {"ship"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConditionFields, CardinalityDecidesAnUnmetCondition) {
  // The order of the fields matters, since the checks below pick them by index, from `optional` at
  // 0 to `colour` at 4. A `##` line applies to the field after it, and a field without one must be
  // present.
  const auto q = game::schema::testing::query_from_rules(R"(
types = { type[t] = { path = "game/common/t" } }
t = {
  ## cardinality = 0..1
  optional = yes
  required = yes
  ## cardinality = 0..0
  forbidden = int
  level = int[1..5]
  colour = enum[c]
}
enum[c] = { red }
)");
  // This refers into the query, so `q` has to stay alive through the checks.
  const auto& fields = q.root("t")->fields;
  // The text stands for the statements of a whole definition, so an empty one means that no key is
  // present.
  const auto check = [&](std::string_view text, std::size_t field) {
    return condition_field_satisfied(parse(text), q, fields[field]);
  };
  EXPECT_TRUE(check("", 0)) << "an optional key that is absent";
  // A minimum of 0 excuses a missing key, not a wrong value. With `0..0` it is different: there a
  // value that is not accepted counts as absent, as the check with `forbidden = x` shows.
  EXPECT_FALSE(check("optional = no", 0)) << "present with another value";
  EXPECT_TRUE(check("optional = yes", 0));
  EXPECT_FALSE(check("", 1));
  EXPECT_TRUE(check("", 2));
  // 2 is an accepted int, so the key occurs once where the maximum is 0.
  EXPECT_FALSE(check("forbidden = 2", 2));
  EXPECT_TRUE(check("forbidden = x", 2)) << "only an accepted value counts as present";
  EXPECT_TRUE(check("level = 3", 3));
  EXPECT_FALSE(check("level = 6", 3));
  EXPECT_TRUE(check("colour = red", 4));
  EXPECT_FALSE(check("colour = blue", 4));
}

// Adds the first scope to an alias name, because overloads differ in nothing else that is printed:
// `alias:add_gold@province` and `alias:add_gold@country`. An alias without scopes gives its name
// alone.
std::vector<std::string> described(const std::vector<FieldMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches)
    out.push_back(m.is_alias() ? "alias:" + m.alias->name + (m.alias->attributes.scopes.empty()
                                                                ? std::string()
                                                                : "@" + m.alias->attributes.scopes.front())
                               : m.field->key);
  return out;
}

struct FieldCase {
  const char* name;
  const char* under;  // a field of the grouped root, or "" for the root itself
  const char* key;
  // Says whether the index is passed. Without it no instances of a type are known, so keys matched
  // through `<unit>` find nothing.
  bool with_index;
  std::vector<std::string> expected;
};

class FieldBinder : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldBinder, FindsTheCandidateRules) {
  const auto& c = GetParam();
  const auto& q = fixture_rules();
  const auto& root = *q.root("grouped");
  // Starts at the root and moves to the named field if there is one. A name in `under` that
  // matches no field would leave the binding on the root.
  auto binding = RuleContext::of_root(root);
  if (*c.under)
    for (const auto& f : root.fields)
      if (f.key == c.under) binding = RuleContext::of_field(f);
  const auto index = fixture_index();
  EXPECT_EQ(described(bind_field(q, c.with_index ? &index : nullptr, binding, c.key, {})), c.expected);
}

// Case and repeated spaces do not matter: `SIZE` finds `size` and `Dark   Blue` finds the enum
// value. For `pre_galley_post` the prefix and suffix are taken off and `galley` must be a known
// unit; `barge` is not. `$$` has no name between its signs and matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Fixture, FieldBinder,
    ::testing::Values(
        FieldCase{"exact", "", "size", false, {"size"}},
        FieldCase{"other_case", "", "SIZE", false, {"size"}},
        FieldCase{"enum_key", "", "red", false, {"enum[colours]"}},
        FieldCase{"enum_key_token_wise", "", "Dark   Blue", false, {"enum[colours]"}},
        FieldCase{"type_key_with_affixes", "", "pre_galley_post", true, {"pre_<unit>_post"}},
        FieldCase{"type_key_without_index", "", "pre_galley_post", false, {}},
        FieldCase{"type_key_unknown_instance", "", "pre_barge_post", true, {}},
        FieldCase{"all_overloads", "effect", "add_gold", false, {"alias:add_gold@province", "alias:add_gold@country"}},
        FieldCase{"enum_pattern_alias", "effect", "green", false, {"alias:enum[colours]"}},
        FieldCase{"parameter_key", "effect", "$amount$", false, {"alias:enum[scripted_effect_params_dollar]"}},
        FieldCase{"empty_parameter", "effect", "$$", false, {}},
        FieldCase{"type_alias", "effect", "cog", true, {"alias:<unit>"}},
        FieldCase{"type_alias_without_index", "effect", "cog", false, {}},
        FieldCase{"link_key", "effect", "owner", false, {"alias:scope_field"}},
        FieldCase{"scope_keyword", "effect", "ROOT", false, {"alias:scope_field"}},
        FieldCase{"event_target", "effect", "event_target:x", false, {"alias:scope_field"}},
        FieldCase{"declared_modifier", "modifier", "global_tax", false, {"alias:global_tax@country"}},
        FieldCase{"nothing", "effect", "unknown_effect", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldBinder, DateKeysBindThroughDateField) {
  const auto& q = fixture_rules();
  // The rule has no field with this date as its key; the match comes from the pattern
  // `date_field`, which accepts real dates only.
  const auto b = bind_field(q, nullptr, RuleContext::of_root(*q.root("history")), "1444.11.11", {});
  EXPECT_EQ(described(b), (std::vector<std::string>{"date_field"}));
  EXPECT_TRUE(bind_field(q, nullptr, RuleContext::of_root(*q.root("history")), "1444.13.11", {}).empty())
      << "no month 13";
}

TEST(FieldBinder, BindingFields) {
  const auto& q = fixture_rules();
  const auto& unit = *q.root("unit");
  // The index 1 depends on the order of the subtypes in the fixture, and the check on `kind` below
  // on that subtype's first field.
  const auto subtype = RuleContext::of_subtype(unit, unit.subtypes[1]);
  const auto fields = binding_fields(subtype);
  // The sum shows that the root's fields are added to those of the subtype and that neither list
  // replaces the other.
  ASSERT_EQ(fields.size(), unit.subtypes[1].fields.size() + unit.fields.size());
  EXPECT_EQ(fields.front()->key, "kind") << "the subtype's fields come first";
  EXPECT_TRUE(binding_fields(RuleContext::none()).empty());
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
