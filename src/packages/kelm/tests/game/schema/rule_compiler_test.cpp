// Rule compilation: option comments, key filters, types and subtypes, aliases, enumerations,
// complex enumerations, links and scopes, and the pack made from the graph.

#include "kelm/game/schema/compile/rule_compiler.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

namespace kelm::game::schema::compile {
namespace {

using testing::graph_from_rules;
using testing::pack_from_rules;

// Copies the list into a vector to pass it on. The views point at string literals in the calls
// below, so they stay valid.
CompiledFieldAttributes options(std::initializer_list<std::string_view> texts) {
  std::vector<std::string_view> v(texts);
  return compile_options(v);
}

// Known options go to fields of their own, and the rest is split by shape: a single bare word such
// as `required` becomes an option with an empty value, while text of several words becomes
// description, joined by line breaks.
TEST(CompileOptions, CardinalityScopeSeverityAndFlags) {
  const auto a = options({"cardinality = 0..inf", "scope = { country province }", "severity = warning",
                          "push_scope = country", "required", "some words of text", "more text"});
  ASSERT_TRUE(a.cardinality);
  EXPECT_EQ(a.cardinality->min, 0u);
  // `inf` as the upper bound is stored as no maximum.
  EXPECT_FALSE(a.cardinality->max);
  EXPECT_EQ(a.scopes, (std::vector<std::string>{"country", "province"}));
  EXPECT_EQ(a.severity, RuleSeverity::Warning);
  EXPECT_EQ(a.push_scope, "country");
  EXPECT_EQ(a.description, "some words of text\nmore text");
  EXPECT_EQ(a.options, (std::vector<std::pair<std::string, std::string>>{{"required", ""}}));
}

// A known option whose value cannot be read must not vanish: it stays in the list of pairs under
// its own name, in source order, with repeats kept. That is why `cardinality` appears twice. `{
// this=country }` fails for want of blanks around the equals sign; the next test has the readable
// form.
TEST(CompileOptions, UnreadableValuesAreKeptAsPairs) {
  const auto a = options({"cardinality = ~1..2", "scope = {}", "severity = loud", "replace_scope = { this=country }",
                          "cardinality = 1..x", "other = thing"});
  EXPECT_FALSE(a.cardinality);
  EXPECT_TRUE(a.scopes.empty());
  EXPECT_FALSE(a.severity);
  EXPECT_TRUE(a.replace_scope.empty());
  EXPECT_EQ(a.options, (std::vector<std::pair<std::string, std::string>>{{"cardinality", "~1..2"},
                                                                        {"scope", "{}"},
                                                                        {"severity", "loud"},
                                                                        {"replace_scope", "{ this=country }"},
                                                                        {"cardinality", "1..x"},
                                                                        {"other", "thing"}}));
}

TEST(CompileOptions, ReplaceScopeMapsNamesToScopes) {
  const auto a = options({"replace_scope = { this = country root = province }", "cardinality = +1..2"});
  // The map is ordered by key, so `root` comes before `this` although it was written second.
  EXPECT_EQ(a.replace_scope, (std::map<std::string, std::string>{{"root", "province"}, {"this", "country"}}));
  ASSERT_TRUE(a.cardinality);
  // An explicit plus sign is accepted in a bound, unlike the `~` refused above.
  EXPECT_EQ(a.cardinality->min, 1u);
  EXPECT_EQ(a.cardinality->max, 2u);
}

TEST(CompileOptions, TypeKeyFilters) {
  std::vector<std::string_view> both{"type_key_filter <> { a b }", "starts_with = c"};
  // When both options are present, type_key_filter decides and starts_with is ignored. The `<>`
  // operator makes it an exclusion.
  const auto f = type_key_filter_from_options(both);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, CompiledTypeKeyFilter::Kind::Exclude);
  EXPECT_EQ(f->keys, (std::vector<std::string>{"a", "b"}));
  std::vector<std::string_view> prefix{"starts_with = c"};
  EXPECT_EQ(type_key_filter_from_options(prefix), (CompiledTypeKeyFilter{CompiledTypeKeyFilter::Kind::Prefix, {}, "c"}));
  // The second, empty list neither replaces nor clears the first, so the filter still includes
  // `x`.
  std::vector<std::string_view> include{"type_key_filter = x", "type_key_filter = {}"};
  EXPECT_EQ(type_key_filter_from_options(include), (CompiledTypeKeyFilter{CompiledTypeKeyFilter::Kind::Include, {"x"}, {}}));
  // Without an operator between name and value this is not a filter at all.
  std::vector<std::string_view> none{"type_key_filter x"};
  EXPECT_FALSE(type_key_filter_from_options(none));
}

// A root can come from a type declaration, a rule body or both: `everything` has just a type,
// `empty` just a body, and `idea` joins the two. `not_a_root` has a scalar value and yields none,
// which leaves three.
TEST(RuleCompilation, TypesSubtypesAndRuleBodies) {
  const auto pack = pack_from_rules(R"(
types = {
  ## type_key_filter <> { start trigger }
  type[idea] = {
    path = "game/common/ideas"
    skip_root_key = any
    skip_root_key = { any other }
    name_field = key
    type_per_file = yes
    ## type_key_filter = country_event
    ## cardinality = 0..1
    subtype[country] = { is_triggered_only = yes }
    localisation = { name = "$" }
  }
  type[everything] = { path = "game" }
}
## cardinality = 1..1
# plain comment drops the option
idea = {
  ## cardinality = 0..1
  x = int
  subtype[!ai] = { subtype[country] = { y = bool } }
  trigger = { a = b }
}
empty = { }
not_a_root = int
)");
  ASSERT_EQ(pack.roots.size(), 3u);
  // Roots are sorted by name, not kept in source order, hence empty, everything, idea.
  const auto& empty = pack.roots[0];
  EXPECT_EQ(empty.name, "empty");
  EXPECT_TRUE(empty.fields.empty());
  const auto& everything = pack.roots[1];
  ASSERT_TRUE(everything.path);
  // The path `game` alone means the whole game directory and has its own kind; longer paths lose
  // the `game/` prefix, as in `common/ideas` below.
  EXPECT_EQ(everything.path->kind, SchemaDirectory::Kind::GameRoot);
  const auto& idea = pack.roots[2];
  EXPECT_EQ(idea.path, (SchemaDirectory{SchemaDirectory::Kind::Directory, "common/ideas"}));
  // Two skip_root_key lines are merged in order without repeats: `any` followed by `{ any other }`
  // gives any, other.
  EXPECT_EQ(idea.skip_root_key, (std::vector<std::string>{"any", "other"}));
  EXPECT_EQ(idea.name_field, "key");
  EXPECT_TRUE(idea.type_per_file);
  ASSERT_TRUE(idea.type_key_filter);
  EXPECT_EQ(idea.type_key_filter->kind, CompiledTypeKeyFilter::Kind::Exclude);
  ASSERT_EQ(idea.subtypes.size(), 1u);
  EXPECT_EQ(idea.subtypes[0].name, "country");
  ASSERT_TRUE(idea.subtypes[0].type_key_filter);
  EXPECT_EQ(idea.subtypes[0].type_key_filter->keys, (std::vector<std::string>{"country_event"}));
  ASSERT_TRUE(idea.subtypes[0].attributes.cardinality);
  // The filter and the cardinality were both understood, so neither is left over as a plain
  // option.
  EXPECT_TRUE(idea.subtypes[0].attributes.options.empty());
  ASSERT_EQ(idea.localisation.size(), 1u);
  EXPECT_EQ(idea.localisation[0].value.text, "$");

  // The subtype blocks in the body are not fields themselves. Their contents are lifted into the
  // parent's list in place, so `y` stands between `x` and `trigger`.
  ASSERT_EQ(idea.fields.size(), 3u);
  EXPECT_EQ(idea.fields[0].key, "x");
  EXPECT_EQ(idea.fields[0].value, (CompiledRuleValue{CompiledRuleValue::Kind::Scalar, "int", {}}));
  ASSERT_TRUE(idea.fields[0].attributes.cardinality);
  EXPECT_EQ(idea.fields[1].key, "y");
  // The lifted field remembers the blocks it came from, innermost first: `country`, then `!ai`.
  // The flag in a guard is true for the negated form.
  EXPECT_EQ(idea.fields[1].subtype_guards,
            (std::vector<SubtypeGuard>{{false, "country"}, {true, "ai"}}));
  EXPECT_EQ(idea.fields[2].key, "trigger");
  ASSERT_TRUE(idea.fields[2].value.is_block());
  EXPECT_EQ(idea.fields[2].value.fields[0].key, "a");
}

// One rule text covers the remaining pack sections, each with a repeat, an empty entry or a name
// clash, to fix how these are merged, dropped or ordered.
TEST(RuleCompilation, AliasesModifiersEnumsLinksAndScopes) {
  const auto pack = pack_from_rules(R"(
## scope = country
alias[effect:add_x] = int
alias[effect:add_x] = { value = float }
alias[ability:thing] = bool
alias[Trigger:x] = bool
alias[modifier_rule:m] = bool
alias[modifier:taken] = float
alias[x] = scalar
modifiers = { taken = country free = province block = { } }
enum[letters] = { b a b }
enum[letters] = { c }
enum[empty] = { }
enums = { enum[more] = { z } complex_enum[ce] = { path = "game/common/x" name = { enum_name = { a = b } } start_from_root = yes } complex_enum[dropped] = { name = { } } }
values = { value[vs] = { q p } }
value_set[vs2] = { one }
links = { owner = { input_scopes = { province country } input_scopes = country output_scope = country } }
scopes = {
  "Trade Node" = { aliases = { trade_node } is_subscope_of = { province } }
  "Trade Node" = { aliases = { tradenode trade_node } }
  Country = { aliases = { country } }
}
)");
  std::vector<std::pair<std::string, std::string>> aliases;
  for (const auto& a : pack.aliases) aliases.emplace_back(std::string(a.category.display()), a.name);
  // Aliases are sorted by category, then name. The order is by byte value, so the capital in
  // `Trigger` puts it first. The two `add_x` overloads keep their source order, and `alias[x]`,
  // which has no colon, uses `x` as both category and name.
  EXPECT_EQ(aliases, (std::vector<std::pair<std::string, std::string>>{{"Trigger", "x"},
                                                                      {"ability", "thing"},
                                                                      {"effect", "add_x"},
                                                                      {"effect", "add_x"},
                                                                      {"modifier", "taken"},
                                                                      {"modifier_rule", "m"},
                                                                      {"x", "x"}}));
  // The scope comment belongs to the alias directly below it, which is the first `add_x` overload,
  // at index 2 after sorting.
  EXPECT_EQ(pack.aliases[2].attributes.scopes, (std::vector<std::string>{"country"}));
  EXPECT_EQ(pack.aliases[2].value.text, "int");
  EXPECT_TRUE(pack.aliases[3].value.is_block());
  EXPECT_EQ(pack.aliases[3].fields.size(), 1u);
  // The capital letter again: this is not the built-in trigger category.
  EXPECT_EQ(pack.aliases[0].category.kind, CompiledAliasCategory::Kind::Other);

  // Of the three modifiers just `free` remains, because `taken` already has an alias in the
  // modifier category and `block` has a block where a scope name is needed.
  ASSERT_EQ(pack.declared_modifiers.size(), 1u);
  EXPECT_EQ(pack.declared_modifiers[0].name, "free");
  // In `free = province` the right side is a scope, not a value type. It moves to the attributes,
  // and the value becomes float.
  EXPECT_EQ(pack.declared_modifiers[0].value.text, "float");
  EXPECT_EQ(pack.declared_modifiers[0].attributes.scopes, (std::vector<std::string>{"province"}));

  // Enums of the same name are merged, sorted and stripped of repeats: `{ b a b }` and `{ c }`
  // give a, b, c. The empty enum is dropped, and `more` shows that the grouped form lands in the
  // same list.
  ASSERT_EQ(pack.enums.size(), 2u);
  EXPECT_EQ(pack.enums[0], (NamedValues{"letters", {"a", "b", "c"}}));
  EXPECT_EQ(pack.enums[1], (NamedValues{"more", {"z"}}));
  ASSERT_EQ(pack.value_sets.size(), 2u);
  EXPECT_EQ(pack.value_sets[0], (NamedValues{"vs", {"p", "q"}}));

  // `dropped` has no path and an empty name block, so it does not reach the pack.
  ASSERT_EQ(pack.complex_enums.size(), 1u);
  EXPECT_EQ(pack.complex_enums[0].name, "ce");
  EXPECT_TRUE(pack.complex_enums[0].start_from_root);
  // The structure holds what stands inside the `name` block, so its first entry is `enum_name` and
  // not `name`.
  ASSERT_EQ(pack.complex_enums[0].structure.size(), 1u);
  EXPECT_EQ(pack.complex_enums[0].structure[0].key, "enum_name");
  EXPECT_TRUE(pack.complex_enums[0].structure[0].value.is_block());

  ASSERT_EQ(pack.links.size(), 1u);
  // Repeated input_scopes lines add up, and the result is sorted without repeats.
  EXPECT_EQ(pack.links[0].input_scopes, (std::vector<std::string>{"country", "province"}));
  EXPECT_EQ(pack.links[0].output_scope, "country");

  // This flat list is made of the aliases, sorted and without repeats; the defined name `Trade
  // Node` is not in it.
  EXPECT_EQ(pack.scopes, (std::vector<std::string>{"country", "trade_node", "tradenode"}));
  // Both `Trade Node` blocks merge into one definition, which keeps the parent scope stated in the
  // first block and gains the alias from the second.
  ASSERT_EQ(pack.scope_definitions.size(), 2u);
  EXPECT_EQ(pack.scope_definitions[1].name, "Trade Node");
  EXPECT_EQ(pack.scope_definitions[1].aliases, (std::vector<std::string>{"trade_node", "tradenode"}));
  EXPECT_EQ(pack.scope_definitions[1].is_subscope_of, (std::vector<std::string>{"province"}));
}

// The doubled slash leaves an empty part in the path. Unlike an unreadable option comment, which
// is kept as a pair, this stops the load, and the message must name the enum at fault.
TEST(RuleCompilation, InvalidPathOptionsStopCompilation) {
  compile::SchemaGraph graph;
  const auto r = compile::load_rule_text(graph, "f.cwt", "enums = { complex_enum[c] = { path_file = \"a//b\" name = { x } } }");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CwtLoadError::Kind::InvalidSchema);
  EXPECT_NE(r.error().display().find("`c` declares an invalid path_file"), std::string::npos) << r.error().display();
}

