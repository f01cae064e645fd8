/*
 * Checks that collect_runtime_overlap_findings turns the classified groups of a bound state into
 * one finding per group. Each case builds an inventory, binds it with bind_runtime, collects the
 * findings and compares their rendered text. The finding stands at the last classified definition
 * in load order, and its evidence lists the loaded definitions of the group in that order.
 */
#include "kelm/check/rules/runtime_overlap_rule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/finding_render.h"
#include "check/inventory_fixture.h"

namespace kelm::game::eu4::analysis {
namespace {

using kelm::testing::FixtureFiles;
using kelm::testing::FixtureMod;

constexpr const char* kEffects = "common/scripted_effects/e.txt";
constexpr const char* kTriggers = "common/scripted_triggers/t.txt";

TEST(RuntimeOverlapRule, OneFindingPerClassifiedGroupFromSeveralContributors) {
  const FixtureFiles base{{kEffects, "fx = { add_prestige = 1 }"}};
  // The mods' files sit beside the base game's, which stays in effect.
  const FixtureMod copy{"a", {{"common/scripted_effects/a.txt", "fx = { add_prestige = 1 }"}}};
  const FixtureMod changed{"b", {{"common/scripted_effects/b.txt", "\nfx = { add_prestige = 2 }"}}};
  struct Case {
    std::string name;
    std::optional<FixtureFiles> base;
    std::vector<FixtureMod> mods;
    // One rendered finding per entry: rule, severity, confidence, location, message and evidence.
    // An empty list demands silence.
    std::vector<std::string> expected;
  };
  // The last classified definition picks the wording. With the copy first and the change second, b
  // decides and the finding is an auto-merge at 0.8; with the order turned round, a decides and it
  // is a clean-up at 0.9, though the group holds the same three definitions. A trigger cannot be
  // merged, so its overlap is a strict error at 1. Repeats inside one contributor give nothing.
  const std::vector<Case> cases = {
      {"a copy of the base game's effect", base, {copy},
       {"mergeable-overlap Advisory/Info 0.9 a:common/scripted_effects/a.txt:1:1 | base game-equivalent override can "
        "be cleaned up: scripted_effect fx | __game__eu4:common/scripted_effects/e.txt:1:1; "
        "a:common/scripted_effects/a.txt:1:1"}},
      {"copy loaded before a change: the change is auto-merged", base, {copy, changed},
       {"mergeable-overlap Advisory/Info 0.8 b:common/scripted_effects/b.txt:2:1 | cross-mod overlapping definition "
        "can be auto-merged: scripted_effect fx | __game__eu4:common/scripted_effects/e.txt:1:1; "
        "a:common/scripted_effects/a.txt:1:1; b:common/scripted_effects/b.txt:2:1"}},
      {"change loaded before a copy: the copy is the last classified", base, {changed, copy},
       {"mergeable-overlap Advisory/Info 0.9 a:common/scripted_effects/a.txt:1:1 | base game-equivalent override can "
        "be cleaned up: scripted_effect fx | __game__eu4:common/scripted_effects/e.txt:1:1; "
        "b:common/scripted_effects/b.txt:2:1; a:common/scripted_effects/a.txt:1:1"}},
      // A file at the base file's path replaces it: the mod's copy is what the game loads.
      {"a copy in the file that replaces the base game's", base,
       {{"a", {{kEffects, "fx = { add_prestige = 1 }"}}}},
       {}},
      // The base game's file is not read, so it is neither a side of the overlap nor its evidence.
      {"a change beside a mod's replacement of the base game's file", base,
       {{"a", {{kEffects, "fx = { add_prestige = 3 }"}}}, changed},
       {"mergeable-overlap Advisory/Info 0.8 b:common/scripted_effects/b.txt:2:1 | cross-mod overlapping definition "
        "can be auto-merged: scripted_effect fx | a:common/scripted_effects/e.txt:1:1; "
        "b:common/scripted_effects/b.txt:2:1"}},
      {"two mods changing a trigger in files of their own", std::nullopt,
       {{"a", {{kTriggers, "tr = { always = yes }"}}}, {"b", {{"common/scripted_triggers/u.txt", "tr = { always = no }"}}}},
       {"cross-mod-overshadow Strict/Error 1 b:common/scripted_triggers/u.txt:1:1 | cross-mod overlapping definition "
        "changes resolution target: scripted_trigger tr | a:common/scripted_triggers/t.txt:1:1; "
        "b:common/scripted_triggers/u.txt:1:1"}},
      // The later mod's file at the same path replaces the earlier one's: the game loads one.
      {"two mods changing a trigger in the file of one path", std::nullopt,
       {{"a", {{kTriggers, "tr = { always = yes }"}}}, {"b", {{kTriggers, "tr = { always = no }"}}}},
       {}},
      {"one contributor defining a trigger twice", std::nullopt,
       {{"a", {{kTriggers, "tr = { always = yes }\ntr = { always = no }"}}}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kelm::testing::InventoryFixture fixture;
    const auto inventory = fixture.build(c.base, c.mods);
    auto state = check::runtime::binding::bind_runtime(inventory);
    // Stops the test before the state is dereferenced; a failed bind has no state to collect from.
    ASSERT_TRUE(state.has_value()) << state.error();
    const auto findings = collect_runtime_overlap_findings(*state);
    // The rule leaves source_file unset even though the expected findings name a mod and a path.
    for (const auto& f : findings) EXPECT_FALSE(f.source_file.has_value());
    EXPECT_THAT(kelm::testing::render_findings(findings), ::testing::ElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace kelm::game::eu4::analysis
