/*
 * Drives run_merge_plan from a small playset on disk to the staged files, the report, the review
 * and the log. RunFixture holds the request, paths, inventory and plan that the tests fill: files
 * are added first, then planned, since planning copies the contributors known at that moment, and
 * run() executes the plan and keeps what it printed. The tests cover complete runs, plans that end
 * early, and units that cannot be merged, where the playset's own file has to remain.
 */
#include "kelm/merge/run/run_merge_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"
#include "kelm/merge/analyze/unit_analysis_step.h"
#include "kelm/merge/output/materialize/executor_memory.h"
#include "merge/review/plan_entry_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::merge::run {
namespace {

namespace fs = std::filesystem;
using model::merge::MergePlanStrategy;
using model::merge::MergeReportStatus;

// Answers nothing; only its capability matters to the run body.
class FixedHandler final : public resolution::conflict_handler::ConflictHandler {
 public:
  explicit FixedHandler(std::uint32_t capability) : capability_(capability) {}
  resolution::conflict_handler::ConflictResolution on_conflict(const resolution::conflict_view::ConflictView&) override {
    return resolution::conflict_view::Defer{};
  }
  std::uint32_t capability() const override { return capability_; }

 private:
  std::uint32_t capability_;
};

// Lives at namespace scope so that analyzers built from it, including the default argument of
// run(), can refer to it during the whole run.
const backend::GumtreePcsNwayBackend kTreeBackend;

// A playset of mods written below a temporary directory, its inventory and a plan built by
// hand; the staging root lies in its own directory so that the test can watch its siblings.
class RunFixture : public ::testing::Test {
 protected:
  RunFixture() {
    request_.handler = &rule_handler_;
    // 1 GiB, which the log prints as memory_budget_mib=1024.
    request_.memory_budget_bytes = std::uint64_t{1} << 30;
    paths_.staging_root = dir_ / "out-parent/.kelm-merge-analysis-test";
    paths_.output_directory = dir_ / "out-parent/merged";
    paths_.source_playset = dir_ / "playset.json";
    // Creates only the parent. The staging root itself is left out so that tests can check whether
    // a run created it.
    fs::create_directories(dir_ / "out-parent");
  }

  // Writes the file and records it in the inventory as the plan and the run expect to find it.
  // Call it in ascending precedence for one path: records are appended, and the planning helpers
  // take the last one as the winner.
  void add_file(const std::string& mod, const std::string& path, std::string_view text, std::uint64_t precedence) {
    dir_.write(mod + "/" + path, text);
    // A mod is registered at its first file only. Its snapshot slot is added in the same step, so
    // mods and mod_snapshots stay parallel and share an index.
    if (std::ranges::none_of(inventory_.mods, [&](const auto& m) { return m.steam_id_text == mod; })) {
      input::resolve::ResolvedMod resolved;
      resolved.steam_id_text = mod;
      resolved.root = dir_ / mod;
      inventory_.mods.push_back(resolved);
      inventory_.mod_snapshots.emplace_back();
    }
    // parse_ok is set whatever the text holds; a test that needs a parse issue puts it into the
    // snapshot itself.
    inventory_.documents[path].push_back(
        {.contributor = mod, .root = dir_ / mod, .path = path, .precedence = precedence, .parse_ok = true});
  }

  // The ideas folder's definition module, its one input `path` with the contributors it has.
  void plan_module(const std::string& path, MergePlanStrategy strategy) {
    // The module's output, zzz_kelm_ideas.txt, is a different path from its input, so tests can
    // tell a merged module from a source file that was kept.
    auto entry = testing::module_entry("common/ideas", "ideas", {"common/ideas/zzz_kelm_ideas.txt"}, strategy);
    std::get<model::merge::MergeModuleTarget>(entry.target.value).input_paths = {
        model::game_path::GamePathBuf::parse(path).value()};
    for (const auto& record : inventory_.documents[path])
      entry.contributors.push_back({record.contributor, path, record.precedence, record.is_base_game});
    // Needs at least one contributor: add_file must have been called for this path, because back()
    // on an empty list is undefined.
    entry.winner = entry.contributors.back();
    plan_.paths.push_back(std::move(entry));
    // Tallied again after each added entry, so the strategy counts match the paths.
    plan_.strategies = model::merge::MergePlanStrategies::tally(plan_.paths);
  }

