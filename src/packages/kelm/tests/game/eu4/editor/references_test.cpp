// Rule references and alias patterns: reading them, their values, token-wise matching, runtime
// country tags, alias_name fields and candidate conditions.

#include "kelm/game/eu4/editor/schema/interpret/aliases.h"
#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::fixture_index;
using editor::testing::fixture_rules;

// The name runs from the first opening bracket to the closing one at the very end, so inner
// brackets stay part of it: "value_set[a[b]]" gives "a[b]". An empty name is accepted, a missing
// closing bracket is not, and alias_name is not among the kind words read here.
TEST(RuleReferences, ReadingReferenceTexts) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"enum[colours]", std::pair{"enum", "colours"}},
      {"value_set[a[b]]", std::pair{"value_set", "a[b]"}},
      {"scope[]", std::pair{"scope", ""}},
      {"enum[", std::nullopt},
      {"enum[x", std::nullopt},
      {"alias_name[effect]", std::nullopt},
      {"<unit>", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parse_rule_reference(c.text);
    // Has to stop the test on a mismatch, because the expected value is dereferenced below
    // whenever a result exists.
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.text;
    if (r) {
      EXPECT_EQ((std::pair{std::string(r->kind_word), std::string(r->name)}), *c.expected) << c.text;
    }
  }
}

TEST(RuleReferences, ReadingTypeTexts) {
  struct Case {
    const char* text;
    std::optional<std::array<std::string, 3>> expected;
  };
  // The part after the dot is dropped from the type name: "pre_<unit.naval>_post" gives "pre_",
  // "unit" and "_post". A name that is empty before the dot, a blank in the prefix or a second
  // closing bracket makes the text no type reference at all.
  const Case cases[] = {
      {"<unit>", std::array<std::string, 3>{"", "unit", ""}},
      {"pre_<unit.naval>_post", std::array<std::string, 3>{"pre_", "unit", "_post"}},
      {"<>", std::nullopt},
      {"<.x>", std::nullopt},
      {"a <b>", std::nullopt},
      {"<a>>", std::nullopt},
      {"<a", std::nullopt},
      {"plain", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parse_type_reference(c.text);
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.text;
    if (r) {
      EXPECT_EQ((std::array<std::string, 3>{std::string(r->prefix), std::string(r->type_name), std::string(r->suffix)}),
                *c.expected)
          << c.text;
    }
  }
  EXPECT_TRUE(is_typed_rule_text("<unit>"));
  EXPECT_TRUE(is_typed_rule_text("scope[country]"));
  // Reads as a type reference above, yet does not count as a typed rule text because of its
  // prefix.
  EXPECT_FALSE(is_typed_rule_text("pre_<unit>"));
  EXPECT_FALSE(is_typed_rule_text("<>"));
}

TEST(RuntimeCountryTags, LettersDigitsAndBounds) {
  // A runtime tag is an upper-case letter and exactly two digits, and the highest number depends
  // on the letter. C74 is the last for C, E49 for E, F19 for F and O09 for O, each paired with the
  // next number, which is refused. G has no valid number even at 00.
  const std::pair<const char*, bool> cases[] = {
      {"C74", true}, {"C75", false}, {"K99", true}, {"G00", false}, {"c00", false}, {"C7", false},
      {"C740", false}, {"D74", true}, {"E49", true}, {"E50", false}, {"F19", true}, {"F20", false},
      {"O09", true}, {"O10", false}, {"S09", true}, {"T74", true}, {"T75", false}, {"CA1", false},
  };
  for (const auto& [text, runtime] : cases) EXPECT_EQ(is_runtime_country_tag(text), runtime) << text;
}

TEST(ReferenceValues, KindsAndMissingValues) {
  const auto& q = fixture_rules();
  const auto index = fixture_index();
  const auto colours = reference_values(q, nullptr, "enum", "colours");
  ASSERT_TRUE(colours);
  EXPECT_EQ(colours->kind, ReferenceKind::Enum);
  // Unlike the plain enum above, whose values come from the rules, these tags come from the
  // workspace index.
  const auto tags = reference_values(q, &index, "enum", "country_tags");
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->kind, ReferenceKind::ComplexEnum);
  EXPECT_TRUE(std::ranges::equal(tags->values(), std::vector<std::string>{"DAN", "SWE"}));
  EXPECT_FALSE(reference_values(q, nullptr, "enum", "country_tags")) << "complex enums need the workspace";
  EXPECT_EQ(reference_values(q, nullptr, "value", "labels")->kind, ReferenceKind::Value);
  // The same name is asked for through two kind words, and the result keeps track of which one was
  // used.
  EXPECT_EQ(reference_values(q, nullptr, "value_set", "labels")->kind, ReferenceKind::ValueSet);
  // A scope reference has a single value, the name that was asked for.
  EXPECT_TRUE(std::ranges::equal(reference_values(q, nullptr, "scope", "country")->values(),
                                 std::vector<std::string>{"country"}));
  EXPECT_FALSE(reference_values(q, nullptr, "enum", "missing"));
  // The name exists as an enum, but alias is not a kind of reference with values.
  EXPECT_FALSE(reference_values(q, nullptr, "alias", "colours"));
  EXPECT_EQ(reference_kind_word(ReferenceKind::ComplexEnum), "complex_enum");
  EXPECT_EQ(reference_kind_word(ReferenceKind::ValueSet), "value_set");
}

