// Scope tracking: what bindings push, how scope keys and links move the context, and the
// context along whole key paths.

#include "kelm/game/eu4/editor/schema/interpret/scopes.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using editor::testing::fixture_rules;
using editor::testing::Keys;
using game::schema::testing::game_path;

// Checks how the scope context changes, from single steps up to whole key paths. The first tests
// apply one key or one rule's options to a given context; the later ones let scopes_for_key_path
// combine such steps from the outermost key inwards. An empty context means the scope is
// undetermined, which is different from the named scope "any".
TEST(ScopeKeys, KeywordsAndLinks) {
  const auto& q = fixture_rules();
  struct Case {
    const char* key;
    ScopeContext before;
    ScopeContext after;
  };
  // ROOT, From and prev_prev drop the context to undetermined, whatever their letter case, while
  // THIS keeps it. A link moves the context when it fits or when nothing is known yet: `owner`
  // leads from province, or from an empty context, to country. `capital_scope` does not start from
  // a province, so there the context stays. An `event_target:` with no name after the colon
  // changes nothing.
  const Case cases[] = {
      {"ROOT", {"country"}, {}},
      {"From", {"country"}, {}},
      {"prev_prev", {"country"}, {}},
      {"event_target:ally", {"country"}, {}},
      {"event_target:", {"country"}, {"country"}},
      {"THIS", {"country"}, {"country"}},
      {"owner", {"province"}, {"country"}},
      {"OWNER", {"province"}, {"country"}},
      {"owner", {}, {"country"}},
      {"owner", {"country"}, {"country"}},
      {"capital_scope", {"country"}, {"province"}},
      {"capital_scope", {"province"}, {"province"}},
      {"any_neighbour", {"country"}, {"country"}},
      {"size", {"country"}, {"country"}},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_scope_key(q, c.key, c.before), c.after) << c.key;
  // A name the rules do not know turns into "any" instead of being kept or dropped.
  EXPECT_EQ(normalize_scope_name(q, "Narnia"), "any");
  EXPECT_EQ(normalize_scope_name(q, "province"), "province");
}

TEST(ScopeKeys, ScopeOptionsOfARule) {
  const auto& q = fixture_rules();
  game::schema::compile::CompiledFieldAttributes options;
  // The same options object is extended step by step, so the order of the assertions shows
  // precedence: replace_scope overrides scopes, and push_scope overrides both.
  options.scopes = {"country", "Narnia"};
  EXPECT_EQ(scope_spec_scopes(q, options), (ScopeContext{"country", "any"}));
  // Only the `this` entry decides the result; the `root` entry leaves no trace in it.
  options.replace_scope = {{"this", "province"}, {"root", "country"}};
  EXPECT_EQ(scope_spec_scopes(q, options), (ScopeContext{"province"}));
  options.push_scope = "country";
  EXPECT_EQ(scope_spec_scopes(q, options), (ScopeContext{"country"}));
  EXPECT_EQ(binding_scopes(q, RuleContext::of_root(*q.root("unit"))), (ScopeContext{"country"}));
  EXPECT_TRUE(binding_scopes(q, RuleContext::of_root(*q.root("grouped"))).empty());
  EXPECT_TRUE(binding_scopes(q, RuleContext::none()).empty());
}

// Keys run from the outermost block to the innermost, and expected is the context after the last
// of them.
struct PathCase {
  const char* name;
  Keys keys;
  ScopeContext expected;
};

class ScopesAlongKeyPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ScopesAlongKeyPaths, FollowPushesAndLinks) {
  const auto& c = GetParam();
  EXPECT_EQ(scopes_for_key_path(fixture_rules(), nullptr, game_path("common/grouped/a.txt"), {}, c.keys), c.expected);
}

// Several paths share the prefix ending in `every_owned_province`, which pushes province. From
// there `owner` leads to country, `capital_scope` leaves province in place, and ROOT clears the
// context.
INSTANTIATE_TEST_SUITE_P(
    Fixture, ScopesAlongKeyPaths,
    ::testing::Values(PathCase{"undetermined", {"g", "thing", "effect"}, {}},
                      PathCase{"link_from_undetermined", {"g", "thing", "effect", "owner"}, {"country"}},
                      PathCase{"alias_push", {"g", "thing", "effect", "every_owned_province"}, {"province"}},
                      PathCase{"link_after_push", {"g", "thing", "effect", "every_owned_province", "owner"}, {"country"}},
                      PathCase{"link_that_does_not_fit",
                               {"g", "thing", "effect", "every_owned_province", "capital_scope"},
                               {"province"}},
                      PathCase{"root_resets", {"g", "thing", "effect", "every_owned_province", "ROOT"}, {}},
                      PathCase{"this_keeps", {"g", "thing", "effect", "every_owned_province", "THIS"}, {"province"}},
                      PathCase{"keyword_then_link", {"g", "thing", "effect", "ROOT", "owner"}, {"country"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One top-level key is enough here, because the root rule for units itself pushes country, whereas
// the grouped paths above start undetermined.
TEST(ScopesAlongKeyPaths, RootPushScope) {
  EXPECT_EQ(scopes_for_key_path(fixture_rules(), nullptr, game_path("common/units/u.txt"), {}, Keys{"ship"}),
            (ScopeContext{"country"}));
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema::interpret