  // Plans a single file. A path without files is accepted: the lookup creates an empty record
  // list, and the entry gets neither contributors nor a winner.
  void plan(const std::string& path, MergePlanStrategy strategy) {
    model::merge::MergePlanEntry entry{
        .target = {model::merge::MergeFileTarget{model::game_path::GamePathBuf::parse(path).value()}},
        .strategy = strategy};
    for (const auto& record : inventory_.documents[path])
      entry.contributors.push_back({record.contributor, path, record.precedence, record.is_base_game});
    if (!entry.contributors.empty()) entry.winner = entry.contributors.back();
    plan_.paths.push_back(std::move(entry));
    plan_.strategies = model::merge::MergePlanStrategies::tally(plan_.paths);
  }

  // Runs the plan as the fixture stands now. stderr_ holds the output of the latest run only, so a
  // test with several runs must look at it in between.
  std::expected<RunOutcome, error::MergeError> run(const UnitAnalyzer& analyzer = model::merge::backend_unit_analyzer(kTreeBackend)) {
    ::testing::internal::CaptureStderr();
    // The input is either an inventory or the error that prevented one; here it is always the
    // inventory. It is passed by pointer, so changes made by the run are visible in inventory_
    // afterwards.
    auto outcome = run_merge_plan(paths_, request_, {&inventory_, std::nullopt}, plan_,
                                  {.withheld = withheld_}, analyzer);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return outcome;
  }

  testing::TempDir dir_;
  input::resolve::InputInventory inventory_;
  model::merge::MergePlanResult plan_{.game = "eu4", .playset_name = "Fixture"};
  // The capability selects the path through the run. With 1 the request is checked from metadata
  // before anything is staged; with 2 that check is skipped and the analysis of each unit decides.
  FixedHandler rule_handler_{1};
  FixedHandler interactive_handler_{2};
  MergeRequest request_;
  RunPaths paths_;
  // Transformations held back for review. A unit whose source one of them claims is not merged.
  std::vector<transform::PreparedTransformation> withheld_;
  std::string stderr_;
};

TEST_F(RunFixture, AFatalPlanWritesPlanAndReportButAnalysesNothing) {
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n", 1);
  plan("common/ideas/a.txt", MergePlanStrategy::CopyThrough);
  // Any message makes the plan fatal, and the first one becomes the reason. The call still
  // succeeds, with the failure reported by status, and the review counts no unit although one is
  // planned.
  plan_.messages = {"the playset names no mods", "second"};
  const auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->report.status, MergeReportStatus::Fatal);
  EXPECT_EQ(outcome->report.fatal_reason, "the playset names no mods");
  EXPECT_TRUE(fs::exists(paths_.staging_root / ".kelm/kelm-merge-plan.json"));
  EXPECT_TRUE(fs::exists(paths_.staging_root / ".kelm/kelm-merge-report.json"));
  EXPECT_FALSE(fs::exists(paths_.staging_root / "common/ideas/a.txt"));
  EXPECT_FALSE(fs::exists(paths_.staging_root / "descriptor.mod"));
  EXPECT_EQ(stderr_.find("materialize"), std::string::npos);
  EXPECT_EQ(outcome->review.summary.total, 0u);
}

TEST_F(RunFixture, ACopyPlanRunsToDescriptorMetadataAndReview) {
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n", 1);
  // Both mods ship the same localisation path with different keys, so the merged file has to
  // contain both a and b.
  add_file("modA", "localisation/a_l_english.yml", "\xEF\xBB\xBFl_english:\n a:0 \"A\"\n", 1);
  add_file("modB", "localisation/a_l_english.yml", "\xEF\xBB\xBFl_english:\n b:0 \"B\"\n", 2);
  plan("common/ideas/a.txt", MergePlanStrategy::CopyThrough);
  plan("localisation/a_l_english.yml", MergePlanStrategy::LocalisationMerge);
  fs::create_directories(paths_.staging_root);  // as the driver creates it
  // Taken after the staging root exists, so the root is in both listings and any other name that
  // appears is a leftover of the run.
  const auto before = testing::entry_names(dir_ / "out-parent");

  const auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->report.status, MergeReportStatus::Ready);
  EXPECT_EQ(testing::slurp(paths_.staging_root / "common/ideas/a.txt"), "a = { x = 1 }\n");
  const auto merged = testing::slurp(paths_.staging_root / "localisation/a_l_english.yml");
  EXPECT_NE(merged.find("a:0"), std::string::npos);
  EXPECT_NE(merged.find("b:0"), std::string::npos);
  EXPECT_TRUE(fs::exists(paths_.staging_root / "descriptor.mod"));
  EXPECT_TRUE(fs::exists(paths_.staging_root / ".kelm/kelm-merge-report.json"));
  EXPECT_EQ(outcome->review.summary.total, 2u);
  EXPECT_EQ(outcome->review.mods.size(), 2u);
  EXPECT_EQ(testing::entry_names(dir_ / "out-parent"), before);  // nothing beside the staging root
  // workers=1 is what a request gives when the test sets no count.
  EXPECT_NE(stderr_.find("[merge] materialize: start (total_paths=2 workers=1 memory_budget_mib=1024)"),
            std::string::npos);
  EXPECT_NE(stderr_.find("[merge] materialize: done elapsed_ms="), std::string::npos);
}

