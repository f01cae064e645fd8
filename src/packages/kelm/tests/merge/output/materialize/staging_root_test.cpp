/*
 * Checks how an output staging directory is prepared: created or emptied, then given a .kelm
 * folder holding the merge plan and merge report as JSON. Each test works inside its own temporary
 * directory and inspects what is left on disk. The failure tests also check that existing content
 * survives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelm/merge/output/materialize/staging_root.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;

// The timestamp is a fixed string, so separate calls serialise to identical text and a test can
// compare a written file with a freshly built plan.
model::merge::MergePlanResult small_plan() {
  model::merge::MergePlanResult plan;
  plan.game = "eu4";
  plan.playset_name = "Set";
  plan.generated_at = "1";
  return plan;
}

TEST(StagingRoot, CreatedWhenMissingWithThePlanAndReportFiles) {
  kelm::testing::TempDir dir;
  // Neither "a" nor "a/b" exists yet, so the missing parents have to be created too.
  const fs::path root = dir / "a/b/staging";
  model::merge::MergeReport report;
  report.warnings.push_back("w");
  ASSERT_TRUE(prepare_staging_root(root, small_plan(), report));
  EXPECT_EQ(kelm::testing::entry_names(root / ".kelm"),
            (std::vector<std::string>{"kelm-merge-plan.json", "kelm-merge-report.json"}));
  EXPECT_EQ(slurp(root / ".kelm/kelm-merge-plan.json"), model::merge::merge_plan_json_text(small_plan()).value());
  EXPECT_EQ(slurp(root / ".kelm/kelm-merge-report.json"), model::merge::merge_report_json_text(report).value());
  EXPECT_NE(slurp(root / ".kelm/kelm-merge-plan.json").find("\n  \"game\": \"eu4\""), std::string::npos);
}

TEST(StagingRoot, EmptiedWithoutFollowingLinks) {
  kelm::testing::TempDir dir;
  const fs::path root = dir / "staging";
  dir.write("staging/old/deep/file.txt", "x");
  dir.write("staging/loose.txt", "x");
  const fs::path elsewhere = dir.write("elsewhere/keep.txt", "precious");
  // The link points at a directory outside the staging root. Emptying must remove the link itself;
  // descending through it would delete keep.txt.
  fs::create_directory_symlink(dir / "elsewhere", root / "link");
  // The target does not exist, so a check that follows links would report this entry as absent and
  // leave it behind.
  fs::create_symlink(dir / "gone", root / "dangling");
  ASSERT_TRUE(prepare_staging_root(root, small_plan(), {}));
  EXPECT_EQ(kelm::testing::entry_names(root), std::vector<std::string>{".kelm"});
  EXPECT_EQ(slurp(elsewhere), "precious");
}

TEST(StagingRoot, ARegularFileIsRefused) {
  kelm::testing::TempDir dir;
  const fs::path root = dir.write("staging", "not a directory");
  auto prepared = prepare_staging_root(root, small_plan(), {});
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().io->display(), "output staging root is not a directory: " + root.string());
  EXPECT_EQ(slurp(root), "not a directory");
}

TEST(StagingRoot, APlanThatCannotBeSerialisedLeavesTheReportUntouched) {
  kelm::testing::TempDir dir;
  dir.write("staging/.kelm/kelm-merge-report.json", "earlier");
  auto plan = small_plan();
  // The byte 0xFF never occurs in valid UTF-8, so the plan cannot be turned into JSON text.
  plan.playset_name = "bad \xFF byte";
  auto written = write_merge_metadata_files(dir / "staging", plan, {});
  ASSERT_FALSE(written);
  // Only the start of the message is compared, because the serialiser's own explanation follows
  // the colon.
  EXPECT_TRUE(written.error().io->display().starts_with(
      "failed to serialize " + (dir / "staging/.kelm/kelm-merge-plan.json").string() + ": "))
      << written.error().display();
  // The earlier report must still be there, so a plan that fails to serialise has to stop the call
  // before the report is overwritten.
  EXPECT_EQ(slurp(dir / "staging/.kelm/kelm-merge-report.json"), "earlier");
}

}  // namespace
}  // namespace kelm::merge::output
