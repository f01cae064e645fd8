/*
 * Runs two passes, report_unreadable_definitions and withhold_transformations, over a staged merge
 * made of real files in a temporary directory. Each fixture sets the scene by hand: the mod's
 * files under modA, an inventory and a plan that name them, and a review ledger derived from that
 * plan. Most tests give the units a disposition, stage a text, run the pass, and then read what
 * changed in the ledger, the report, the outputs record and the staged file. The order matters,
 * since the first pass fails on a unit that has no disposition yet.
 */
#include "kelm/merge/run/completion_passes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/project/repairs/source_repair.h"
#include "kelm/game/eu4/script/parser/text_fixes.h"
#include "testing/temp_dir.h"

namespace kelm::merge::run {
namespace {

namespace fs = std::filesystem;
using model::document::Isolation;
using model::document::LineRange;
using model::document::RepairProposal;
using model::document::SourceRepairEdit;
using review::ReviewDisposition;

constexpr const char* kIsolatedPath = "common/ideas/x.txt";
constexpr std::string_view kIsolatedSource = "a = {\n  b = {\n  c = 1\n";
// What the merge staged from its reading of the file, with the unreadable lines left out.
constexpr std::string_view kMergedText = "a = {\n}\n";

// One mod, one file and one plan entry that merges it structurally. The constructor leaves what a
// finished merge would: the merged text in staging and its path in outputs_.written. The parse
// issue and the verdict come from isolate and run.
class UnreadableDefinitions : public ::testing::Test {
 protected:
  UnreadableDefinitions() {
    source_ = dir_.write(std::string("modA/") + kIsolatedPath, kIsolatedSource);
    dir_.write(std::string("staging/") + kIsolatedPath, kMergedText);
    input::resolve::ResolvedMod resolved;
    resolved.steam_id_text = "modA";
    inventory_.mods.push_back(resolved);
    inventory_.mod_snapshots.emplace_back(input::mod_snapshot::ModSemanticSnapshot{});
    inventory_.documents[kIsolatedPath] = {
        {.contributor = "modA", .root = dir_ / "modA", .path = kIsolatedPath, .precedence = 1, .parse_ok = true}};
    entry_.winner = model::merge::MergePlanContributor{"modA", kIsolatedPath, 1, false};
    entry_.contributors = {*entry_.winner};
    entry_.strategy = model::merge::MergePlanStrategy::StructuralMerge;
    plan_.paths = {entry_};
    outputs_.written.insert(kIsolatedPath);
  }

  void isolate(Isolation isolation) {
    game::eu4::script::ParsedScriptFile file;
    file.mod_id = "modA";
    file.relative_path = kIsolatedPath;
    file.ast.path = kIsolatedPath;
    file.parse_issues.push_back({model::semantic::Text("modA"), model::semantic::Text(kIsolatedPath), 1, 1,
                                 "unclosed brace", std::nullopt, std::move(isolation)});
    inventory_.semantic_snapshot_inputs.insert_override(std::move(file), std::string(kIsolatedSource),
                                                        {kIsolatedSource.begin(), kIsolatedSource.end()});
  }

  // Starts from a fresh ledger, so one test can call it for several verdicts. The unit is
  // resolved, with an output path, before the pass, which refuses a unit that is still pending.
  std::expected<void, error::MergeError> run(ReviewDisposition disposition, bool force) {
    ledger_ = review::ReviewLedger::from_plan(plan_).value();
    EXPECT_TRUE(review::resolve_review_unit(*ledger_, entry_, disposition, "merged",
                                            std::optional<std::string_view>(kIsolatedPath)));
    return report_unreadable_definitions(inventory_, plan_.paths, force, dir_ / "staging", outputs_, *ledger_, report_);
  }

  // The reference points into ledger_, which run replaces, so fetch it anew after each run.
  const review::ReviewUnit& unit() const { return *ledger_->slot(0); }

