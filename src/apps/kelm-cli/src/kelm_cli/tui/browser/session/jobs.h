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
#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm/merge/analyze/merge_progress.h"
#include "kelm_cli/cli/arg/data_args.h"
#include "kelm_cli/cli/arg/merge_args.h"
#include "kelm_cli/tui/browser/session/messages.h"

namespace kelm_cli::tui::browser::session {

// Analyses one input: the view the browser shows, or the error's text.
using AnalyzeFunction = std::function<std::expected<app::AnalysisView, std::string>(
    const cli::arg::MergeArgs&, AnalysisInput, kelm::merge::analyze::ProgressObserver&,
    const kelm::merge::analyze::CancellationToken&)>;

// Builds base data, reporting its stages to the observer: the report lines, or the error's text.
using BuildFunction = std::function<std::expected<std::vector<std::string>, std::string>(
    const cli::arg::DataBuildArgs&, kelm::game::eu4::base::snapshot::BaseBuildObserver)>;

// Prepares the merge (the current playset's inspection, or the explicit playset as the merge's own),
// analyses it and keeps only what the browser shows; the analysed merge and its directory go at once.
std::expected<app::AnalysisView, std::string> analyze_input(const cli::arg::MergeArgs& args, AnalysisInput input,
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

void run_analysis_job(SessionSender sender, const AnalyzeFunction& analyze, const cli::arg::MergeArgs& args,
                      AnalysisInput input, kelm::merge::analyze::CancellationToken token, std::uint64_t generation);

void run_data_build_job(SessionSender stage_sender, SessionSender result_sender, const BuildFunction& build,
                        const cli::arg::DataBuildArgs& args, std::uint64_t generation);

}  // namespace kelm_cli::tui::browser::session