TEST(CompiledRulePack, FromGraphLeavesTheSourceIdAbsent) {
  const auto pack = pack_from_rules("x = { y = int }");
  EXPECT_FALSE(pack.source_id);
  const auto bytes = pack.encode();
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 15u);
  // Fixes the start of the binary format: an 8-byte little-endian length of 6, the six characters
  // of the version `0.0.21`, and one zero byte for the absent source id, 15 bytes in all.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 15),
            (std::vector<std::uint8_t>{6, 0, 0, 0, 0, 0, 0, 0, '0', '.', '0', '.', '2', '1', 0}));
}

TEST(CompiledRulePack, RoundTripsEveryShapeAndRejectsDamage) {
  auto pack = pack_from_rules(R"(
types = { type[t] = { path = "game/common/t" path_file = "a.txt" skip_root_key = k subtype[s] = { } } }
## cardinality = 2..3
## severity = info
## replace_scope = { this = country }
## description = hello
## flag
t = { a = { b = enum[x] } c = "$" subtype[!s] = { d = <t> } }
alias[trigger:q] = { r = int }
enum[x] = { one two }
)");
  // The graph leaves the id absent and these origins at their default, so they are set by hand to
  // bring the other encodings into the round trip.
  pack.source_id = std::string(64, 'f');
  pack.roots[0].origin = RuleOrigin::Supplemental;
  pack.roots[0].fields[0].origin = RuleOrigin::Supplemental;
  const auto bytes = pack.encode();
  ASSERT_TRUE(bytes);
  const auto decoded = CompiledRulePack::decode(*bytes);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(*decoded, pack);

  auto longer = *bytes;
  // Bytes after the end of the pack are tolerated, but a pack that is one byte short must fail
  // with a codec error, as checked next.
  longer.push_back(0x42);
  EXPECT_TRUE(CompiledRulePack::decode(longer));
  const auto shorter = std::span<const std::uint8_t>(*bytes).first(bytes->size() - 1);
  const auto cut = CompiledRulePack::decode(shorter);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, CwtLoadError::Kind::Codec);

  auto old = pack;
  // The encoder writes the version it finds in the pack, which makes it possible to produce an old
  // pack here. The decoder refuses it by version even though the rest of the layout is current.
  old.format_version = "0.0.20";
  const auto old_bytes = old.encode();
  const auto refused = CompiledRulePack::decode(*old_bytes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "compiled schema codec failed: compiled pack format `0.0.20` is not supported by `0.0.21`");
}