  kelm::testing::TempDir dir_;
  fs::path source_;
  input::resolve::InputInventory inventory_;
  model::merge::MergePlanEntry entry_{
      .target = {model::merge::MergeFileTarget{model::game_path::GamePathBuf::parse(kIsolatedPath).value()}}};
  model::merge::MergePlanResult plan_;
  output::materialize::MaterializedOutputs outputs_;
  std::optional<review::ReviewLedger> ledger_;
  model::merge::MergeReport report_;
};

// Expected when the isolation has no line range: the whole definition is given up. With a range
// such as 2-3 the message speaks instead of lines left out of a definition that is otherwise read.
const std::string kWholeMessage =
    "definition `a` in modA: common/ideas/x.txt:1-3 has a syntax error with no trustworthy repair, so modA's version "
    "of it is not in the result";

// Without force a Safe verdict does not survive the damage: the unit becomes a user choice, its
// summary names the files that took its place, and the conflict count goes from 0 to 1. The report
// gets no warning.
TEST_F(UnreadableDefinitions, ASafeUnitIsTakenBackWithoutForce) {
  isolate({"a", 3, {}, std::nullopt});
  ASSERT_TRUE(run(ReviewDisposition::Safe, false));
  EXPECT_EQ(unit().disposition, ReviewDisposition::NeedsUserChoice);
  EXPECT_EQ(unit().summary,
            "1 definition(s) could not be read with confidence; review them, or merge with --force to keep each "
            "without its unreadable part, or as the mod's parent has it; fell back to the playset's files: "
            "common/ideas/x.txt (modA)");
  EXPECT_EQ(unit().notes.back(), kWholeMessage);
  // The mod's file as the playset loads it stands in place of the merge.
  EXPECT_EQ(kelm::testing::slurp(dir_ / "staging" / kIsolatedPath), kIsolatedSource);
  ASSERT_EQ(report_.isolated_definitions.size(), 1u);
  EXPECT_EQ(report_.isolated_definitions[0].unit, "file:common/ideas/x.txt");
  EXPECT_EQ(report_.isolated_definitions[0].isolation.definition, "a");
  EXPECT_EQ(report_.manual_conflict_count, 1u);
  EXPECT_TRUE(report_.warnings.empty());
}

// With force the merged file and the Safe verdict both stay. The message on the definition comes
// first in the notes, then the warning, which is also put in the report.
TEST_F(UnreadableDefinitions, ForceKeepsASafeUnitAndSaysSoLast) {
  const RepairProposal first{SourceRepairEdit::InsertedClosingBrace, 4, 1, kIsolatedSource.size()};
  const RepairProposal second{SourceRepairEdit::InsertedClosingBrace, 3, 8, kIsolatedSource.size() - 1};
  isolate({"a", 3, {first, second}, LineRange{2, 3}});
  ASSERT_TRUE(run(ReviewDisposition::Safe, true));

  // Both proposals are described in the message, but only the first gets an entry for kelm.toml.
  const auto entry = kelm::project::repairs::proposed_repair_entry("modA", kIsolatedPath, kIsolatedSource, first.edit, first.offset);
  ASSERT_TRUE(entry.has_value());
  const std::string descriptions = fmt::format("{}, {}", kelm::repair::describe_repairs(std::span(&first, 1))[0],
                                               kelm::repair::describe_repairs(std::span(&second, 1))[0]);
  const std::string message =
      "lines 2-3 of definition `a` in modA: common/ideas/x.txt have a syntax error with no trustworthy repair, so "
      "modA's version of the definition is read without them; repairs that could be meant: " +
      descriptions + "; to apply the first after review, add to kelm.toml:\n" +
      kelm::project::repairs::repairs_toml(std::span(&*entry, 1));
  const std::string warning = "--force kept common/ideas/x.txt with 1 definition(s) that could not be read with confidence";
  EXPECT_EQ(unit().disposition, ReviewDisposition::Safe);
  EXPECT_EQ(unit().notes, (std::vector<std::string>{message, warning}));
  EXPECT_EQ(report_.warnings, std::vector<std::string>{warning});
  EXPECT_TRUE(fs::exists(dir_ / "staging" / kIsolatedPath));
}

// The override in the inventory still holds the text, but the project entry needs the mod's file
// on disk. With that file deleted the message ends after the list of repairs, and the pass
// succeeds all the same.
TEST_F(UnreadableDefinitions, AnUnreadableSourceLeavesOutOnlyTheProjectEntry) {
  const RepairProposal first{SourceRepairEdit::InsertedClosingBrace, 4, 1, kIsolatedSource.size()};
  isolate({"a", 3, {first}, std::nullopt});
  fs::remove(source_);
  ASSERT_TRUE(run(ReviewDisposition::Safe, true));
  EXPECT_EQ(unit().notes.front(), kWholeMessage + "; repairs that could be meant: " +
                                      kelm::repair::describe_repairs(std::span(&first, 1))[0]);
}

// Whatever the unit's verdict, an output written from the damaged reading is taken back without
// --force and kept with a warning with it; a unit in whose place the playset's files already
// stand only gets the notes.
TEST_F(UnreadableDefinitions, EveryOutputReadFromTheDamageIsHandledAlike) {
  struct Case {
    const char* label;
    ReviewDisposition disposition;
    bool fell_back;
    bool force;
    std::string_view staged;  // what stands in the output afterwards
    ReviewDisposition after;
    bool warned;
  };
  // An output is taken back when neither fell_back nor force is set, and a warning needs force
  // without fell_back. The last row has both, and force then changes nothing. In the two rows with
  // fell_back the staged kMergedText is a marker: finding it unchanged shows that the pass did not
  // write the file.
  const Case cases[] = {
      {"a safe merge", ReviewDisposition::Safe, false, false, kIsolatedSource, ReviewDisposition::NeedsUserChoice,
       false},
      {"conflicting definitions at the playset's version", ReviewDisposition::NeedsUserChoice, false, false,
       kIsolatedSource, ReviewDisposition::NeedsUserChoice, false},
      {"conflicts deferred by the project's rules", ReviewDisposition::Deferred, false, false, kIsolatedSource,
       ReviewDisposition::Deferred, false},
      {"conflicting definitions, forced", ReviewDisposition::NeedsUserChoice, false, true, kMergedText,
       ReviewDisposition::NeedsUserChoice, true},
      {"the playset's files stand already", ReviewDisposition::NeedsUserChoice, true, false, kMergedText,
       ReviewDisposition::NeedsUserChoice, false},
      {"an unsupported input", ReviewDisposition::UnsupportedInput, true, true, kMergedText,
       ReviewDisposition::UnsupportedInput, false},
  };
  isolate({"a", 3, {}, std::nullopt});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture lives through the whole loop. Without this reset, a row that took the file back
    // would hand its fallback entry, its counts and the mod's text to the next row.
    report_ = {};
    outputs_ = {};
    outputs_.written.insert(kIsolatedPath);
    if (c.fell_back) outputs_.playset_fallbacks.insert(kIsolatedPath);
    dir_.write(std::string("staging/") + kIsolatedPath, kMergedText);
    ASSERT_TRUE(run(c.disposition, c.force));
    // The Deferred row, for example, has both flags false: the file is taken back and output_paths
    // is emptied, yet the disposition stays Deferred and no conflict is counted.
    const bool taken_back = !c.force && !c.fell_back;
    EXPECT_EQ(kelm::testing::slurp(dir_ / "staging" / kIsolatedPath), c.staged);
    EXPECT_EQ(unit().disposition, c.after);
    EXPECT_EQ(unit().output_paths.empty(), taken_back);
    EXPECT_EQ(outputs_.playset_fallbacks.contains(kIsolatedPath), taken_back || c.fell_back);
    EXPECT_EQ(unit().notes.front().starts_with("1 definition(s) could not be read with confidence"), taken_back);
    EXPECT_EQ(report_.warnings.size(), c.warned ? 1u : 0u);
    EXPECT_EQ(unit().notes.back().starts_with("--force kept"), c.warned);
    EXPECT_EQ(report_.isolated_definitions.size(), 1u);
    // Only a unit that was merged safely becomes a new open question.
    EXPECT_EQ(report_.manual_conflict_count, c.disposition == ReviewDisposition::Safe && taken_back ? 1u : 0u);
  }
}

// Bypasses run, which would resolve the unit first. A ledger straight from the plan has no
// verdict, and the pass must return an error for it.
TEST_F(UnreadableDefinitions, APendingUnitEndsThePass) {
  isolate({"a", 3, {}, std::nullopt});
  auto ledger = review::ReviewLedger::from_plan(plan_).value();
  EXPECT_FALSE(
      report_unreadable_definitions(inventory_, plan_.paths, false, dir_ / "staging", outputs_, ledger, report_));
}

// Returns the problems it was given and keeps the number of scripts it was shown. The count is
// mutable because it is written in a const method.
struct FixedValidation : transform::OutputValidation {
  std::vector<std::string> problems;
  mutable std::size_t scripts_seen = 0;
  std::string describe() const override { return "FixedValidation"; }
  std::vector<std::string> validate_emitted(const transform::EmittedTransformationOutput& output) const override {
    scripts_seen = output.scripts.size();
    return problems;
  }
};

// Two units that one transformation rewrites, and a transformation that touches nothing.
class WithholdTransformations : public ::testing::Test {
 protected:
  static constexpr const char* kA = "common/ideas/a.txt";
  static constexpr const char* kB = "common/ideas/b.txt";

