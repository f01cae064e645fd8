#include "kelm/merge/analyze/analyze_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/resolve/fake_base_game_data.h"
#include "kelm/merge/analyze/analysis_hooks.h"
#include "kelm/merge/analyze/analysis_project.h"
#include "kelm/merge/analyze/merge_report_writer.h"
#include "testing/scoped_cwd.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::analyze {
namespace {

namespace fs = std::filesystem;
namespace materialize = output::materialize;
using model::merge::MergeBackendId;
using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;
using model::merge::MergeReportStatus;

constexpr std::string_view kShared = "common/ideas/shared.txt";

class RecordingObserver final : public ProgressObserver {
 public:
  void update(const MergeProgress& progress) override { seen.push_back(progress); }
  // Phase and state of each record, the executor's per-unit records left out.
  std::vector<std::pair<MergePhase, MergePhaseState>> phases() const {
    std::vector<std::pair<MergePhase, MergePhaseState>> out;
    for (const auto& p : seen)
      if (!(p.phase == MergePhase::AnalyzeUnits && p.state == MergePhaseState::Started && p.completed != 0u))
        out.emplace_back(p.phase, p.state);
    return out;
  }
  std::vector<MergeProgress> seen;
};

// Structural units merge into one text carrying `decisions` (a module, once per output); every
// other unit is skipped.
run::UnitAnalyzer merging_analyzer(std::vector<model::merge::HandlerResolutionRecord> decisions = {}) {
  run::UnitAnalyzer analyzer;
  analyzer.analyse = [decisions](const MergePlanEntry& entry, const run::UnitAnalysisInputs&,
                                 bool) -> materialize::UnitAnalysis {
    if (entry.strategy != MergePlanStrategy::StructuralMerge) return materialize::SkippedAnalysis{};
    materialize::MergedOutput merged;
    merged.output.merged_text = "merged = yes\n";
    merged.output.handler_resolutions = decisions;
    if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value)) {
      materialize::ModuleAnalysis analysis;
      for (std::size_t i = 0; i < module->outputs.size(); ++i) analysis.outcomes.emplace_back(merged);
      return analysis;
    }
    return materialize::StructuralAnalysis{.kind = materialize::StructuralAnalysis::Kind::Outcome,
                                           .outcome = std::move(merged)};
  };
  analyzer.memory_estimate = [](const MergePlanEntry&, const run::UnitAnalysisInputs&) { return std::uint64_t{1}; };
  return analyzer;
}

// Two mods that both change one ideas file and each bring a file of their own, read through a
// project file; no game base.
class AnalyzeMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("KELM_CACHE_ROOT", (dir_ / "cache").string());
    env_.set("KELM_DATA_DIR", (dir_ / "data").string());
    env_.set("KELM_CONFIG_DIR", (dir_ / "config").string());
    for (const std::string mod : {"a", "b"}) {
      dir_.write(mod + "/descriptor.mod", "name = \"" + mod + "\"\nsupported_version = \"1.37.*\"\n");
      dir_.write(mod + "/" + std::string(kShared), mod + "_idea = { x = 1 }\n");
      dir_.write(mod + "/events/" + mod + ".txt", "namespace = " + mod + "\n");
    }
    write_project("");
    fs::create_directories(dir_ / "tmp");
    hooks_.base_data = &base_;
    hooks_.temporary_directory = dir_ / "tmp";
    hooks_.unit_analyzer = [this](MergeBackendId) { return analyzer_; };
    hooks_.run_check = [this](const input::request::InputRequest&, check::CheckOptions) {
      ++checks_;
      return model::analysis::CheckResult{};
    };
    options_.output_dir = dir_ / "out/merged";
    options_.use_game_base = false;
    fs::create_directories(dir_ / "out");
  }

  void write_project(std::string_view extra) {
    std::string text = "[project]\ngame = \"eu4\"\n";
    for (const std::string mod : {"a", "b"})
      text += "\n[[project.mods]]\nid = \"" + mod + "\"\npath = \"" + (dir_ / mod).string() + "\"\n";
    dir_.write("kelm.toml", text + std::string(extra));
  }

  std::expected<AnalyzedMerge, error::MergeError> analyze(MergeBackendId backend = MergeBackendId::GumtreePcsNway,
                                                          fs::path source = {}) {
    if (source.empty()) source = dir_ / "kelm.toml";
    input::request::InputRequest request(input::request::InputSource::from_path(source), {});
    ::testing::internal::CaptureStderr();
    auto result = analyze_merge_with_hooks(std::move(request), options_, backend, observer_, token_, hooks_);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return result;
  }

  // The stage names of the "[merge] " lines that open or close a stage, in order, each once.
  std::vector<std::string> stages() const {
    std::vector<std::string> names;
    std::istringstream in(stderr_);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("[merge] ")) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      auto name = line.substr(8, colon - 8);
      if (name.find(' ') != std::string::npos) continue;
      if (names.empty() || names.back() != name) names.push_back(std::move(name));
    }
    return names;
  }

  static std::vector<fs::path> analysis_dirs(const fs::path& parent) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(parent))
      if (entry.path().filename().string().starts_with(".kelm-merge-analysis-")) found.push_back(entry.path());
    return found;
  }

  kelm::testing::TempDir dir_;
  kelm::testing::ScopedEnv env_;
  input::testing::FakeBaseGameData base_;
  AnalysisHooks hooks_;
  run::UnitAnalyzer analyzer_ = merging_analyzer();
  MergeOptions options_;
  RecordingObserver observer_;
  CancellationToken token_;
  std::string stderr_;
  int checks_ = 0;
};

