/*
 * Checks how culture and culture group references are found in parsed scripts, and the parts that
 * decide it: binding a chain of block keys to a rule context, and telling whether a rule value has
 * a given type. Short texts are parsed, searched using the real rules, and rendered as
 * `name@line:column` so that one string comparison covers name, order and position. The chain of
 * enclosing keys is what gives a field its meaning, so separate tests pin how it is normalised and
 * that a search hands it back unchanged.
 */
#include "kelm/game/eu4/cultures/culture_references.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::cultures {
namespace {

using ::testing::ElementsAreArray;

// "name@line:column" of each reference, after checking that its span covers the name (bare or
// quoted) in the text.
std::vector<std::string> render(const std::vector<CultureReference>& references, std::string_view text,
                                std::string_view path) {
  std::vector<std::string> lines;
  for (const CultureReference& reference : references) {
    // Each reference carries its own file path, which must be the one given to the search.
    EXPECT_EQ(reference.relative_path.as_str(), path);
    const std::string_view covered =
        text.substr(reference.span.start.offset, reference.span.end.offset - reference.span.start.offset);
    // The name is stored without quotes while the span includes them: `"norse"` covers 7
    // characters for a name of 5.
    EXPECT_TRUE(covered == reference.name || covered == "\"" + reference.name + "\"") << covered;
    lines.push_back(reference.name + "@" + std::to_string(reference.span.start.line) + ":" +
                    std::to_string(reference.span.start.column));
  }
  return lines;
}

// A tab counts as one column, so in `\t\tculture = swedish` the value follows 2 tabs and 10
// characters and starts at column 13. The cases also pin what is not reported: `ROOT`, `FROM`,
// `yes`, `42`, `noculture`, a field inside a bare block, and anything in a culture file.
// `1444.11.11` is entered as a date, but `1444.11` is not, so `norse` beneath it is missing from
// the list.
TEST(CultureReferences, ShortFilesWithTheRealRulePack) {
  const struct {
    const char* name;
    const char* path;
    const char* text;
    // Listed in the order they are expected to be found, since the matcher compares element by
    // element. Groups are kept apart because they refer to another kind of name.
    std::vector<std::string> cultures;
    std::vector<std::string> groups;
  } cases[] = {
      {"event triggers and effects", "events/x.txt",
       "namespace = x\n"
       "country_event = {\n"
       "\tid = x.1\n"
       "\ttrigger = {\n"
       "\t\tculture = swedish\n"
       "\t\tculture = ROOT\n"
       "\t\tculture = FROM\n"
       "\t\tOR = { culture = danish primary_culture = \"norse\" }\n"
       "\t\tcapital_scope = { culture = finnish }\n"
       "\t\thas_assimilated_culture_group = east_slavic\n"
       "\t\tculture = yes\n"
       "\t\tculture = 42\n"
       "\t}\n"
       "\timmediate = {\n"
       "\t\tchange_primary_culture = swedish\n"
       "\t\tchange_culture = noculture\n"
       "\t\t{ culture = karelian }\n"
       "\t}\n"
       "}\n",
       {"swedish@5:13", "danish@8:20", "norse@8:45", "finnish@9:31", "swedish@15:28"},
       {"east_slavic@10:35"}},
      {"a province history with dated blocks", "history/provinces/1-x.txt",
       "owner = SWE\n"
       "culture = swedish\n"
       "religion = catholic\n"
       "1444.11.11 = { culture = danish }\n"
       "1444.11 = { culture = norse }\n",
       {"swedish@2:11", "danish@4:26"},
       {}},
      {"a government reform's assimilation cultures", "common/government_reforms/x.txt",
       "my_reform = {\n"
       "\tassimilation_cultures = {\n"
       "\t\taltaic = { artillery_cost = -0.1 }\n"
       "\t\tROOT = { }\n"
       "\t}\n"
       "}\n",
       {},
       {"altaic@3:3"}},
      {"a culture-keyed list", "common/colonial_regions/x.txt",
       "colonial_x = {\n"
       "\tculture = {\n"
       "\t\tswedish = 5\n"
       "\t}\n"
       "}\n",
       {"swedish@3:3"},
       {}},
      {"a culture file", "common/cultures/00_cultures.txt",
       "scandinavian = { swedish = { primary = SWE } culture = danish }\n",
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = script::parser::parse_clausewitz_content(c.path, c.text).first;
    const CultureReferences found = culture_file_references(file, c.path);
    EXPECT_THAT(render(found.cultures, c.text, c.path), ElementsAreArray(c.cultures));
    EXPECT_THAT(render(found.groups, c.text, c.path), ElementsAreArray(c.groups));
  }
}

TEST(CultureReferences, BindingDropsScopesAndOperatorsAndNamesDates) {
  const auto& query = cwt::cwt_query();
  const auto events = *model::game_path::GamePath::parse("events/x.txt");
  // `owner` changes scope and `OR` and `NOT` are operators; none of them alters which rules apply,
  // so five keys shrink to the two that do.
  const std::vector<std::string> chain{"country_event", "trigger", "owner", "OR", "NOT"};
  EXPECT_EQ(bind_culture_context(query, events, chain).chain,
            (std::vector<std::string>{"country_event", "trigger"}));
  const auto history = *model::game_path::GamePath::parse("history/provinces/1-x.txt");
  // Only a full three-part date becomes `date_field`. `1444.11` keeps its own text and so does not
  // reach the rules for dated blocks.
  EXPECT_EQ(bind_culture_context(query, history, std::vector<std::string>{"1444.11.11"}).chain,
            (std::vector<std::string>{"date_field"}));
  EXPECT_EQ(bind_culture_context(query, history, std::vector<std::string>{"1444.11"}).chain,
            (std::vector<std::string>{"1444.11"}));
  // A path without a root type stays unbound, and its keys are kept as they are.
  const auto unknown = *model::game_path::GamePath::parse("nowhere/x.txt");
  const auto unbound = bind_culture_context(query, unknown, chain);
  EXPECT_FALSE(unbound.bound());
  EXPECT_EQ(unbound.chain, chain);
}

TEST(CultureReferences, RuleValueTypes) {
  using schema::query::CompiledRuleValue;
  const auto value = [](CompiledRuleValue::Kind kind, std::string text) {
    CompiledRuleValue v;
    v.kind = kind;
    v.text = std::move(text);
    return v;
  };
  // A typed value needs the name in angle brackets, while a scalar matches on the bare name. The
  // rejected cases show that the whole name must match, that the closing bracket is required, and
  // that a block does not count even when its text matches.
  EXPECT_TRUE(rule_value_is_type(value(CompiledRuleValue::Kind::Typed, "<culture>"), "culture"));
  EXPECT_TRUE(rule_value_is_type(value(CompiledRuleValue::Kind::Scalar, "culture"), "culture"));
  EXPECT_FALSE(rule_value_is_type(value(CompiledRuleValue::Kind::Typed, "<culture_group>"), "culture"));
  EXPECT_FALSE(rule_value_is_type(value(CompiledRuleValue::Kind::Typed, "<culture"), "culture"));
  EXPECT_FALSE(rule_value_is_type(value(CompiledRuleValue::Kind::Block, "culture"), "culture"));
}

TEST(CultureReferences, ChainIsRestoredAndStartsWhereGiven) {
  const std::string text = "culture = swedish\n";
  const auto file = script::parser::parse_clausewitz_content("events/x.txt", text).first;
  // The starting chain places the text inside an event trigger, so a `culture` field at the top of
  // the parsed text is still recognised. The search takes the chain by reference and may change it
  // on the way, but must restore it so that the caller can go on using it.
  std::vector<std::string> chain{"country_event", "trigger"};
  CultureReferences found;
  collect_culture_references(file.statements, *model::game_path::GamePath::parse("events/x.txt"), chain, found);
  EXPECT_EQ(chain, (std::vector<std::string>{"country_event", "trigger"}));
  EXPECT_THAT(render(found.cultures, text, "events/x.txt"), ElementsAreArray({"swedish@1:11"}));
}

}  // namespace
}  // namespace kelm::game::eu4::cultures