TEST_F(RunFixture, AfterTheFindingsOnlyTheModsParseIssuesAreKeptAndStillRepairCopies) {
  // The second line is a stray closing brace. The copy repairs it by removing only that character,
  // which leaves an empty line: the staged text ends in two newlines.
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n}\n", 1);
  plan("common/ideas/a.txt", MergePlanStrategy::CopyThrough);
  // The fixture leaves snapshots empty, so this one is created here. The reference points into the
  // inventory and shows the index as the run leaves it.
  auto& index = inventory_.mod_snapshots[0].emplace().semantic_index;
  // Filler the run must drop. If it stayed, the index would differ from one that holds parse
  // issues alone.
  index.scopes.resize(3);
  index.symbol_definitions.resize(2);
  index.localisation_definitions.resize(2);
  index.parse_issues.push_back({"modA", "common/ideas/a.txt", 2, 1, "unmatched closing brace",
                                model::document::SourceRepair{model::document::SourceRepairEdit::RemovedClosingBrace},
                                std::nullopt});

  const auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::slurp(paths_.staging_root / "common/ideas/a.txt"), "a = { x = 1 }\n\n");
  model::semantic::SemanticIndex kept;
  // Read after the run through the same reference, so the comparison asks that everything besides
  // the parse issues is empty. The repaired copy above shows that the issue itself was still there
  // when the file was staged.
  kept.parse_issues = index.parse_issues;
  EXPECT_EQ(inventory_.mod_snapshots[0]->semantic_index, kept);
}

TEST_F(RunFixture, TheRequestedBudgetIsPrintedInMebibytes) {
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n", 1);
  plan("common/ideas/a.txt", MergePlanStrategy::CopyThrough);
  // 2147483648 / 1048576 = 2048. The closing bracket in the expected text makes sure no further
  // digits follow.
  request_.memory_budget_bytes = 2147483648u;
  ASSERT_TRUE(run());
  EXPECT_NE(stderr_.find("memory_budget_mib=2048)"), std::string::npos);
}

TEST_F(RunFixture, RetainedPathsMustBelongToAStructuralUnit) {
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n", 1);
  add_file("modB", "common/ideas/a.txt", "a = { x = 2 }\n", 2);
  // Overlay is a planned strategy but not a structural one, so the path has a unit and is refused
  // for its strategy; none.txt is refused for having no unit at all.
  plan("common/ideas/a.txt", MergePlanStrategy::LastWriterOverlay);
  request_.scope = model::merge::MergeReportScope::RetainedPathEvaluation;

  struct Case {
    std::string retained;
    std::string message;
  };
  for (const auto& c :
       {Case{"common/ideas/none.txt", "structured merge unsupported: retained path has no analysis-plan unit"},
        Case{"common/ideas/a.txt",
             "structured merge unsupported: retained path planned as last_writer_overlay; the candidate kernel was "
             "not invoked"}}) {
    request_.retained_paths = {c.retained};
    const auto outcome = run();
    ASSERT_FALSE(outcome) << c.retained;
    EXPECT_EQ(outcome.error().kind, error::MergeError::Kind::Validation);
    EXPECT_EQ(outcome.error().message, c.message);
    // Because nothing was staged, the next case can reuse the same staging root.
    EXPECT_FALSE(fs::exists(paths_.staging_root)) << "retained paths are checked before the staging root exists";
  }

  // The scope and the retained path of the last case are still set; only the handler changes, and
  // the same request now runs.
  request_.handler = &interactive_handler_;  // not asked from metadata: nothing to check
  EXPECT_TRUE(run());
}