  // Both files hold x = 1 in the mod, so a staged x = 2 can be told from the playset's version.
  // The plan's order fixes the ledger slots, 0 for a.txt and 1 for b.txt, and the ledger comes
  // last because it is made from the finished plan.
  WithholdTransformations() {
    input::resolve::ResolvedMod resolved;
    resolved.steam_id_text = "modA";
    inventory_.mods.push_back(resolved);
    inventory_.mod_snapshots.emplace_back(input::mod_snapshot::ModSemanticSnapshot{});
    for (const char* path : {kA, kB}) {
      dir_.write(std::string("modA/") + path, "idea = { x = 1 }\n");
      inventory_.documents[path] = {
          {.contributor = "modA", .root = dir_ / "modA", .path = path, .precedence = 1, .parse_ok = true}};
      model::merge::MergePlanEntry entry{
          .target = {model::merge::MergeFileTarget{model::game_path::GamePathBuf::parse(path).value()}}};
      entry.winner = model::merge::MergePlanContributor{"modA", path, 1, false};
      entry.contributors = {*entry.winner};
      plan_.paths.push_back(entry);
    }
    rewrite_.name = "rewrite";
    rewrite_.claimed_sources = {model::game_path::GamePathBuf::parse(kA).value(),
                                model::game_path::GamePathBuf::parse(kB).value()};
    idle_.name = "idle";
    idle_.review = {"idle matched no file"};
    ledger_ = review::ReviewLedger::from_plan(plan_).value();
  }

