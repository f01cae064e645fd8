// The modifier reference rule on small playsets indexed by the real builder: modifier names used
// by the effects and triggers that add, extend, remove or test a modifier.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/finding_render.h"
#include "check/index_fixture.h"
#include "kelm/game/eu4/analysis/modifier_reference_rule.h"

namespace kelm::game::eu4::analysis {
namespace {

using testing::RuleCase;
using testing::run_rule_cases;

std::string modifier_event(std::string_view immediate) {
  return "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n" + std::string(immediate) + "\n  }\n}\n";
}

std::string missing_modifier_finding(std::string_view name, std::string_view statement, int column) {
  return fmt::format(
      "unresolved-modifier-reference Advisory/Warning 0.8 a:events/t.txt:5:{} | modifier not found: {} | {} names {}; no "
      "modifier file of the playset or the base game defines it",
      column, name, statement, name);
}

// Each row pairs a few files with the exact findings they yield, so an empty list demands that the
// rule reports nothing in either channel. The rows cover where a definition may live, how a name
// may be used, and uses that must stay unreported.
TEST(ModifierReferenceRule, NamesResolveAgainstEveryModifierFile) {
  // In the rows that use it, mod `b` first appears after `a` and is joined later, so they also
  // show that a definition is found when its mod follows the one using it.
  const testing::FixtureFile event_modifier{"b", "common/event_modifiers/m.txt", "my_mod = { tax_income = 1 }\n"};
  // The column depends on the form of the use. In `add_country_modifier = { name = gone`, 25
  // characters precede the `name` field, so the finding points at column 26; a use by value such
  // as `has_country_modifier = gone` is reported at the statement itself, column 1.
  const std::vector<RuleCase> cases = {
      {"added by name, defined by another mod",
       {{"a", "events/t.txt", modifier_event("add_country_modifier = { name = my_mod duration = 365 }")}, event_modifier},
       {}},
      {"added by name, defined nowhere",
       {{"a", "events/t.txt", modifier_event("add_country_modifier = { name = gone duration = 365 }")}},
       {missing_modifier_finding("gone", "add_country_modifier", 26)}},
      {"a quoted name", {{"a", "events/t.txt", modifier_event("add_province_modifier = { name = \"my_mod\" }")}, event_modifier}, {}},
      {"tested by value", {{"a", "events/t.txt", modifier_event("has_country_modifier = gone")}},
       {missing_modifier_finding("gone", "has_country_modifier", 1)}},
      {"removed by value", {{"a", "events/t.txt", modifier_event("remove_province_modifier = my_mod")}, event_modifier}, {}},
      {"a static modifier",
       {{"a", "events/t.txt", modifier_event("has_country_modifier = s")},
        {"a", "common/static_modifiers/s.txt", "s = { tax_income = 1 }\n"}},
       {}},
      {"a triggered modifier",
       {{"a", "events/t.txt", modifier_event("has_country_modifier = tm")},
        {"a", "common/triggered_modifiers/t.txt", "tm = { potential = { } trigger = { } }\n"}},
       {}},
      {"a province triggered modifier",
       {{"a", "events/t.txt", modifier_event("add_province_triggered_modifier = ptm")},
        {"a", "common/province_triggered_modifiers/t.txt", "ptm = { potential = { } trigger = { } }\n"}},
       {}},
      {"a parliament issue in force",
       {{"a", "events/t.txt", modifier_event("has_country_modifier = quartering_of_troops")},
        {"a", "common/parliament_issues/i.txt", "quartering_of_troops = { category = 1 modifier = { } }\n"}},
       {}},
      {"a key nested in a modifier file names no modifier",
       {{"a", "events/t.txt", modifier_event("has_country_modifier = tax_income")},
        {"a", "common/event_modifiers/m.txt", "my_mod = { tax_income = 1 }\n"}},
       {missing_modifier_finding("tax_income", "has_country_modifier", 1)}},
      {"a hidden modifier serves as a timer without a definition",
       {{"a", "events/t.txt",
         modifier_event("add_country_modifier = { name = \"hired\" duration = 365 hidden = yes }\n"
                        "has_country_modifier = hired")}},
       {}},
      {"a parameter is known only where the effect runs",
       {{"a", "common/scripted_effects/e.txt", "e = { add_country_modifier = { name = $which$ } }\n"}},
       {}},
      {"a name field of another block", {{"a", "events/t.txt", modifier_event("option = { name = gone }")}}, {}},
      {"another letter case is not the effect",
       {{"a", "events/t.txt", modifier_event("Has_country_modifier = gone")}},
       {}},
      {"the base game's own files are not reported",
       {{"__game__eu4", "events/t.txt", modifier_event("has_country_modifier = gone")}},
       {}},
      {"a base game modifier serves the mods",
       {{"__game__eu4", "common/event_modifiers/m.txt", "base_mod = { tax_income = 1 }\n"},
        {"a", "events/t.txt", modifier_event("has_ruler_modifier = base_mod")}},
       {}},
  };
  // A failed row does not stop the later ones, and its name appears in the failure trace.
  run_rule_cases(cases, check_modifier_references);
}

}  // namespace
}  // namespace kelm::game::eu4::analysis
