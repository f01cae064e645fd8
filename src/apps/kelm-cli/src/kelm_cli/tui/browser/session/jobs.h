#pragma once
// The bodies of the browser's background jobs. Each runs on a thread of its own, touches no browser
// state and reports everything, failures and panics included, as messages on the session channel.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/build_observer.h"
#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm/merge/analyze/merge_progress.h"
#include "kelm_cli/cli/arg/data_args.h"
#include "kelm_cli/cli/arg/merge_args.h"
#include "kelm_cli/tui/browser/session/messages.h"
#include "kelm_cli/tui/browser/session/pending_drops.h"

namespace kelm_cli::tui::browser::session {

// What an analysis leaves: the view the browser shows (or the error's text), and what is left of
// the analysed merge once the view is taken. Dropping that removes its analysis directory, a copy
// of every merged file, which takes seconds on a large playset; the job drops it after it has sent
// the view, so the Review view does not wait for it.
struct AnalysisOutcome {
  std::expected<app::AnalysisView, std::string> view;
  std::unique_ptr<kelm::merge::analyze::AnalyzedMerge> spent;
};

// Analyses one input.
using AnalyzeFunction =
    std::function<AnalysisOutcome(const cli::arg::MergeArgs&, AnalysisInput, kelm::merge::analyze::ProgressObserver&,
                                  const kelm::merge::analyze::CancellationToken&)>;

// Builds base data, reporting its stages to the observer: the report lines, or the error's text.
using BuildFunction = std::function<std::expected<std::vector<std::string>, std::string>(
    const cli::arg::DataBuildArgs&, kelm::game::eu4::base::snapshot::BaseBuildObserver)>;

// Prepares the merge (the current playset's inspection, or the explicit playset as the merge's own),
// analyses it and takes what the browser shows; the rest of the analysed merge goes with the job.
AnalysisOutcome analyze_input(const cli::arg::MergeArgs& args, AnalysisInput input,
                              kelm::merge::analyze::ProgressObserver& progress,
                              const kelm::merge::analyze::CancellationToken& token);

// The user configuration, read without creating it, then the build of `kelm data build`.
std::expected<std::vector<std::string>, std::string> build_with_user_config(
    const cli::arg::DataBuildArgs& args, kelm::game::eu4::base::snapshot::BaseBuildObserver observer);

// Forwards merge progress into the channel as the browser's progress record. Unit counts exist only
// from the unit analysis on; the later phases keep its final count.
class ChannelProgress final : public kelm::merge::analyze::ProgressObserver {
 public:
  ChannelProgress(SessionSender sender, std::uint64_t generation)
      : sender_(std::move(sender)), generation_(generation) {}
  void update(const kelm::merge::analyze::MergeProgress& progress) override;

 private:
  SessionSender sender_;
  std::uint64_t generation_;
  std::mutex mutex_;
  std::optional<std::uint64_t> units_done_;
  std::optional<std::uint64_t> units_total_;
};

// The message of a caught exception: its what(), or "unknown panic".
std::string panic_text(const std::exception_ptr& error);

void run_inspection_job(SessionSender sender, std::shared_ptr<const BrowserSource> source, std::uint64_t generation);

// Sends the outcome, then drops what is left of the analysed merge, counted in `drops` meanwhile.
void run_analysis_job(SessionSender sender, const AnalyzeFunction& analyze, const cli::arg::MergeArgs& args,
                      AnalysisInput input, kelm::merge::analyze::CancellationToken token, std::uint64_t generation,
                      std::shared_ptr<PendingDrops> drops);

// `stop_requested` is asked before every build stage; once it answers true the build ends.
void run_data_build_job(SessionSender stage_sender, SessionSender result_sender, const BuildFunction& build,
                        const cli::arg::DataBuildArgs& args, std::uint64_t generation,
                        std::function<bool()> stop_requested = {});

}  // namespace kelm_cli::tui::browser::session
