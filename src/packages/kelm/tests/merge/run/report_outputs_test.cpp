/*
 * Feeds complete_report_outputs a hand-built plan, the materialized outputs and a pruning result,
 * then checks how it brings the report and the provenance into line with the files that remain.
 * Plan entries supply the module outputs and their optional replaced prefixes, and the pruning
 * result decides which of them still count. The function changes both outputs and report in place
 * and returns the prefixes that are still replaced.
 */
#include "kelm/merge/run/report_outputs.h"

#include <gtest/gtest.h>

namespace kelm::merge::run {
namespace {

using model::game_path::GamePathBuf;

GamePathBuf path(std::string_view text) { return GamePathBuf::parse(text).value(); }

// Each pair is an output path and the prefix it replaces, or nullopt for none. A path or output
// that does not validate throws from value() and fails the test.
model::merge::MergePlanEntry module_entry(std::vector<std::pair<std::string, std::optional<std::string>>> outputs) {
  model::merge::MergeModuleTarget target;
  target.id = {"ideas", "m"};
  for (auto& [output, prefix] : outputs) {
    target.outputs.push_back(model::merge::MergeModuleOutput::create(path(output), prefix).value());
  }
  return model::merge::MergePlanEntry{.target = {std::move(target)}};
}

TEST(CompleteReportOutputs, CountsAndRecordsFollowTheFilesLeft) {
  model::merge::MergePlanResult plan;
  plan.paths.push_back(module_entry({{"common/ideas/00_kept.txt", "common/ideas"},
                                     {"common/ideas/01_pruned.txt", "common/ideas_pruned"}}));
  plan.paths.push_back(module_entry({{"common/policies/00_kept.txt", std::nullopt}}));

  output::materialize::MaterializedOutputs outputs;
  outputs.written = {"common/ideas/00_kept.txt", "common/ideas/01_pruned.txt", "common/policies/00_kept.txt"};
  outputs.generated = {"common/ideas/00_kept.txt", "common/ideas/01_pruned.txt", "common/policies/00_kept.txt"};
  outputs.provenance["common/ideas/01_pruned.txt"] = {};
  outputs.provenance["common/a.txt"] = {};
  // The first list holds a path whose records survive, the second the paths that were removed.
  // common/b.txt was never written, yet it counts as skipped below.
  const PruneResult pruning{{"common/a.txt"}, {"common/ideas/01_pruned.txt", "common/b.txt"}};

  model::merge::MergeReport report;
  // The stale 9s show that counts are computed afresh: three generated files less one pruned give
  // 2, where merely subtracting from the old count would give 8.
  report.generated_file_count = 9;
  report.definition_module_generated_count = 9;
  report.merge_trace[path("common/ideas/01_pruned.txt")] = {};
  report.merge_trace[path("common/a.txt")] = {};
  report.definition_provenance[path("common/gone.txt")] = {};

  const PathSet replaced = complete_report_outputs(plan, outputs, pruning, report);
  // common/ideas_pruned is gone because its only output was pruned, and the policies module has no
  // prefix to contribute.
  EXPECT_EQ(replaced, PathSet{"common/ideas"});
  EXPECT_EQ(report.generated_file_count, 2u);
  EXPECT_EQ(report.cross_file_noop_skipped_file_count, 2u);
  EXPECT_EQ(report.definition_module_generated_count, 2u);
  ASSERT_EQ(report.merge_trace.size(), 1u);
  EXPECT_EQ(report.merge_trace.begin()->first.as_str(), "common/a.txt");
  EXPECT_TRUE(report.definition_provenance.empty());
  ASSERT_EQ(outputs.provenance.size(), 1u);
  EXPECT_EQ(outputs.provenance.begin()->first, "common/a.txt");
}

}  // namespace
}  // namespace kelm::merge::run