TEST(ReferenceValues, TokenWiseMatching) {
  // A null pointer first means that the values are held in the object itself. The lookup test
  // below uses the other form, a pointer to an outside list with the own list left empty.
  const ReferenceValues colours{nullptr, {"red", "dark blue"}, "colours", ReferenceKind::Enum};
  EXPECT_TRUE(matches_any_token_wise(colours, "RED"));
  // Case, the kind and number of blanks between words, and blanks at either end do not matter, but
  // the words must agree in number and order. So "dark" alone and "darkblue" both fail against
  // "dark blue".
  EXPECT_TRUE(matches_any_token_wise(colours, " dark\t\tBLUE "));
  EXPECT_FALSE(matches_any_token_wise(colours, "dark"));
  EXPECT_FALSE(matches_any_token_wise(colours, "darkblue"));
  const ReferenceValues tags{nullptr, {"SWE"}, "country_tags", ReferenceKind::ComplexEnum};
  // C74 is not in the list; it passes as a runtime tag, and C75 fails because it is beyond the
  // last number for C.
  EXPECT_TRUE(matches_any_token_wise(tags, "C74"));
  EXPECT_FALSE(matches_any_token_wise(tags, "C75"));
  const ReferenceValues other{nullptr, {"SWE"}, "country_tags", ReferenceKind::Enum};
  EXPECT_FALSE(matches_any_token_wise(other, "C74")) << "only the complex enum admits runtime tags";
}

// The hashed lookup of a long list answers as the scan of the list does.
TEST(ReferenceValues, TokenWiseLookupAgreesWithTheScan) {
  // One entry has stray blanks and capitals of its own, so the listed values have to be normalised
  // just like the text being looked up.
  const std::vector<std::string> values = {"red", "dark blue", " Light  Green ", "ab", "SWE"};
  const TokenWiseLookup lookup(values);
  // Both objects point at the same list and differ only in the lookup, so any difference in the
  // answers comes from the hashing. The list must outlive them.
  const ReferenceValues scanned{&values, {}, "country_tags", ReferenceKind::ComplexEnum};
  const ReferenceValues hashed{&values, {}, "country_tags", ReferenceKind::ComplexEnum, &lookup};
  for (const char* text : {"RED", " dark\t\tBLUE ", "dark", "darkblue", "light green", "lightgreen", "a b", "ab", "AB",
                           "swe", "C74", "", "  "})
    EXPECT_EQ(matches_any_token_wise(hashed, text), matches_any_token_wise(scanned, text)) << '"' << text << '"';
  // Agreement alone would also hold if both ways were wrong together, so two answers are fixed
  // outright. The second shows that word boundaries count: "a b" must not match the entry "ab".
  EXPECT_TRUE(matches_any_token_wise(hashed, "LIGHT green"));
  EXPECT_FALSE(matches_any_token_wise(hashed, "a b"));
}

