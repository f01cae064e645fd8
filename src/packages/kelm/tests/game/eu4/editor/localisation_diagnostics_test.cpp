// Localisation keys required by the rules of a document's definitions and missing from the
// workspace: templates, field-valued keys, subtypes, skip levels and the finding's source.

#include "kelm/game/eu4/editor/schema/localisation_diagnostics.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::testing::game_path;
using game::schema::testing::pack_from_rules;
using Lines = std::vector<std::string>;

// Each type covers one shape of requirement. In event, title and short both read the title field,
// so one value satisfies two requirements, while desc is built from the definition's name. In
// decision, the name sits one level below any root key, and the major subtype and its negation
// require different keys. The type quiet requires nothing.
constexpr std::string_view kRules = R"(
types = {
	type[event] = {
		path = "game/events"
		name_field = "id"
		localisation = {
			title = title
			short = title
			desc = "$.d"
		}
	}
	type[decision] = {
		path = "game/decisions"
		skip_root_key = any
		localisation = {
			name = "$_title"
			subtype[major] = {
				desc = "$_desc"
			}
			subtype[!major] = {
				hint = "$_hint"
			}
		}
		subtype[major] = {
			major = yes
		}
	}
	type[quiet] = {
		path = "game/common/quiet"
	}
}
)";

// Returns one of two compiled forms of the same rules, which differ only in the origin recorded on
// their localisation fields. Both are built on the first call and live until the process ends, so
// the returned reference stays valid.
const game::schema::query::CwtQuery& rules(bool supplemental = false) {
  static const auto make = [](bool additions) {
    auto pack = pack_from_rules(kRules);
    // The origin has to be changed before the pack is moved into the shared constant object below,
    // as it cannot be edited afterwards.
    if (additions)
      for (auto& root : pack.roots)
        for (auto& field : root.localisation) field.origin = game::schema::compile::RuleOrigin::Supplemental;
    return game::schema::query::CwtQuery::from_arc(
        std::make_shared<const game::schema::compile::CompiledRulePack>(std::move(pack)));
  };
  static const auto compiled = make(false);
  static const auto added = make(true);
  return supplemental ? added : compiled;
}

// Every key is placed in a French file, so a case that counts a key as known also shows that no
// particular language is demanded.
std::vector<model::semantic::LocalisationDefinition> entries(const std::vector<std::string>& keys) {
  std::vector<model::semantic::LocalisationDefinition> out;
  for (const auto& k : keys) out.push_back({.key = k, .mod_id = "mod", .path = "localisation/x_l_french.yml"});
  return out;
}

// "line:character message", zero-based, for every finding.
Lines render(const std::vector<EditorDiagnostic>& findings) {
  // Keeps the order of the findings, so comparing the result checks order and number as well as
  // content.
  Lines out;
  for (const auto& f : findings)
    out.push_back(std::to_string(f.range.start.line) + ":" + std::to_string(f.range.start.character) + " " +
                  f.message);
  return out;
}

struct LocalisationCase {
  const char* name;
  const char* path;
  const char* text;
  // Keys the workspace already has; the case expects no finding for them.
  std::vector<std::string> known;
  Lines findings;
};

class MissingLocalisation : public ::testing::TestWithParam<LocalisationCase> {};

// Runs with the unmodified rules, which is why every finding must carry the plain source name
// here.
TEST_P(MissingLocalisation, IsReportedWhereTheKeyComesFrom) {
  const auto& c = GetParam();
  const auto known = entries(c.known);
  const auto findings = localisation_diagnostics(rules(), game_path(c.path), c.text, KnownLocalisationKeys(known));
  EXPECT_EQ(render(findings), c.findings);
  for (const auto& f : findings) {
    EXPECT_EQ(f.code, "missing-localisation");
    EXPECT_EQ(f.source, "cwtools");
    EXPECT_EQ(f.severity, EditorSeverity::Warning);
  }
}

// Positions point at the text a key is derived from. In "  id = my_event" the value starts at
// character 7, so my_event.d is reported at 1:7. In the decision cases the name "one" follows 17
// characters of root key and 5 of " = { ", which gives 0:22. Without major = yes the negated
// subtype applies and asks for one_hint; with it, two_desc is asked for instead. The hint is
// expected before the title although the rules name the title first.
INSTANTIATE_TEST_SUITE_P(
    Requirements, MissingLocalisation,
    ::testing::Values(
        LocalisationCase{"NoRoot", "common/unknown/a.txt", "x = { }", {}, {}},
        LocalisationCase{"RootWithoutRequirements", "common/quiet/a.txt", "x = { }", {}, {}},
        LocalisationCase{"DollarTemplateAtTheNameRange",
                         "events/a.txt",
                         "country_event = {\n  id = my_event\n}",
                         {},
                         {"1:7 localisation key not found: my_event.d"}},
        LocalisationCase{"DefinitionWithoutItsNameRequiresNoTemplate", "events/a.txt", "country_event = { }", {}, {}},
        LocalisationCase{"FieldTemplateTakesTheFieldsValueOnce",
                         "events/a.txt",
                         "e = { id = e.1 title = e_title }",
                         {"e.1.d"},
                         {"0:23 localisation key not found: e_title"}},
        LocalisationCase{"SameKeyAtTwoRanges",
                         "events/a.txt",
                         "a = { id = a title = shared }\nb = { id = b title = shared }",
                         {"a.d", "b.d"},
                         {"0:21 localisation key not found: shared", "1:21 localisation key not found: shared"}},
        LocalisationCase{"EveryContainerOfAnAnySkipLevel",
                         "decisions/a.txt",
                         "country_decisions = { one = { } }\nreligious_decisions = { two = { major = yes } }",
                         {},
                         {"0:22 localisation key not found: one_hint", "0:22 localisation key not found: one_title",
                          "1:24 localisation key not found: two_desc", "1:24 localisation key not found: two_title"}},
        LocalisationCase{"AKeyOfAnyLanguageCounts",
                         "decisions/a.txt",
                         "country_decisions = { one = { } }",
                         {"one_hint", "one_title"},
                         {}},
        LocalisationCase{"BrokenFileStillGivesItsDefinitions",
                         "decisions/a.txt",
                         "country_decisions = { one = { } }\nlater = { two = {",
                         {"one_hint"},
                         {"0:22 localisation key not found: one_title"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same text is checked against both forms of the rules, so the requirement's origin alone
// decides the source.
TEST(MissingLocalisation, SourceFollowsTheRequirementsOrigin) {
  const std::string_view text = "country_decisions = { one = { } }";
  for (const bool supplemental : {false, true}) {
    // No key is known, so each requirement of the decision is missing and there is something to
    // inspect.
    const auto findings = localisation_diagnostics(rules(supplemental), game_path("decisions/a.txt"), text, KnownLocalisationKeys());
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(findings.empty());
    for (const auto& f : findings) EXPECT_EQ(f.source, supplemental ? "kelm-cwtools" : "cwtools");
  }
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