TEST_F(RunFixture, CaseOnlyCollisionsAreOneWarningNamingPathsAndMods) {
  // The two spellings come from different mods, whose roots are separate, so the inputs do not
  // overwrite each other even on a case-insensitive filesystem.
  add_file("modA", "common/Ideas/x.txt", "a = { x = 1 }\n", 1);
  add_file("modB", "common/ideas/x.txt", "b = { x = 1 }\n", 2);
  plan("common/Ideas/x.txt", MergePlanStrategy::CopyThrough);
  plan("common/ideas/x.txt", MergePlanStrategy::CopyThrough);
  const auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().display();
  std::vector<std::string> collisions;
  for (const auto& warning : outcome->report.warnings)
    if (warning.starts_with("case_only_path_collision")) collisions.push_back(warning);
  // One warning covers the whole group of colliding paths, not one for each path.
  ASSERT_EQ(collisions.size(), 1u);
  EXPECT_EQ(collisions[0],
            "case_only_path_collision: common/Ideas/x.txt [modA]; common/ideas/x.txt [modB]; these paths differ only "
            "in letter case, so a case-insensitive filesystem keeps one file for all of them");
}

TEST_F(RunFixture, AnEngineFailureEndsPartialSuccess) {
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n", 1);
  add_file("modB", "common/ideas/a.txt", "a = { x = 2 }\n", 2);
  plan("common/ideas/a.txt", MergePlanStrategy::StructuralMerge);
  request_.handler = &interactive_handler_;  // no eligibility gate: the analysis decides
  UnitAnalyzer failing = model::merge::backend_unit_analyzer(kTreeBackend);
  // Replaces only the analysis step; the rest of the analyzer stays that of the real backend. The
  // exception must be caught per unit: the run returns an outcome and counts one engine failure.
  failing.analyse = [](const auto&, const auto&, bool) -> output::materialize::UnitAnalysis {
    throw std::runtime_error("backend fault");
  };
  const auto outcome = run(failing);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->report.engine_failure_count, 1u);
  EXPECT_EQ(outcome->report.status, MergeReportStatus::PartialSuccess);
}

// Whatever keeps a unit from being merged, the file the game loads from the playset (the last
// mod's) stands at each of its paths: a merged mod never loads less than the playset.
TEST_F(RunFixture, EveryUnitNotMergedLeavesThePlaysetsFilesAtItsPaths) {
  using output::materialize::UnitAnalysis;
  using output::materialize::StructuralAnalysis;
  constexpr const char* kPath = "common/ideas/a.txt";
  struct Case {
    const char* label;
    MergePlanStrategy strategy;
    std::function<UnitAnalysis()> analysis;  // none: the real backend
    bool claimed = false;                    // by a withheld transformation
    bool module = false;
    std::string_view reason;                 // how the unit's report record begins
  };
  // Builds an analysis that reports one unresolved conflict. deferred tells a conflict left to the
  // user from one that is simply open. The flag is captured by value because the returned function
  // outlives this call.
  const auto conflict = [](bool deferred) {
    return [deferred]() -> UnitAnalysis {
      output::materialize::UnitConflicts conflicts;
      conflicts.message = "structural merge has 1 unresolved conflict(s)";
      conflicts.deferred = deferred;
      return StructuralAnalysis{.kind = StructuralAnalysis::Kind::Outcome, .outcome = std::move(conflicts)};
    };
  };
  const std::vector<Case> cases = {
      {"the user's choice", MergePlanStrategy::StructuralMerge, conflict(true), false, false, "structural merge has"},
      {"an open conflict", MergePlanStrategy::StructuralMerge, conflict(false), false, false, "structural merge has"},
      {"a withheld transformation", MergePlanStrategy::StructuralMerge, nullptr, true, false,
       "transformation withheld because related units require review: culture `x` is undecided"},
      {"an engine failure", MergePlanStrategy::StructuralMerge,
       []() -> UnitAnalysis { throw std::runtime_error("backend fault"); }, false, false, "structural merge panicked"},
      {"unsupported input", MergePlanStrategy::ManualConflict, nullptr, false, false,
       "input is not supported by a safe merge strategy"},
      {"a blocked definition module", MergePlanStrategy::ManualConflict, nullptr, false, true,
       "input is not supported by a safe merge strategy"},
      {"a definition module a transformation withholds", MergePlanStrategy::StructuralMerge, nullptr, true, true,
       "transformation withheld because related units require review: culture `x` is undecided"},
  };
  // Iterates by reference because the index is computed from the element's address; a copy would
  // not lie inside the vector.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one fixture. Without the reset, file records would be appended to those of
    // the previous case, and old units and withheld claims would apply again.
    inventory_ = {};
    plan_.paths.clear();
    withheld_.clear();
    // A directory per case, numbered from 0, so a file staged by an earlier case cannot satisfy
    // the check on the playset's file.
    paths_.staging_root = dir_ / "out-parent" / (std::string(".kelm-merge-analysis-") + std::to_string(&c - cases.data()));
    add_file("modA", kPath, "a = { x = 1 }\n", 1);
    add_file("modB", kPath, "a = { x = 2 }\n", 2);
    if (c.module) plan_module(kPath, c.strategy);
    else plan(kPath, c.strategy);
    if (c.claimed) {
      auto& rename = withheld_.emplace_back();
      rename.name = "rename";
      rename.review = {"culture `x` is undecided"};
      // Claims the source path. For the module case that is an input, not the output, and it still
      // withholds the module.
      rename.claimed_sources.insert(model::game_path::GamePathBuf::parse(kPath).value());
    }
    request_.handler = &interactive_handler_;  // no eligibility gate: the analysis decides
    UnitAnalyzer analyzer = model::merge::backend_unit_analyzer(kTreeBackend);
    // An empty function is false, so cases without an analysis of their own keep the real backend.
    if (c.analysis) analyzer.analyse = [&](const auto&, const auto&, bool) { return c.analysis(); };
    const auto outcome = run(analyzer);
    ASSERT_TRUE(outcome) << outcome.error().display();
    // modB has the higher precedence, so its x = 2 is what the game would load. For a module this
    // is the input path, which must be restored although the module's planned output is another
    // file.
    EXPECT_EQ(testing::slurp(paths_.staging_root / kPath), "a = { x = 2 }\n");
    const auto& records = outcome->report.conflict_resolutions;
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.front().reason.starts_with(c.reason)) << records.front().reason;
    const model::merge::ConflictFallback whole_file{"", "modB"};
    // The fallback has to be recorded too, so that the report says whose file was kept.
    EXPECT_TRUE(std::ranges::any_of(records, [&](const auto& r) { return std::ranges::count(r.fallbacks, whole_file); }));
    // A kept playset file must not be presented as a safe merge or a plain copy.
    EXPECT_EQ(outcome->review.summary.safe + outcome->review.summary.copy, 0u);
  }
}

