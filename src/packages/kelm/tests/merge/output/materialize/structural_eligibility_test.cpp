#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/output/materialize/structural_eligibility.h"
#include "merge/review/plan_entry_fixture.h"

namespace kelm::merge::output::materialize {
namespace {

using input::resolve::InventoryContributor;
using kelm::testing::file_entry;
using kelm::testing::plan_mod;
using kelm::testing::module_entry;
using model::merge::MergePlanEntry;

InventoryContributor contributor(std::string id, bool base = false, bool merge_base = false) {
  return {.contributor = std::move(id), .is_base_game = base, .is_merge_base = merge_base};
}

TEST(StructuralEligibility, Refusals) {
  const auto real_base = contributor("__game__eu4", true);
  const auto stand_in = contributor("__game__eu4", true, true);
  const auto a = contributor("modA");
  const auto b = contributor("modB");
  auto module_two_mods = module_entry("common/governments", "governments", {"common/governments/zzz.txt"});
  module_two_mods.contributors = {plan_mod("modA", 1), plan_mod("modB", 2)};
  auto module_with_base = module_two_mods;
  module_with_base.contributors.insert(module_with_base.contributors.begin(), kelm::testing::plan_base_game());
  auto module_not_a_module = module_entry("events", "events", {"events/zzz.txt"});
  module_not_a_module.contributors = module_two_mods.contributors;

  struct Case {
    const char* label;
    MergePlanEntry entry;
    // No value reaches the call as a null pointer. The module rows leave it out because their
    // contributors sit in the entry itself; for a file unit it leads to a refusal.
    std::optional<std::vector<InventoryContributor>> contributors;
    bool base_optional;
    std::string refusal;  // empty: eligible
  };
  const std::vector<Case> cases = {
      {"two mods over a stand-in base", file_entry("events/x.txt"), {{stand_in, a, b}}, false,
       "a real vanilla file is required as the semantic merge base"},
      {"two mods over a stand-in base, base optional", file_entry("events/x.txt"), {{stand_in, a, b}}, true, ""},
      {"one mod and the base game", file_entry("events/x.txt"), {{real_base, a}}, false, ""},
      {"one mod twice over a stand-in", file_entry("events/x.txt"), {{stand_in, a, a}}, false, ""},
      {"two mods and the base game", file_entry("events/x.txt"), {{real_base, a, b}}, false, ""},
      {"no contributors", file_entry("events/x.txt"), std::nullopt, false, "the merge unit has no file contributors"},
      {"no family", file_entry("nowhere/x.txt"), {{real_base, a, b}}, false, "the path has no ContentFamily descriptor"},
      {"module of two mods without the base", module_two_mods, std::nullopt, false,
       "a vanilla definition module is required as the semantic merge base"},
      {"module of two mods, base optional", module_two_mods, std::nullopt, true, ""},
      {"module with the base", module_with_base, std::nullopt, false, ""},
      {"module of a per-file family", module_not_a_module, std::nullopt, false, "the target is not a definition module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto verdict = structural_merge_eligibility(c.entry, c.contributors ? &*c.contributors : nullptr, c.base_optional);
    if (c.refusal.empty()) {
      EXPECT_TRUE(verdict) << verdict.error().display();
    } else {
      ASSERT_FALSE(verdict);
      // The error message holds a fixed prefix and the reason, and eligibility_reason gives back
      // the reason alone.
      EXPECT_EQ(verdict.error().message, "structured merge unsupported: " + c.refusal);
      EXPECT_EQ(eligibility_reason(verdict.error()), c.refusal);
      EXPECT_EQ(verdict.error().subject->text, std::string(c.entry.output_path().as_str()));
    }
  }
}

// Without a real base-game contributor the merge may still run baseless when the game lists
// the file but the run does not take it; a stand-in base does not count.
TEST(StructuralEligibility, BaseCode) {
  input::resolve::InputInventory inventory;
  auto snapshot = std::make_shared<game::eu4::base::snapshot::BaseAnalysisSnapshot>();
  snapshot->inventory_paths = {"common/governments/00.txt", "events/x.txt"};
  inventory.base_snapshot = snapshot;
  const auto& families = game::eu4::content::families::eu4();
  struct Case {
    const char* label;
    bool game_base;
    std::string path;
    std::vector<InventoryContributor> contributors;
    // 2 without a game base, 1 when the game lists the file but no real base contributes, and 0
    // otherwise. The governments path is listed and only modA contributes, yet it gives 0 because
    // its family is a definition module.
    int code;
  };
  const std::vector<Case> cases = {
      {"no game base", false, "events/x.txt", {contributor("__game__eu4", true)}, 2},
      {"listed, not contributed", true, "events/x.txt", {contributor("modA"), contributor("modB")}, 1},
      {"listed, a stand-in contributes", true, "events/x.txt",
       {contributor("__game__eu4", true, true), contributor("modA")}, 1},
      {"listed and contributed", true, "events/x.txt", {contributor("__game__eu4", true), contributor("modA")}, 0},
      {"not listed", true, "events/y.txt", {contributor("__game__eu4", true, true), contributor("modA")}, 0},
      {"a definition-module family", true, "common/governments/00.txt", {contributor("modA")}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = model::game_path::GamePath::parse(c.path).value();
    EXPECT_EQ(structural_base_code(c.game_base, inventory, path, families.family_for_path(path), &c.contributors),
              c.code);
  }
}

}  // namespace
}  // namespace kelm::merge::output::materialize
