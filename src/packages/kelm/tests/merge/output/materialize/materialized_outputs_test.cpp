/*
 * Checks the bookkeeping that keeps four things in step when a merge unit is booked or taken back:
 * the files on disk, the sets of written paths, the merge report, and the unit's slot in the
 * review ledger. Free functions are tried on hand-made values. The fixture puts one unit through a
 * fixed order: apply a disposition, set up what materialising would have left, withhold the unit,
 * then look at the places that should have changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelm/merge/output/materialize/materialized_outputs.h"

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/input/resolve/input_inventory.h"
#include "merge/review/plan_entry_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output::materialize {
namespace {

namespace fs = std::filesystem;
using kelm::testing::file_entry;
using kelm::testing::plan_mod;
using kelm::testing::module_entry;
using model::merge::ConflictKind;
using model::merge::DeferredUnitReason;
using model::merge::MergePlanStrategy;
using model::merge::MergeReport;
using review::ReviewDisposition;

// The count follows distinct paths, not calls: three registrations of two paths give 2.
TEST(UnitBookkeeping, RegisteringOnePathTwiceCountsItOnce) {
  MaterializedOutputs outputs;
  MergeReport report;
  register_generated_output("events/a.txt", outputs, report);
  register_generated_output("events/a.txt", outputs, report);
  register_generated_output("events/b.txt", outputs, report);
  EXPECT_EQ(report.generated_file_count, 2u);
  EXPECT_EQ(outputs.written.size(), 2u);
}

// A record gets a conflict kind only when the leaves that carry one agree on it. Leaves without a
// kind are passed over but still listed, so {none, DeepMergeable} gives DeepMergeable, while
// DeepMergeable next to SchemaCardinalityViolation gives no kind at all.
TEST(UnitBookkeeping, ConflictRecordKind) {
  struct Case {
    const char* label;
    std::vector<std::optional<ConflictKind>> kinds;
    std::optional<ConflictKind> expected;
  };
  const std::vector<Case> cases = {
      {"none", {std::nullopt, std::nullopt}, std::nullopt},
      {"one kind among unkinded", {std::nullopt, ConflictKind::DeepMergeable}, ConflictKind::DeepMergeable},
      {"two kinds", {ConflictKind::DeepMergeable, ConflictKind::SchemaCardinalityViolation}, std::nullopt},
      {"agreeing", {ConflictKind::SchemaCardinalityViolation, ConflictKind::SchemaCardinalityViolation},
       ConflictKind::SchemaCardinalityViolation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<model::merge::LeafConflictDetail> leaves;
    for (auto kind : c.kinds) leaves.push_back({"a", "b", "id", kind, {}});
    const auto record = conflict_resolution_record(file_entry("events/a.txt"), "why", DeferredUnitReason::EngineFailure,
                                                   leaves);
    EXPECT_EQ(record.kind, c.expected);
    EXPECT_EQ(record.path, "events/a.txt");
    EXPECT_EQ(record.leaf_conflicts.size(), c.kinds.size());
  }
}

TEST(UnitBookkeeping, MismatchError) {
  EXPECT_EQ(strategy_mismatch_error(file_entry("events/a.txt", MergePlanStrategy::LocalisationMerge)).display(),
            "validation error in events/a.txt: internal error: the unit analysis does not match its planned "
            "localisation_merge strategy");
}

TEST(UnitBookkeeping, RemovingOutputsThatWereNeverWritten) {
  kelm::testing::TempDir dir;
  // The module lists two outputs but only one was written. The absent one must not cause a
  // failure, and events/a.txt, which is not the module's, has to stay in the set.
  const auto module = module_entry("common/governments", "governments",
                                   {"common/governments/zzz.txt", "common/other/zzz.txt"});
  dir.write("common/other/zzz.txt", "x = 1\n");
  std::set<std::string, std::less<>> written = {"common/other/zzz.txt", "events/a.txt"};
  ASSERT_TRUE(remove_unit_outputs(module.target, dir.path(), written));
  EXPECT_FALSE(fs::exists(dir / "common/other/zzz.txt"));
  EXPECT_EQ(written, (std::set<std::string, std::less<>>{"events/a.txt"}));
}

// Call apply() before withhold(): withholding changes the slot that apply() resolved, and the
// ledger is empty until then. Tests set outputs_, report_ and dir_ by hand in between, since no
// real materialising step runs here.
class WithholdApplied : public ::testing::Test {
 protected:
  void apply(const model::merge::MergePlanEntry& entry, ReviewDisposition disposition) {
    // A plan of one entry puts the unit in slot 0, which the tests read directly.
    plan_.paths = {entry};
    review_ = std::move(review::ReviewLedger::from_plan(plan_).value());
    const std::string path(entry.output_path().as_str());
    ASSERT_TRUE(review::resolve_review_unit(review_, entry, disposition, "applied", std::optional<std::string_view>(path)));
  }
  std::expected<void, error::MergeError> withhold(const model::merge::MergePlanEntry& entry) {
    return withhold_applied_unit(entry, "held back", inventory_, dir_.path(), outputs_, review_, report_);
  }

  kelm::testing::TempDir dir_;
  input::resolve::InputInventory inventory_;
  model::merge::MergePlanResult plan_;
  review::ReviewLedger review_;
  MaterializedOutputs outputs_;
  MergeReport report_;
};

TEST_F(WithholdApplied, CopyThroughLosesItsQueuedCopy) {
  const auto entry = file_entry("events/a.txt", MergePlanStrategy::CopyThrough, {plan_mod("modA", 1)});
  apply(entry, ReviewDisposition::Copy);
  // The second entry shows that the queue is filtered by unit and not cleared: two queued copies
  // become one, and the copied count drops from 2 to 1 with it.
  outputs_.copy_through_queue = {entry, file_entry("events/b.txt")};
  report_.copied_file_count = 2;
  ASSERT_TRUE(withhold(entry));
  ASSERT_EQ(outputs_.copy_through_queue.size(), 1u);
  EXPECT_EQ(outputs_.copy_through_queue[0].output_path().as_str(), "events/b.txt");
  EXPECT_EQ(report_.copied_file_count, 1u);
  EXPECT_EQ(report_.manual_conflict_count, 1u);
  ASSERT_EQ(report_.conflict_resolutions.size(), 1u);
  EXPECT_EQ(report_.conflict_resolutions[0].reason, "held back");
  EXPECT_EQ(report_.conflict_resolutions[0].deferred_reason, DeferredUnitReason::NeedsUserChoice);
  EXPECT_EQ(review_.slot(0)->disposition, ReviewDisposition::NeedsUserChoice);
  EXPECT_TRUE(review_.slot(0)->output_paths.empty());
}

TEST_F(WithholdApplied, OverlayAndGeneratedOutputsAreTakenBack) {
  const auto entry = file_entry("events/a.txt", MergePlanStrategy::LastWriterOverlay, {plan_mod("modA", 1)});
  apply(entry, ReviewDisposition::Copy);
  // From here to the overlay count is the trace a finished overlay leaves: file, registration,
  // provenance and counter. Withholding has to undo each of them, and as inventory_ holds no
  // documents, no other file takes the freed path.
  dir_.write("events/a.txt", "a = 1\n");
  register_generated_output("events/a.txt", outputs_, report_);
  outputs_.provenance["events/a.txt"] = {{"a", {"modA"}}};
  report_.overlay_file_count = 1;
  ASSERT_TRUE(withhold(entry));
  EXPECT_FALSE(fs::exists(dir_ / "events/a.txt"));
  EXPECT_TRUE(outputs_.written.empty());
  EXPECT_TRUE(outputs_.generated.empty());
  EXPECT_TRUE(outputs_.provenance.empty());
  EXPECT_EQ(report_.overlay_file_count, 0u);
}

// A unit that already needs the user's choice is taken as counted. Withholding it only adds the
// reason as a note; a second record would report one unit twice.
TEST_F(WithholdApplied, AnAlreadyDeferredUnitGetsNoSecondRecord) {
  const auto module = module_entry("common/governments", "governments", {"common/governments/zzz.txt"});
  apply(module, ReviewDisposition::NeedsUserChoice);
  ASSERT_TRUE(withhold(module));
  EXPECT_EQ(report_.manual_conflict_count, 0u);
  EXPECT_EQ(report_.definition_module_blocked_count, 0u);
  EXPECT_TRUE(report_.conflict_resolutions.empty());
  EXPECT_EQ(review_.slot(0)->notes, std::vector<std::string>{"held back"});
}

// The counterpart of the previous case: from Safe this is the first deferral, so the same module
// now raises both counts to 1.
TEST_F(WithholdApplied, AModuleThatWasSafeCountsAsBlocked) {
  const auto module = module_entry("common/governments", "governments", {"common/governments/zzz.txt"});
  apply(module, ReviewDisposition::Safe);
  ASSERT_TRUE(withhold(module));
  EXPECT_EQ(report_.manual_conflict_count, 1u);
  EXPECT_EQ(report_.definition_module_blocked_count, 1u);
}

// Three texts compete for one path: the merged output, modB's file on disk and the installed
// rewrite a = 3. The higher precedence picks modB over modA, and its bytes come from the mod's
// root, so a = 2 is what remains.
TEST_F(WithholdApplied, ThePlaysetsFileStandsInItsPlaceAsTheModShipsIt) {
  kelm::testing::TempDir mods;
  for (const auto& [mod, text] : {std::pair{"modA", "a = 1\n"}, {"modB", "a = 2\n"}}) {
    mods.write(std::string(mod) + "/events/a.txt", text);
    // The size is read before the push, so modA gets precedence 1 and modB gets 2.
    inventory_.documents["events/a.txt"].push_back({.contributor = mod, .root = mods / mod, .path = "events/a.txt",
                                                    .precedence = inventory_.documents["events/a.txt"].size() + 1,
                                                    .parse_ok = true});
  }
  // A rewrite a transformation installed for modB's file is not what the playset loads.
  game::eu4::script::ParsedScriptFile rewritten;
  rewritten.mod_id = "modB";
  rewritten.relative_path = "events/a.txt";
  rewritten.ast.path = "events/a.txt";
  inventory_.semantic_snapshot_inputs.insert_override(std::move(rewritten), "a = 3\n", {'a', ' ', '=', ' ', '3', '\n'});
  const auto entry = file_entry("events/a.txt", MergePlanStrategy::StructuralMerge,
                                {plan_mod("modA", 1), plan_mod("modB", 2)});
  apply(entry, ReviewDisposition::Safe);
  dir_.write("events/a.txt", "a = { merged }\n");
  register_generated_output("events/a.txt", outputs_, report_);
  ASSERT_TRUE(withhold(entry));
  EXPECT_EQ(kelm::testing::slurp(dir_ / "events/a.txt"), "a = 2\n");
  EXPECT_TRUE(outputs_.written.contains("events/a.txt"));
  // Still one: the path was booked for the merged text and is now booked for the fallback, so the
  // swap must not count twice.
  EXPECT_EQ(report_.generated_file_count, 1u);
  ASSERT_EQ(report_.conflict_resolutions.size(), 1u);
  EXPECT_EQ(report_.conflict_resolutions[0].reason,
            "held back; fell back to the playset's files: events/a.txt (modB)");
  // An empty definition name means that the whole file fell back, not one definition in it.
  EXPECT_EQ(report_.conflict_resolutions[0].fallbacks,
            (std::vector<model::merge::ConflictFallback>{{"", "modB"}}));
  EXPECT_EQ(review_.slot(0)->summary, "held back; fell back to the playset's files: events/a.txt (modB)");
}

// Rolling back cuts the report's lists to the lengths they had at the checkpoint, so w3 and the
// stale target go, and puts the misuse count back from 7 to 2. It cannot bring back entries that
// were removed in the meantime.
TEST(UnitBookkeeping, RollbackToACheckpoint) {
  MergeReport report;
  report.warnings = {"w1", "w2"};
  report.dep_misuse = {{"modA", "A", "modB", "B", {1, 2}}};
  report.handler_resolutions = {{"p", "a", {}, {}}};
  const ReportCheckpoint checkpoint = report_checkpoint(report);
  report.warnings.push_back("w3");
  report.stale_vanilla_targets.push_back({});
  report.handler_resolutions.clear();
  // Counts go to the finding with the same pair of mods: 2 + 5 = 7. The modX pair matches no
  // finding and leaves this one alone.
  add_stage_counts(report.dep_misuse, {{"modA", "modB", 5}, {"modX", "modB", 9}});
  EXPECT_EQ(report.dep_misuse[0].evidence.false_remove_count, 7u);
  rollback_report(checkpoint, report);
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"w1", "w2"}));
  EXPECT_TRUE(report.stale_vanilla_targets.empty());
  EXPECT_TRUE(report.handler_resolutions.empty());  // already shorter: left as it is
  EXPECT_EQ(report.dep_misuse[0].evidence.false_remove_count, 2u);
}

TEST(UnitBookkeeping, StageCountsSaturate) {
  // Plain 32-bit addition would wrap 4294967290 + 100 round to 94; the count stops at the maximum
  // instead.
  std::vector<model::merge::DepMisuseFinding> findings = {{"modA", "A", "modB", "B", {0, 4294967290u}}};
  add_stage_counts(findings, {{"modA", "modB", 100}});
  EXPECT_EQ(findings[0].evidence.false_remove_count, 4294967295u);
}

}  // namespace
}  // namespace kelm::merge::output::materialize