// A unit whose memory estimate alone passes the run's budget is not analysed: the playset's files
// stay at its paths, and the reason names the source file that makes it large and its mod.
TEST_F(RunFixture, UnitsPastTheMemoryBudgetKeepThePlaysetsFilesAndNameTheirSource) {
  using output::materialize::executor::kMergeBytesPerSourceByte;
  constexpr const char* kPath = "common/ideas/a.txt";
  struct Case {
    const char* label;
    std::size_t large_bytes;  // modA's file; modB's is small
    bool module;
    std::string_view reason;  // empty: merged
  };
  // The statement is 14 bytes and the final newline 1, so the large file has 14 + 3000 + 1 = 3015
  // bytes, the number in the messages. A module's message names the input as the source and the
  // output as the merge.
  const std::vector<Case> cases = {
      {"a small file", 100, false, ""},
      {"a small definition module", 100, true, ""},
      {"a file past the budget", 3000, false,
       "not merged: common/ideas/a.txt of mod modA (3015 bytes) makes the merge of common/ideas/a.txt need about"},
      {"a definition module past the budget", 3000, true,
       "not merged: common/ideas/a.txt of mod modA (3015 bytes) makes the merge of common/ideas/zzz_kelm_ideas.txt "
       "need about"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    inventory_ = {};
    plan_.paths.clear();
    paths_.staging_root = dir_ / "out-parent" / (std::string(".kelm-merge-analysis-b") + std::to_string(&c - cases.data()));
    add_file("modA", kPath, "a = { x = 1 }\n" + std::string(c.large_bytes, '#') + "\n", 1);
    add_file("modB", kPath, "a = { x = 2 }\n", 2);
    // Written in source bytes: the budget covers 2000 of them. The small pair has 115 + 14 = 129
    // and fits, while the 3015 bytes of the large file alone exceed it.
    request_.memory_budget_bytes = 2000 * kMergeBytesPerSourceByte;
    if (c.module) plan_module(kPath, MergePlanStrategy::StructuralMerge);
    else plan(kPath, MergePlanStrategy::StructuralMerge);
    request_.handler = &interactive_handler_;  // no eligibility gate: the analysis decides
    request_.workers = 2;
    const auto outcome = run();
    ASSERT_TRUE(outcome) << outcome.error().display();
    const auto& records = outcome->report.conflict_resolutions;
    const bool refused = std::ranges::any_of(records, [](const auto& r) { return r.reason.starts_with("not merged"); });
    // For cases that fit it is enough that neither the report nor the log mentions a refusal.
    if (c.reason.empty()) {
      EXPECT_FALSE(refused);
      EXPECT_EQ(stderr_.find("not merged"), std::string::npos);
      continue;
    }
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.front().reason.starts_with(c.reason)) << records.front().reason;
    // The message gives the budget of the whole run, 1000000 bytes, and not a share for each of
    // the two workers.
    EXPECT_NE(records.front().reason.find(", more than the run's memory budget of 1000000 bytes"), std::string::npos)
        << records.front().reason;
    // The log line repeats the reason from the report behind the [merge] prefix.
    EXPECT_NE(stderr_.find(std::string("[merge] ") + std::string(c.reason)), std::string::npos) << stderr_;
    EXPECT_EQ(testing::slurp(paths_.staging_root / kPath), "a = { x = 2 }\n");  // the playset's file
    EXPECT_EQ(outcome->report.status, MergeReportStatus::PartialSuccess);
    EXPECT_EQ(outcome->review.summary.safe, 0u);
  }
}