TEST_F(AnalyzeMergeTest, StagesAndProgressOfASuccessfulRun) {
  auto merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display() << "\n" << stderr_;
  EXPECT_EQ(merge->report.status, MergeReportStatus::Ready);
  EXPECT_EQ(merge->review_status, ReviewStatus::ReadyToCommit);
  EXPECT_TRUE(merge->ready_to_commit);
  EXPECT_EQ(merge->artifacts.directory.path().parent_path(), dir_ / "out");
  // The mods, then the project file the merge read.
  EXPECT_EQ(merge->input_roots, (std::vector<fs::path>{dir_ / "a", dir_ / "b", dir_ / "kelm.toml"}));
  ASSERT_TRUE(merge->report.execution.has_value());
  EXPECT_EQ(merge->report.execution->base_snapshot.mode, model::merge::MergeReportBaseSnapshot::Mode::Disabled);
  EXPECT_EQ(checks_, 1);

  const std::vector<std::string> expected_order = {"build_input_inventory", "resolve_input", "prepare_transforms",
                                                   "build_merge_plan",      "validation_config", "materialize",
                                                   "validate_output",       "write_merge_report", "guard_prior_output",
                                                   "freeze_artifacts"};
  auto seen = stages();
  std::vector<std::string> named;
  // Stages nested in these (and their own lines) are left out; each stage counts once in a row.
  for (const auto& stage : seen)
    if (std::ranges::find(expected_order, stage) != expected_order.end() && (named.empty() || named.back() != stage))
      named.push_back(stage);
  EXPECT_EQ(named, expected_order) << stderr_;

  using P = MergePhase;
  using S = MergePhaseState;
  EXPECT_EQ(observer_.phases(), (std::vector<std::pair<P, S>>{{P::ResolveInput, S::Started},
                                                             {P::ResolveInput, S::Finished},
                                                             {P::PlanMerge, S::Started},
                                                             {P::PlanMerge, S::Finished},
                                                             {P::AnalyzeUnits, S::Started},
                                                             {P::AnalyzeUnits, S::Finished},
                                                             {P::ValidateOutput, S::Started},
                                                             {P::ValidateOutput, S::Finished},
                                                             {P::FreezeArtifacts, S::Started},
                                                             {P::FreezeArtifacts, S::Finished}}));
  const auto units = merge->plan.paths.size();
  EXPECT_EQ(observer_.seen[1].completed, 2u);  // the resolved mods
  EXPECT_EQ(observer_.seen[1].total, 2u);
  EXPECT_EQ(observer_.seen[2].total, std::nullopt);
  EXPECT_EQ(observer_.seen[3].completed, units);
  EXPECT_EQ(observer_.seen[4].total, units);
  EXPECT_EQ(observer_.seen.back().completed, merge->artifacts.fingerprint.file_count);
}

TEST_F(AnalyzeMergeTest, AddressPatchBackendSkipsTheTransformStage) {
  auto merge = analyze(MergeBackendId::AddressPatch);
  ASSERT_TRUE(merge.has_value()) << merge.error().display();
  EXPECT_EQ(merge->report.execution->backend, MergeBackendId::AddressPatch);
  EXPECT_EQ(std::ranges::count(stages(), "prepare_transforms"), 0) << stderr_;
}

TEST_F(AnalyzeMergeTest, TokenCancelledBeforeTheCallDoesNothing) {
  token_.cancel();
  auto merge = analyze();
  ASSERT_FALSE(merge.has_value());
  EXPECT_EQ(merge.error().kind, error::MergeError::Kind::Cancelled);
  EXPECT_EQ(stderr_, "");
  EXPECT_TRUE(observer_.seen.empty());
  EXPECT_TRUE(analysis_dirs(dir_ / "out").empty());
}