TEST(AliasFields, AliasNameCategory) {
  struct Case {
    const char* key;
    std::optional<std::string> category;
  };
  // Everything between the first bracket and the final one is the category, even when empty. The
  // key has to start with exactly "alias_name[", so a plural or a prefixed form gives nothing.
  const Case cases[] = {
      {"alias_name[effect]", "effect"}, {"alias_name[]", ""},          {"alias_name[a[b]]", "a[b]"},
      {"alias_name[effect", std::nullopt}, {"alias_name[", std::nullopt}, {"alias_names[x]", std::nullopt},
      {"my_alias_name[x]", std::nullopt},  {"alias_name", std::nullopt},
  };
  for (const auto& c : cases) {
    const game::schema::query::CompiledRuleField field{c.key, {}, {}, {}, {}};
    const auto r = alias_name_category(field);
    ASSERT_EQ(r.has_value(), c.category.has_value()) << c.key;
    if (r) {
      // The result points back at the field it was given, so the field must outlive it.
      EXPECT_EQ(r->field, &field);
      EXPECT_EQ(r->category.display(), *c.category) << c.key;
    }
  }
  // The field here is a temporary that is gone after this statement, so only the category is read
  // from the result.
  EXPECT_EQ(alias_name_category({"alias_name[modifier]", {}, {}, {}, {}})->category.kind,
            CompiledAliasCategory::Kind::Modifier);
}

TEST(AliasFields, PatternNames) {
  const auto& q = fixture_rules();
  const auto index = fixture_index();
  const auto alias = [](std::string name) { return CompiledAlias{CompiledAliasCategory::from_name("effect"), name, {}, {}, {}, {}}; };
  struct Case {
    const char* pattern;
    const char* key;
    // Whether the workspace index is passed; type patterns need it to know the instances.
    bool with_index;
    bool matches;
  };
  // A type pattern matches only known instances: "galley" matches with the index and fails without
  // it. With a prefix, the rest of the key must be an instance, so "big_cog" matches and "big_"
  // does not. The dollar enum takes a name between two dollar signs, and "$$" has none. A plain
  // name is not a pattern, so "add_gold" does not match even itself.
  const Case cases[] = {
      {"enum[scripted_effect_params_dollar]", "$amount$", false, true},
      {"enum[scripted_effect_params_dollar]", "$$", false, false},
      {"enum[scripted_effect_params_dollar]", "$a", false, false},
      {"<unit>", "galley", true, true},
      {"<unit>", "galley", false, false},
      {"<unit>", "barge", true, false},
      {"big_<unit>", "big_cog", true, true},
      {"big_<unit>", "big_", true, false},
      {"enum[colours]", "Dark Blue", false, true},
      {"enum[missing]", "x", false, false},
      {"add_gold", "add_gold", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pattern_name_matches(q, c.key, c.with_index ? &index : nullptr, alias_pattern(alias(c.pattern))), c.matches)
        << c.pattern << " " << c.key;
}

TEST(AliasFields, CandidateConditions) {
  using game::schema::compile::SubtypeGuard;
  const auto field = [](std::vector<SubtypeGuard> gates) {
    game::schema::query::CompiledRuleField f;
    f.subtype_guards = std::move(gates);
    return f;
  };
  struct Case {
    std::vector<SubtypeGuard> gates;
    SubtypeNames active;
    bool met;
  };
  // In a gate, true means that the subtype must not be active and false that it must be. All gates
  // have to hold: with naval required and heavy excluded, active naval passes, but naval and heavy
  // together fail. Without gates the condition is met, and subtype names are compared with case.
  const Case cases[] = {
      {{}, {}, true},
      {{}, {"naval"}, true},
      {{{true, "naval"}}, {}, true},
      {{{false, "naval"}}, {}, false},
      {{{false, "naval"}}, {"naval"}, true},
      {{{true, "naval"}}, {"naval"}, false},
      {{{false, "naval"}, {true, "heavy"}}, {"naval", "heavy"}, false},
      {{{false, "naval"}, {true, "heavy"}}, {"naval"}, true},
      {{{false, "Naval"}}, {"naval"}, false},
  };
  // The cases have no names, so the index identifies the one that failed.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(candidate_conditions_met(cases[i].active, field(cases[i].gates)), cases[i].met) << "case " << i;
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
