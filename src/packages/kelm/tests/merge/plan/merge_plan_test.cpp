/*
 * Pins down the plan records and their JSON form: what an entry reports as its output paths, how a
 * module output gets its namespace, how strategies are tallied, and what the serialized plan looks
 * like. The records are built by hand, without the planner, and the JSON tests compare
 * merge_plan_json_text with stored golden files. The tally is not kept up to date by the plan
 * itself, so a test fills paths first and computes strategies from them afterwards.
 */
#include "kelm/merge/plan/merge_plan.h"

#include <gtest/gtest.h>

#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm::model::merge {
namespace {

using game_path::GamePathBuf;

// Uses value() so that a mistyped path fails the test at once instead of giving an unusable path.
GamePathBuf gp(std::string_view text) { return GamePathBuf::parse(text).value(); }

std::string plan_golden(std::string_view name) {
  return kelm::testing::slurp(kelm::testing::fixtures_dir() / "merge_records" / name);
}

// Contributors, winner and notes start empty; a test that needs them sets them on the returned
// entry.
MergePlanEntry file_entry(std::string_view path, MergePlanStrategy strategy) {
  return MergePlanEntry{.target = {MergeFileTarget{gp(path)}}, .strategy = strategy, .contributors = {}, .winner = {},
                        .notes = {}};
}

TEST(MergePlanJson, EmptyPlanHasEveryCountAtZeroAndNoPaths) {
  MergePlanResult plan{.game = "eu4", .playset_name = "Empty", .generated_at = "0"};
  plan.strategies = MergePlanStrategies::tally(plan.paths);
  // Added before serializing, so the comparison also settles that messages stay out of the JSON.
  push_plan_message(plan, "kept in memory, never written");
  EXPECT_EQ(merge_plan_json_text(plan).value(), plan_golden("plan_empty.json"));
}

TEST(MergePlanJson, NullWinnerFileAndModuleTargetsAndAbsentReplacePrefix) {
  const MergePlanContributor base{"vanilla", "common/ideas/00_basic_ideas.txt", 0, true};
  const MergePlanContributor mod{"2917316735", "common/ideas/00_basic_ideas.txt", 1, false};
  const MergePlanContributor icon{"2917316735", "gfx/interface/icon.dds", 1, false};

  MergePlanResult plan{.game = "eu4", .playset_name = "Two mods", .generated_at = "1765761600000",
                       .include_game_base = true};
  // Gets contributors but no winner, which is the null winner case; the overlay entry below has
  // both.
  auto ideas = file_entry("common/ideas/00_basic_ideas.txt", MergePlanStrategy::StructuralMerge);
  ideas.contributors = {base, mod};
  ideas.notes = {"merged statement by statement"};
  auto overlay = file_entry("gfx/interface/icon.dds", MergePlanStrategy::LastWriterOverlay);
  overlay.contributors = {icon};
  overlay.winner = icon;
  MergeModuleTarget module{{"cultures", "germanic"}, {gp("common/cultures/00_cultures.txt")}, {}};
  // The two outputs differ in the optional replace prefix, absent here and "nordic_" in the next,
  // so both forms reach the JSON.
  module.outputs.push_back(*MergeModuleOutput::create(gp("common/cultures/kelm_germanic.txt"), std::nullopt));
  module.outputs.push_back(*MergeModuleOutput::create(gp("common/cultures/sub/kelm_nordic.txt"), "nordic_"));
  MergePlanEntry cultures{.target = {std::move(module)}, .strategy = MergePlanStrategy::StructuralMerge,
                          .contributors = {}, .winner = {}, .notes = {}};
  plan.paths = {ideas, overlay, cultures};
  // Has to follow the assignment of paths, or the counts would describe an empty plan.
  plan.strategies = MergePlanStrategies::tally(plan.paths);

  EXPECT_EQ(merge_plan_json_text(plan).value(), plan_golden("plan_winner_null_and_module.json"));
}

TEST(MergePlanRecords, ModuleOutputTakesItsDirectoryAsNamespacePrefix) {
  const auto nested = MergeModuleOutput::create(gp("common/cultures/kelm.txt"), std::nullopt);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->namespace_prefix, "common/cultures");
  EXPECT_EQ(nested->output_path.as_str(), "common/cultures/kelm.txt");
  // A file at the top level has no directory to take as its namespace, so creation fails even
  // though a replace prefix is given.
  EXPECT_FALSE(MergeModuleOutput::create(gp("descriptor.mod"), "x").has_value());
}

TEST(MergePlanRecords, OutputPathsOfFileAndModuleTargets) {
  const auto file = file_entry("events/a.txt", MergePlanStrategy::CopyThrough);
  ASSERT_EQ(file.target.output_paths().size(), 1u);
  EXPECT_EQ(file.target.output_paths()[0].as_str(), "events/a.txt");
  EXPECT_EQ(file.output_path().as_str(), "events/a.txt");

  MergeModuleTarget module{{"f", "m"}, {}, {}};
  // b.txt comes before a.txt on purpose: outputs keep the order in which they were added, and
  // output_path() is the first of them, not the alphabetically smallest.
  for (const char* path : {"common/x/b.txt", "common/x/a.txt", "common/y/c.txt"})
    module.outputs.push_back(*MergeModuleOutput::create(gp(path), std::nullopt));
  const MergePlanEntry entry{.target = {module}, .strategy = MergePlanStrategy::Generated, .contributors = {},
                             .winner = {}, .notes = {}};
  const auto paths = entry.target.output_paths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].as_str(), "common/x/b.txt");
  EXPECT_EQ(paths[1].as_str(), "common/x/a.txt");
  EXPECT_EQ(paths[2].as_str(), "common/y/c.txt");
  EXPECT_EQ(entry.output_path().as_str(), "common/x/b.txt");
}

TEST(MergePlanRecords, TallyCountsEveryStrategyAndAddsUpToTheTotal) {
  // Two Generated, one CopyThrough and one ManualConflict add up to the total of 4; a strategy
  // that no entry uses reads as 0.
  const std::vector<MergePlanEntry> entries = {
      file_entry("a.txt", MergePlanStrategy::Generated), file_entry("b.txt", MergePlanStrategy::CopyThrough),
      file_entry("c.txt", MergePlanStrategy::Generated), file_entry("d.txt", MergePlanStrategy::ManualConflict)};
  const auto tally = MergePlanStrategies::tally(entries);
  EXPECT_EQ(tally.total_paths, 4u);
  EXPECT_EQ(tally.count(MergePlanStrategy::Generated), 2u);
  EXPECT_EQ(tally.count(MergePlanStrategy::CopyThrough), 1u);
  EXPECT_EQ(tally.count(MergePlanStrategy::ManualConflict), 1u);
  EXPECT_EQ(tally.count(MergePlanStrategy::LocalisationMerge), 0u);
}

}  // namespace
}  // namespace kelm::model::merge
