/*
 * Builds review summaries from a ledger, display names, a merge report and the mod and dependency
 * lists, and checks the counts, names, attached records and JSON text. The tests resolve the units
 * of a small plan, record conflicts where needed and then hand the ledger over to
 * build_review_summary, so it has to be complete by then; a unit still pending makes the build
 * return an error. Report records reach a unit through their path, and the conflict ids of a unit
 * come from the ledger and the report together.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "merge/review/plan_entry_fixture.h"
#include "kelm/merge/resolution/questions.h"
#include "kelm/merge/review/review_summary.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm::merge::review {
namespace {

using kelm::testing::plan_base_game;
using kelm::testing::file_entry;
using kelm::testing::plan_mod;
using model::merge::MergePlanResult;
using model::merge::MergePlanStrategy;
using model::merge::MergeReport;

// For plans known to build: the result is unwrapped without printing the ledger's error, so ids
// and output paths must be distinct.
ReviewLedger fresh_ledger(const MergePlanResult& plan) { return std::move(ReviewLedger::from_plan(plan).value()); }

TEST(ReviewSummary, EmptyLedgerKeepsTheGivenLists) {
  const std::vector<ReviewMod> mods = {{"modA", "Mod A", 0, false}};
  // modB is not among the mods, yet the edge to it stays, since the given lists are not checked
  // against each other.
  const std::vector<ReviewDependency> edges = {{"modA", "modB", ReviewDependencyStatus::BrokenCycle}};
  auto summary = build_review_summary(fresh_ledger({}), {}, MergeReport{}, mods, edges);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->summary, ReviewCounts{});
  EXPECT_EQ(summary->mods, mods);
  EXPECT_EQ(summary->dependencies, edges);
  EXPECT_EQ(summary->schema, "kelm.merge_review.v1");
}

TEST(ReviewSummary, PendingUnitFailsTheSummary) {
  const MergePlanResult plan{.paths = {file_entry("events/a.txt"), file_entry("events/b.txt")}};
  auto ledger = fresh_ledger(plan);
  // Resolved without an output, which still counts as resolved, so the error below names b and not
  // a.
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[0], ReviewDisposition::Copy, "copied", std::nullopt));
  auto summary = build_review_summary(std::move(ledger), {}, MergeReport{}, {}, {});
  ASSERT_FALSE(summary);
  // The error is located by the unit id, with its `file:` prefix, and not by the bare path.
  EXPECT_EQ(summary.error().display(), "validation error in file:events/b.txt: review unit `file:events/b.txt` is still pending");
}

TEST(ReviewSummary, NamesContributorsAndAttachesDecisions) {
  // The base game contributes to both units from different source paths, which is what makes its
  // single entry in the mod list worth checking.
  const MergePlanResult plan{
      .paths = {file_entry("events/a.txt", MergePlanStrategy::StructuralMerge,
                           {plan_base_game(), plan_mod("modA", 1), plan_mod("modB", 2)}),
                file_entry("events/b.txt", MergePlanStrategy::CopyThrough, {plan_base_game("game/b")})}};
  auto ledger = fresh_ledger(plan);
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[0], ReviewDisposition::Safe, "merged",
                                  std::optional<std::string_view>("events/a.txt")));
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[1], ReviewDisposition::Copy, "omitted", std::nullopt));
  MergeReport report;
  // `events/c.txt` has no unit in the plan; its record is attached to neither unit and does not
  // fail the build.
  report.handler_resolutions = {{"events/a.txt", "last_writer", "modB", "why"}, {"events/c.txt", "defer", {}, {}}};
  // A deferral without leaf conflicts gives no conflict tree.
  report.conflict_resolutions = {{.path = "events/b.txt", .reason = "held back"}};

  // modA alone has a display name here, and the given mod list is empty. The base game needs no
  // entry in either: it has a name of its own and is added to the mod list. modA and modB
  // contribute as well but are not added, so the caller has to list the ordinary mods.
  auto summary = build_review_summary(std::move(ledger), {{"modA", "Mod A"}}, report, {}, {});
  ASSERT_TRUE(summary) << summary.error().display();
  const auto& contributors = summary->units[0].contributors;
  ASSERT_EQ(contributors.size(), 3u);
  EXPECT_EQ(contributors[0].name, "Europa Universalis IV");
  EXPECT_EQ(contributors[1].name, "Mod A");
  EXPECT_EQ(contributors[2].name, "modB");  // no display name: its id
  EXPECT_EQ(summary->units[0].handler_resolutions,
            (std::vector<model::merge::HandlerResolutionRecord>{report.handler_resolutions[0]}));
  EXPECT_TRUE(summary->units[1].handler_resolutions.empty());
  EXPECT_TRUE(summary->conflicts.empty());
  // The base game is listed once, after the given mods.
  EXPECT_EQ(summary->mods, (std::vector<ReviewMod>{{"__game__eu4", "Europa Universalis IV", std::nullopt, true}}));
  // Two units, one Safe and one Copy. The report's entry for b does not change the disposition
  // held in the ledger, so the other counters stay 0.
  EXPECT_EQ(summary->summary, (ReviewCounts{2, 1, 1, 0, 0, 0, 0}));
  // Maps a unit id to the index of that unit in units, here the second.
  EXPECT_EQ(summary->unit_positions.at("file:events/b.txt"), 1u);
}

// The open decisions are the dialog's questions: one per conflicting definition however many
// places of it conflict, one for a unit held back without a recorded conflict, one for a unit the
// user deferred in the dialog, none for a merged unit. The review, the tip and the browser all show
// this one number.
TEST(ReviewSummary, OpenDecisionsAreTheQuestionsTheDialogAsks) {
  const MergePlanResult plan{
      .paths = {file_entry("missions/k.txt", MergePlanStrategy::StructuralMerge,
                           {plan_base_game(), plan_mod("modA", 1), plan_mod("modB", 2)}),
                file_entry("events/held.txt", MergePlanStrategy::StructuralMerge,
                           {plan_base_game(), plan_mod("modA", 1), plan_mod("modB", 2)}),
                file_entry("events/merged.txt", MergePlanStrategy::StructuralMerge,
                           {plan_base_game(), plan_mod("modA", 1), plan_mod("modB", 2)}),
                file_entry("events/deferred.txt", MergePlanStrategy::StructuralMerge,
                           {plan_base_game(), plan_mod("modA", 1), plan_mod("modB", 2)})}};
  auto ledger = fresh_ledger(plan);
  // The number in this text is not what gets counted; the open decisions come from the recorded
  // views.
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[0], ReviewDisposition::NeedsUserChoice, "4 conflicts remain",
                                  std::nullopt));
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[1], ReviewDisposition::NeedsUserChoice, "held back",
                                  std::nullopt));
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[2], ReviewDisposition::Safe, "merged",
                                  std::optional<std::string_view>("events/merged.txt")));
  ASSERT_TRUE(resolve_review_unit(ledger, plan.paths[3], ReviewDisposition::Deferred, "deferred in the dialog",
                                  std::nullopt));
  // A mission series conflicting at three places, nested in one another, and another series.
  const auto view = [](std::vector<std::string> path, std::string id, std::string series) {
    resolution::conflict_view::ConflictView v;
    v.file = "missions/k.txt";
    // Splits the full path: {eoc_5, fortify, trigger} gives the key `trigger` and the address path
    // {eoc_5, fortify}. The key has to be read before pop_back removes it.
    v.address_key = path.back();
    path.pop_back();
    v.address_path = std::move(path);
    v.conflict_id = std::move(id);
    // The series is what ties views into one question, however deep in it the conflict lies.
    v.definition = {std::move(series)};
    v.candidates = {{"modA", "Mod A", {}, "a", 1}, {"modB", "Mod B", {}, "b", 2}};
    return v;
  };
  // Three places in eoc_5 and one in eoc_4: four views, two definitions.
  const std::vector<resolution::conflict_view::ConflictView> views = {
      view({"eoc_5"}, "1", "eoc_5"), view({"eoc_5", "fortify", "trigger"}, "2", "eoc_5"),
      view({"eoc_5", "fortify", "effect", "tooltip"}, "3", "eoc_5"), view({"eoc_4", "bogue"}, "4", "eoc_4")};
  ASSERT_TRUE(record_unit_conflicts(ledger, plan.paths[0], "missions/k.txt", views));

  const auto summary = build_review_summary(std::move(ledger), {}, MergeReport{}, {}, {});
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(resolution::questions::group_questions(views).size(), 2u);
  // Counts units, not questions: k.txt and held.txt. The deferred unit is not among them, although
  // its decision is still open.
  EXPECT_EQ(summary->summary.needs_user_choice, 2u);
  // Two questions for k.txt, one for held.txt and one for deferred.txt; merged.txt adds nothing.
  EXPECT_EQ(summary->summary.open_decisions, 2u + 1u + 1u);
}

// A small run: a merged unit, a copied one and a conflict of two mods at two places.
ReviewSummary small_run() {
  // The stored JSON document is compared with the result of this run, so a change to the values
  // here has to be carried over to that file.
  const MergePlanResult plan{
      .paths = {file_entry("common/ideas/x.txt", MergePlanStrategy::StructuralMerge,
                           {plan_base_game("game/common/ideas/x.txt"), plan_mod("modA", 1, "modA/common/ideas/x.txt"),
                            plan_mod("modB", 2, "modB/common/ideas/x.txt")}),
                file_entry("gfx/a.dds", MergePlanStrategy::CopyThrough, {plan_mod("modA", 1, "modA/gfx/a.dds")}),
                file_entry("events/e.txt", MergePlanStrategy::StructuralMerge,
                           {plan_mod("modA", 1, "modA/events/e.txt"), plan_mod("modB", 2, "modB/events/e.txt")})}};
  auto ledger = fresh_ledger(plan);
  EXPECT_TRUE(resolve_review_unit(ledger, plan.paths[0], ReviewDisposition::Safe, "structural merge completed safely",
                                  std::optional<std::string_view>("common/ideas/x.txt")));
  EXPECT_TRUE(resolve_review_unit(ledger, plan.paths[1], ReviewDisposition::Copy,
                                  "copied unchanged from the selected contributor",
                                  std::optional<std::string_view>("gfx/a.dds")));
  EXPECT_TRUE(resolve_review_unit(ledger, plan.paths[2], ReviewDisposition::NeedsUserChoice, "2 conflicts remain",
                                  std::nullopt));
  // The ledger gets the `name` conflict alone, while the report below lists two leaf conflicts for
  // the same file. The id 0a1b2c3d is in both, which tests that the two sources are joined without
  // a repeat.
  EXPECT_TRUE(record_unit_conflicts(
      ledger, plan.paths[2], "events/e.txt",
      {{.file = "events/e.txt",
        .address_path = {"ev.1", "option"},
        .address_key = "name",
        .conflict_id = "0a1b2c3d",
        .reason = "both mods changed the option's name",
        .candidates = {{"modA", "Mod A", {"set name"}, "name = a", 1}, {"modB", "modB", {}, "name = b", 2}},
        .vanilla = std::nullopt}}));
  MergeReport report;
  report.handler_resolutions = {{"common/ideas/x.txt", "prefer_mod", std::nullopt, std::nullopt}};
  const std::vector<model::merge::MergeReportConflictContributor> both = {{"modB", "1.0", 2}, {"modA", "2", 1}};
  report.conflict_resolutions = {
      {.path = "events/e.txt",
       .reason = "2 conflicts remain",
       .deferred_reason = model::merge::DeferredUnitReason::NeedsUserChoice,
       .kind = std::nullopt,
       .leaf_conflicts = {{"ev.1/option", "name", "0a1b2c3d", std::nullopt, both},
                          {"ev.1", "trigger", "4e5f6071", model::merge::ConflictKind::DeepMergeable, both}}}};
  // modC touches no file of the plan and has no position, so it reaches the document through this
  // list and the edges alone.
  const std::vector<ReviewMod> mods = {{"modA", "Mod A", 0, false}, {"modB", "modB", 1, false}, {"modC", "Mod C", std::nullopt, false}};
  // One edge for each status, so that the document shows how all three are written.
  const std::vector<ReviewDependency> edges = {{"modB", "modA", ReviewDependencyStatus::Active},
                                               {"modC", "modA", ReviewDependencyStatus::Overridden},
                                               {"modA", "modC", ReviewDependencyStatus::BrokenCycle}};
  return build_review_summary(std::move(ledger), {{"modA", "Mod A"}}, report, mods, edges).value();
}

TEST(ReviewSummary, GoldenDocument) {
  const ReviewSummary summary = small_run();
  // 0a1b2c3d comes from the ledger and the report and is listed once; 4e5f6071 is in the report
  // alone.
  EXPECT_EQ(summary.units[2].conflict_ids, (std::vector<std::string>{"0a1b2c3d", "4e5f6071"}));
  EXPECT_EQ(summary.decisions.size(), 2u);
  const auto text = review_summary_json_text(summary);
  // ASSERT, because the comparison below dereferences the text.
  ASSERT_TRUE(text) << text.error();
  // The serialized text has no final newline and the stored file ends with one, so it is added for
  // an exact comparison.
  EXPECT_EQ(*text + "\n",
            kelm::testing::slurp(kelm::testing::fixtures_dir() / "merge_review" / "small_run_review.json"));
}

}  // namespace
}  // namespace kelm::merge::review