TEST_F(RunFixture, AUnitClaimedByAWithheldTransformationWaitsForTheUser) {
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n", 1);
  add_file("modA", "common/ideas/b.txt", "b = { x = 1 }\n", 1);
  plan("common/ideas/a.txt", MergePlanStrategy::CopyThrough);
  plan("common/ideas/b.txt", MergePlanStrategy::CopyThrough);
  withheld_.emplace_back().identity = "t1";
  withheld_.back().review = {"culture `x` is undecided"};
  // Only a.txt is claimed. b.txt has the same strategy and comes from the same mod, so the counts
  // of 1 below show that the claim does not spread to it.
  withheld_.back().claimed_sources.insert(model::game_path::GamePathBuf::parse("common/ideas/a.txt").value());
  const auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->report.manual_conflict_count, 1u);
  EXPECT_EQ(outcome->report.status, MergeReportStatus::PartialSuccess);
  ASSERT_EQ(outcome->report.conflict_resolutions.size(), 1u);
  // The reason joins the review text of the transformation with the file that was kept and its
  // mod. Even a unit planned as a copy waits for the user once it is claimed.
  EXPECT_EQ(outcome->report.conflict_resolutions[0].reason,
            "transformation withheld because related units require review: culture `x` is undecided; fell back to "
            "the playset's files: common/ideas/a.txt (modA)");
  EXPECT_EQ(outcome->review.summary.needs_user_choice, 1u);
  EXPECT_TRUE(fs::exists(paths_.staging_root / "common/ideas/a.txt"));
  EXPECT_TRUE(fs::exists(paths_.staging_root / "common/ideas/b.txt"));
}

TEST_F(RunFixture, ACancelledRunWritesNoDescriptor) {
  add_file("modA", "common/ideas/a.txt", "a = { x = 1 }\n", 1);
  plan("common/ideas/a.txt", MergePlanStrategy::CopyThrough);
  // Cancelled before the run starts. Unlike a fatal plan, this comes back as an error, and no
  // report is written.
  request_.cancel.cancel();
  const auto outcome = run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, error::MergeError::Kind::Cancelled);
  EXPECT_FALSE(fs::exists(paths_.staging_root / "descriptor.mod"));
  EXPECT_FALSE(fs::exists(paths_.staging_root / ".kelm/kelm-merge-report.json"));
}

TEST_F(RunFixture, AFailedInputEndsTheRunAfterTheDeferrals) {
  plan_.paths.clear();
  ::testing::internal::CaptureStderr();
  // Called directly because run() always passes an inventory. Here the pointer is null and the
  // error is set; the plan has no messages, so the input error, with its text unchanged, is what
  // ends the run.
  const auto outcome = run_merge_plan(paths_, request_,
                                      {nullptr, input::resolve::InputResolveError::io(paths_.source_playset, "gone")},
                                      plan_, {}, model::merge::backend_unit_analyzer(kTreeBackend));
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, error::MergeError::Kind::InputResolve);
  EXPECT_EQ(outcome.error().message, "gone");
}

}  // namespace
}  // namespace kelm::merge::run