TEST_F(AnalyzeMergeTest, AnalysisDirectoryPlacement) {
  {
    const kelm::testing::ScopedCurrentDir cwd(dir_ / "out");
    options_.output_dir = "merged";
    auto merge = analyze();
    ASSERT_TRUE(merge.has_value()) << merge.error().display();
    EXPECT_EQ(merge->artifacts.directory.path().parent_path(), dir_ / "out");
  }
  options_.output_dir = dir_ / "missing/merged";
  auto merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display();
  EXPECT_EQ(merge->artifacts.directory.path().parent_path(), dir_ / "tmp");
  const auto name = merge->artifacts.directory.path().filename().string();
  EXPECT_EQ(name.size(), std::string_view(".kelm-merge-analysis-").size() + 6);
  const fs::path kept = merge->artifacts.directory.path();
  merge = std::unexpected(error::MergeError::cancelled());  // dropped without commit
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(AnalyzeMergeTest, PriorOutputIsAnExistingDirectoryOnly) {
  analyzer_ = merging_analyzer({{std::string(kShared), "keep_existing", std::nullopt, std::nullopt}});
  dir_.write("out/merged/" + std::string(kShared), "kept = yes\n");
  auto merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display() << stderr_;
  ASSERT_TRUE(merge->prior_output_guard.has_value());
  EXPECT_TRUE(merge->prior_output_guard->digests.contains(std::string(kShared)));

  fs::remove_all(dir_ / "out/merged");
  dir_.write("out/merged", "a file, not an output");
  merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display();
  EXPECT_FALSE(merge->prior_output_guard.has_value());
}

TEST_F(AnalyzeMergeTest, UnresolvableInputEndsInAFatalReport) {
  auto merge = analyze(MergeBackendId::GumtreePcsNway, dir_ / "absent_playset.json");
  ASSERT_TRUE(merge.has_value()) << merge.error().display();
  EXPECT_EQ(merge->report.status, MergeReportStatus::Fatal);
  EXPECT_TRUE(merge->report.fatal_reason.has_value());
  EXPECT_EQ(merge->review_status, ReviewStatus::Blocked);
  EXPECT_FALSE(merge->ready_to_commit);
  EXPECT_EQ(merge->fatal_errors.size(), 1u);
  EXPECT_EQ(checks_, 0);
  EXPECT_NE(stderr_.find("[merge] resolve_input: error elapsed_ms="), std::string::npos) << stderr_;
  EXPECT_EQ(std::ranges::count(stages(), "validation_config"), 0);
  for (const auto& progress : observer_.seen) EXPECT_NE(progress.phase, MergePhase::ValidateOutput);
}

TEST_F(AnalyzeMergeTest, AProjectOfModsGivenOnlyByPathMerges) {
  std::string text = "[project]\ngame = \"eu4\"\n";
  for (const std::string mod : {"a", "b"}) text += "\n[[project.mods]]\npath = \"" + (dir_ / mod).string() + "\"\n";
  dir_.write("kelm.toml", text);
  auto merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display() << "\n" << stderr_;
  EXPECT_EQ(merge->report.status, MergeReportStatus::Ready) << merge->report.fatal_reason.value_or("");
  std::set<std::string> mods;
  for (const auto& entry : merge->plan.paths)
    for (const auto& contributor : entry.contributors) mods.insert(contributor.mod_id);
  EXPECT_EQ(mods, (std::set<std::string>{"a", "b"}));
}

// A conflict decided by the user's choice leaves nothing open: the merge is ready, as the closing
// line says.
TEST_F(AnalyzeMergeTest, OneHandlerResolutionLeavesTheMergeReady) {
  analyzer_ = merging_analyzer({{std::string(kShared), "prefer_candidate", "b", std::nullopt}});
  auto merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display();
  EXPECT_EQ(merge->report.status, MergeReportStatus::Ready);
  EXPECT_EQ(merge->review_status, ReviewStatus::ReadyToCommit);
  EXPECT_TRUE(merge->ready_to_commit);
}

TEST_F(AnalyzeMergeTest, FatalValidationErrorBlocksTheReview) {
  hooks_.run_check = [](const input::request::InputRequest&, check::CheckOptions) {
    model::analysis::CheckResult result;
    result.fatal_errors.push_back("broken");
    return result;
  };
  auto merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display();
  EXPECT_EQ(merge->validation.fatal_errors, 1u);
  EXPECT_EQ(merge->fatal_errors, (std::vector<std::string>{"broken"}));
  EXPECT_EQ(merge->review_status, ReviewStatus::Blocked);
}

TEST_F(AnalyzeMergeTest, FailureAfterTheDirectoryExistsRemovesIt) {
  for (const std::string step : {"analysis_directory", "run", "validate_output", "write_merge_report"}) {
    SCOPED_TRACE(step);
    hooks_.fail_after = [step](std::string_view at) -> std::optional<error::MergeError> {
      if (at != step) return std::nullopt;
      return error::MergeError::validation(std::nullopt, "injected");
    };
    auto merge = analyze();
    ASSERT_FALSE(merge.has_value());
    EXPECT_EQ(merge.error().message, "injected");
    EXPECT_TRUE(analysis_dirs(dir_ / "out").empty());
    EXPECT_TRUE(analysis_dirs(dir_ / "tmp").empty());
  }
}

TEST_F(AnalyzeMergeTest, VanishedUseFileFailsTheAnalysis) {
  write_project("\n[[resolutions]]\nfile = \"" + std::string(kShared) + "\"\nuse_file = \"" +
                (dir_ / "gone.txt").string() + "\"\n");
  auto merge = analyze();
  ASSERT_FALSE(merge.has_value());
  EXPECT_EQ(merge.error().kind, error::MergeError::Kind::Validation);
  EXPECT_TRUE(merge.error().message.starts_with("failed to freeze external resolution source: ")) << merge.error().message;
  EXPECT_TRUE(analysis_dirs(dir_ / "out").empty());
}

TEST_F(AnalyzeMergeTest, ProjectEmitSettingsAndFrozenSources) {
  auto defaults = load_analysis_project(dir_ / "kelm.toml", std::nullopt);
  ASSERT_TRUE(defaults.has_value()) << defaults.error().display();
  EXPECT_EQ(defaults->emit.indent, "\t");
  EXPECT_EQ(defaults->emit.drop_unread_decimals, true);

  dir_.write("fix.txt", "fixed = yes\n");
  write_project("\n[emit]\nindent = \"  \"\n\n[[resolutions]]\nfile = \"" + std::string(kShared) +
                "\"\nuse_file = \"" + (dir_ / "fix.txt").string() + "\"\n");
  auto project = load_analysis_project(dir_ / "kelm.toml", std::nullopt);
  ASSERT_TRUE(project.has_value()) << project.error().display();
  EXPECT_EQ(project->emit.indent, "  ");
  EXPECT_EQ(project->emit.drop_unread_decimals, true);
  EXPECT_EQ(project->frozen_sources, (output::FrozenPayloads{{dir_ / "fix.txt", "fixed = yes\n"}}));

  dir_.write("broken.toml", "[emit\n");
  auto broken = load_analysis_project(dir_ / "kelm.toml", dir_ / "broken.toml");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().message.starts_with("failed to parse kelm config ")) << broken.error().message;
}