  // A failed assertion here leaves this helper only; the test that called it goes on.
  void resolve(std::size_t index, ReviewDisposition disposition, bool with_output) {
    const auto path = plan_.paths[index].output_path().as_str();
    std::optional<std::string_view> output;
    if (with_output) output = path;
    ASSERT_TRUE(review::resolve_review_unit(*ledger_, plan_.paths[index], disposition, "done", output));
  }

  std::expected<void, error::MergeError> run() {
    // The copies share the validation object with the test, which can therefore read scripts_seen
    // after the pass.
    const std::vector<transform::PreparedTransformation> transformations = {rewrite_, idle_};
    return withhold_transformations(transformations, plan_, dir_ / "staging", inventory_, outputs_, *ledger_, report_);
  }

  kelm::testing::TempDir dir_;
  input::resolve::InputInventory inventory_;
  model::merge::MergePlanResult plan_;
  transform::PreparedTransformation rewrite_;
  transform::PreparedTransformation idle_;
  output::materialize::MaterializedOutputs outputs_;
  std::optional<review::ReviewLedger> ledger_;
  model::merge::MergeReport report_;
};

// The open conflict in b.txt holds back the rewrite as a whole, so a.txt loses its new text
// although it was Safe and written. The group yields one warning, which names b.txt as the cause.
TEST_F(WithholdTransformations, OneUnitAwaitingReviewWithholdsTheWholeGroupOnce) {
  dir_.write(std::string("staging/") + kA, "idea = { x = 2 }\n");
  outputs_.written.insert(kA);
  resolve(0, ReviewDisposition::Safe, true);
  resolve(1, ReviewDisposition::NeedsUserChoice, false);
  ASSERT_TRUE(run());
  // It names what releases it: the unit's conflicts answered, or the playset's version kept.
  const std::string message =
      "transformation withheld because related units require review: common/ideas/b.txt (its open conflicts: answer "
      "them in the conflict dialog, `kelm merge` at a terminal, or keep the version the playset loads, modA's, by "
      "adding to kelm.toml:\n[[resolutions]]\nfile = \"common/ideas/b.txt\"\nprefer_mod = \"modA\"\n)";
  EXPECT_EQ(report_.warnings, (std::vector<std::string>{"idle matched no file", message}));
  EXPECT_EQ(ledger_->slot(0)->disposition, ReviewDisposition::NeedsUserChoice);
  // The rewrite is gone; the playset's own file stands in its place.
  EXPECT_EQ(kelm::testing::slurp(dir_ / "staging" / kA), "idea = { x = 1 }\n");
  EXPECT_EQ(report_.manual_conflict_count, 1u);  // the unit awaiting review was counted already
}

// Neither unit awaits review here, so the validation decides. Copy counts as settled, just as Safe
// does.
TEST_F(WithholdTransformations, SafeUnitsAreJudgedByWhatTheOutputWillHold) {
  struct Case {
    const char* label;
    std::vector<std::string> problems;
  };
  const Case cases[] = {{"valid", {}}, {"invalid", {"idea x is gone"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ledger_ = review::ReviewLedger::from_plan(plan_).value();
    report_ = {};
    outputs_ = {};
    dir_.write(std::string("staging/") + kA, "idea = { x = 2 }\n");
    outputs_.written.insert(kA);
    // b is copied only by the later flush: nothing is staged for it yet.
    outputs_.copy_through_queue.push_back(plan_.paths[1]);
    resolve(0, ReviewDisposition::Safe, true);
    resolve(1, ReviewDisposition::Copy, true);
    auto validation = std::make_shared<FixedValidation>();
    validation->problems = c.problems;
    rewrite_.validation = validation;
    ASSERT_TRUE(run());
    // Staging holds one of the two files, so the queued b.txt has to be included, or the
    // validation would judge half of the group.
    EXPECT_EQ(validation->scripts_seen, 2u);
    if (c.problems.empty()) {
      EXPECT_EQ(report_.warnings, std::vector<std::string>{"idle matched no file"});
      EXPECT_EQ(ledger_->slot(1)->disposition, ReviewDisposition::Copy);
      EXPECT_EQ(outputs_.copy_through_queue.size(), 1u);
    } else {
      // One problem withholds both units. The copy of b.txt also leaves the queue, so the later
      // flush finds nothing to do for it.
      EXPECT_EQ(report_.warnings.back(), "transformation withheld because related units require review: idea x is gone");
      EXPECT_EQ(ledger_->slot(1)->disposition, ReviewDisposition::NeedsUserChoice);
      EXPECT_TRUE(outputs_.copy_through_queue.empty());
    }
  }
}

// The pass needs the mod's own a.txt as the fallback. When it cannot be read, the pass returns an
// error instead of adding a warning and going on.
TEST_F(WithholdTransformations, AnUnreadableOriginalEndsThePass) {
  resolve(0, ReviewDisposition::Safe, false);
  resolve(1, ReviewDisposition::Safe, false);
  fs::remove(dir_ / "modA" / kA);
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().display().find("cannot read original transformation fallback"), std::string::npos);
}

}  // namespace
}  // namespace kelm::merge::run