// Two rules count as the same when they differ just in where they came from, and this must hold at
// each level of nesting.
TEST(CompiledRulePack, StatesSameRuleIgnoresOriginOnly) {
  const auto pack = pack_from_rules("## cardinality = 0..1\nt = { a = { b = int } }");
  const auto& field = pack.roots[0].fields[0];
  auto other = field;
  other.origin = RuleOrigin::Supplemental;
  // Changes the origin of an inner field as well, to show that the comparison ignores it below the
  // top level too.
  other.value.fields[0].origin = RuleOrigin::Supplemental;
  EXPECT_TRUE(CompiledRuleField::states_same_rule(field, other));
  // Attributes are part of the rule, even a description that has no effect on matching.
  other.attributes.description = "different";
  EXPECT_FALSE(CompiledRuleField::states_same_rule(field, other));
  auto deeper = field;
  // Changes a value one level down, which a comparison of the outer field alone would miss.
  deeper.value.fields[0].value.text = "float";
  EXPECT_FALSE(CompiledRuleField::states_same_rule(field, deeper));
  // Equal text is not enough: a scalar and a typed value state different rules.
  EXPECT_FALSE(CompiledRuleValue::states_same_rule(CompiledRuleValue{CompiledRuleValue::Kind::Scalar, "x", {}},
                                                   CompiledRuleValue{CompiledRuleValue::Kind::Typed, "x", {}}));
}

}  // namespace
}  // namespace kelm::game::schema::compile