TEST_F(AnalyzeMergeTest, ARuleNamingNoFileOfTheMergeIsAWarning) {
  // The shared ideas file is a member of the ideas module, known by its own path; the events
  // pattern matches both mods' files; the typo names nothing.
  write_project("\n[[resolutions]]\nfile = \"" + std::string(kShared) + "\"\nprefer_mod = \"a\"\n"
                "\n[[resolutions]]\nfile = \"common/ideas/typo.txt\"\nprefer_mod = \"a\"\n"
                "\n[[resolutions]]\nmatch = \"events/*\"\nprefer_mod = \"b\"\n");
  auto merge = analyze();
  ASSERT_TRUE(merge.has_value()) << merge.error().display() << "\n" << stderr_;
  const std::string warning = "resolution rule file `common/ideas/typo.txt` matches no file of the merge";
  EXPECT_EQ(std::ranges::count(merge->report.warnings, warning), 1) << stderr_;
  EXPECT_EQ(std::ranges::count_if(merge->report.warnings,
                                  [](const std::string& w) { return w.starts_with("resolution rule "); }),
            1);
  EXPECT_NE(stderr_.find("[merge] warning: " + warning + "\n"), std::string::npos) << stderr_;
}

TEST(CountMatchingFindings, OnlyTheFirstNIdsCount) {
  std::vector<model::analysis::Finding> findings(3);
  findings[0].rule_id = "first";
  findings[1].rule_id = "second";
  findings[2].rule_id = "first";
  const std::string_view ids[] = {"first", "second", "third"};
  EXPECT_EQ(count_matching_findings(findings, ids, 1), 2u);
  EXPECT_EQ(count_matching_findings(findings, ids, 3), 3u);
}

TEST(ProvenanceSidecarError, NamesThePathAndTheError) {
  const auto error = provenance_sidecar_error("/out/.kelm/kelm-provenance.json", "invalid UTF-8");
  EXPECT_EQ(error.kind, error::MergeError::Kind::Io);
  EXPECT_EQ(error.display(), "io error: failed to serialize provenance sidecar /out/.kelm/kelm-provenance.json: invalid UTF-8");
}

}  // namespace
}  // namespace kelm::merge::analyze
