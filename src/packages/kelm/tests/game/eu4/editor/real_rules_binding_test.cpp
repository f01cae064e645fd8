// The public EU4 rule set: places a modder writes in every day bind to the rule kinds and the
// scopes that the game gives them.

#include "kelm/game/eu4/editor/schema/interpret/scopes.h"
#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/game/schema/source/rule_source.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::Keys;
using game::schema::testing::game_path;
using Kind = RuleContext::Kind;

// The rule set beside the clone, compiled once per test process; null when it is absent.
const CwtQuery* real_rules() {
  static const std::unique_ptr<CwtQuery> query = []() -> std::unique_ptr<CwtQuery> {
    const auto root = kelm::testing::rules_dir();
    if (!std::filesystem::is_directory(root)) return nullptr;
    const auto id = game::schema::source::compute_schema_id(root);
    if (!id) return nullptr;
    const auto loaded = game::schema::compile::load_schema_pack(root, *id);
    if (!loaded) return nullptr;
    auto pack = std::make_shared<const game::schema::compile::CompiledRulePack>(
        game::schema::compile::CompiledRulePack::from_schema_pack(*loaded));
    return std::make_unique<CwtQuery>(CwtQuery::from_arc(std::move(pack)));
  }();
  return query.get();
}

struct RealCase {
  const char* name;
  const char* path;
  Keys keys;
  Kind kind;
  const char* bound;  // the field key, or the alias field's key for alias fields
  ScopeContext scopes;
  const char* document = "";  // read for the definition's subtypes
};

class RealRuleBinding : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealRuleBinding, BindsAndTracksScopes) {
  const auto* q = real_rules();
  if (!q) GTEST_SKIP() << "no rule set at " << kelm::testing::rules_dir();
  const auto& c = GetParam();
  const auto path = game_path(c.path);
  const auto statements = editor::testing::parse(c.document);
  const auto b = bind_document_path(*q, nullptr, path, statements, c.keys);
  EXPECT_EQ(b.kind, c.kind);
  if (b.kind == Kind::Field) {
    EXPECT_EQ(b.field->key, c.bound);
  }
  if (b.kind == Kind::AliasFields && !b.fields.empty()) {
    EXPECT_EQ(b.fields.front().key, c.bound);
  }
  EXPECT_EQ(scopes_for_key_path(*q, nullptr, path, statements, c.keys), c.scopes);
}

INSTANTIATE_TEST_SUITE_P(
    Eu4, RealRuleBinding,
    ::testing::Values(
        RealCase{"event_option", "events/my_events.txt", {"country_event", "option"}, Kind::Field, "option", {"country"}},
        RealCase{"option_ai_chance", "events/my_events.txt", {"country_event", "option", "ai_chance"}, Kind::Field,
                 "ai_chance", {"country"}},
        RealCase{"province_event_option", "events/my_events.txt", {"province_event", "option"}, Kind::Field, "option",
                 {"province"}},
        RealCase{"decision_allow", "decisions/my_decisions.txt", {"country_decisions", "my_decision", "allow"},
                 Kind::Field, "allow", {"country"}},
        // Dates are rules of the subtype of countries with a government; the rules push no scope
        // for country history, so the scope stays undetermined.
        RealCase{"history_date", "history/countries/SWE - Sweden.txt", {"1444.11.11"}, Kind::Field, "date_field", {},
                 "government = monarchy\n1444.11.11 = { add_accepted_culture = finnish }\n"},
        RealCase{"history_date_without_government", "history/countries/REB - Rebels.txt", {"1444.11.11"},
                 Kind::NoContext, "", {}, "1444.11.11 = { add_accepted_culture = finnish }\n"},
        RealCase{"event_modifier", "common/event_modifiers/my_modifiers.txt", {"my_modifier", "global_tax_modifier"},
                 Kind::AliasFields, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
