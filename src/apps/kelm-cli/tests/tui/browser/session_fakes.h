#pragma once
// Test helper: a browser source, an analysis and a base-data build that each tell the test when they
// have started and then wait until the test lets them finish, so session tests see every state
// between start and result without sleeping.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "browser_app_fixture.h"
#include "kelm_cli/tui/browser/session/session.h"

namespace kelm_cli::tui::browser::session::testing {

namespace analyze = kelm::merge::analyze;

// One step of a fake job: the job signals `started`, then waits for `release`.
struct JobGate {
  std::counting_semaphore<64> started{0};
  std::counting_semaphore<64> release{0};
  void pass() {
    started.release();
    release.acquire();
  }
};

// A playset of two mods whose analysis input is ready, base data built or not.
inline InspectionResult ready_inspection(bool base_data_ready = true) {
  InspectionResult result;
  result.inspection.game.install_path = "/games/eu4";
  result.inspection.playset.emplace();
  result.inspection.playset->mods = {app::testing::playset_mod(1, "alpha"), app::testing::playset_mod(2, "beta")};
  result.analysis_input = analysis_input::CurrentPlayset{result.inspection};
  result.base_data_ready = base_data_ready;
  return result;
}

struct FakeSourceState {
  JobGate gate;
  std::mutex mutex;
  std::function<InspectionResult()> make = [] { return ready_inspection(); };
};

class FakeSource final : public BrowserSource {
 public:
  explicit FakeSource(std::shared_ptr<FakeSourceState> state) : state_(std::move(state)) {}
  InspectionResult inspect() const override {
    state_->gate.pass();
    std::lock_guard lock(state_->mutex);
    return state_->make();
  }

 private:
  std::shared_ptr<FakeSourceState> state_;
};

struct FakeAnalysisState {
  JobGate gate;
  std::mutex mutex;
  std::vector<analyze::CancellationToken> tokens;  // one per analysis started
  std::vector<cli::arg::MergeArgs> args;
  std::function<std::expected<app::AnalysisView, std::string>()> finish = [] {
    return app::AnalysisView::of_units({app::testing::review_unit("file:common/a.txt", "file",
                                                                 kelm::merge::review::ReviewDisposition::Safe)},
                                       {}, analyze::ReviewStatus::ReadyToCommit);
  };
};

// Reports the unit-analysis phase as started with 10 units before it waits.
inline AnalyzeFunction fake_analysis(std::shared_ptr<FakeAnalysisState> state) {
  return [state](const cli::arg::MergeArgs& args, AnalysisInput, analyze::ProgressObserver& progress,
                 const analyze::CancellationToken& token) {
    {
      std::lock_guard lock(state->mutex);
      state->tokens.push_back(token);
      state->args.push_back(args);
    }
    progress.update({analyze::MergePhase::AnalyzeUnits, analyze::MergePhaseState::Started, 0, 10,
                     std::chrono::milliseconds(2500)});
    state->gate.pass();
    std::lock_guard lock(state->mutex);
    return AnalysisOutcome{state->finish(), nullptr};
  };
}

struct FakeBuildState {
  JobGate gate;
  std::mutex mutex;
  std::function<std::expected<std::vector<std::string>, std::string>()> finish = [] {
    return std::vector<std::string>{"installed", "eu4 1.37.5"};
  };
};

// Runs the stage "hash_inputs" whole, then waits inside "parse_documents".
inline BuildFunction fake_build(std::shared_ptr<FakeBuildState> state) {
  return [state](const cli::arg::DataBuildArgs&, kelm::game::eu4::base::snapshot::BaseBuildObserver observer) {
    using Counts = kelm::game::eu4::base::snapshot::StageCounts;
    (void)observer.run_stage("hash_inputs", [](Counts&) { return std::expected<int, std::string>(0); });
    (void)observer.run_stage("parse_documents", [&](Counts&) {
      state->gate.pass();
      return std::expected<int, std::string>(0);
    });
    std::lock_guard lock(state->mutex);
    return state->finish();
  };
}

}  // namespace kelm_cli::tui::browser::session::testing
