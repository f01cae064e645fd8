/*
 * Carries out the slow work of the browser and turns its results into channel messages.
 * analyze_input and build_with_user_config do the work itself; the run_ functions wrap such a
 * callable, catch what it throws and send one closing message stamped with the generation they
 * were given. ChannelProgress and the build's stage listener send intermediate messages over the
 * same kind of sender while the work runs. An analysis goes on after its closing message, because
 * it still has to destroy the remains of the merge.
 */
#include "kelm_cli/tui/browser/session/jobs.h"

#include <chrono>
#include <exception>
#include <fmt/format.h>
#include <utility>

#include "kelm_cli/cli/dispatch/config_loading.h"
#include "kelm_cli/cli/handler/data/run_data_build.h"
#include "kelm_cli/cli/handler/merge/prepare_merge.h"
#include "kelm/merge/analyze/analyze_merge.h"

namespace kelm_cli::tui::browser::session {

namespace analyze = kelm::merge::analyze;
namespace snapshot = kelm::game::eu4::base::snapshot;

AnalysisOutcome analyze_input(const cli::arg::MergeArgs& args, AnalysisInput input, analyze::ProgressObserver& progress,
                              const analyze::CancellationToken& token) {
  auto config = cli::dispatch::load_config_read_only();
  if (!config) return {std::unexpected(config.error().display()), nullptr};
  // A local copy, since an explicit playset overrides the path while the caller's arguments are
  // const.
  cli::arg::MergeArgs merge_args = args;
  std::optional<kelm::input::inspect::CurrentEu4Input> inspection;
  // A current playset hands over the inspection already made. An explicit one leaves `inspection`
  // empty and reaches prepare_merge through the playset path.
  if (auto* current = std::get_if<analysis_input::CurrentPlayset>(&input)) {
    inspection = std::move(current->inspection);
  } else {
    merge_args.playset_path = std::get<analysis_input::ExplicitPlayset>(input).playset_path;
  }
  auto prepared = cli::handler::merge::prepare_merge(merge_args, std::move(*config), std::move(inspection));
  if (!prepared) return {std::unexpected(std::move(prepared.error())), nullptr};
  auto analyzed = analyze::analyze_merge(std::move(prepared->request), std::move(prepared->options), progress, token);
  if (!analyzed) {
    if (analyzed.error().kind == kelm::merge::error::MergeError::Kind::Cancelled)
      return {std::unexpected(std::string("analysis cancelled")), nullptr};
    return {std::unexpected(analyzed.error().display()), nullptr};
  }
  // The merge moves to the heap first, so that what from_analyzed leaves behind can travel on as
  // `spent` and be destroyed later by the job.
  auto spent = std::make_unique<analyze::AnalyzedMerge>(std::move(*analyzed));
  app::AnalysisView view = app::AnalysisView::from_analyzed(std::move(*spent));
  return {std::move(view), std::move(spent)};
}

std::expected<std::vector<std::string>, std::string> build_with_user_config(const cli::arg::DataBuildArgs& args,
                                                                            snapshot::BaseBuildObserver observer) {
  auto config = cli::dispatch::load_config_read_only();
  if (!config) return std::unexpected(config.error().display());
  return cli::handler::data::run_data_build(args, *config, std::move(observer));
}

void ChannelProgress::update(const analyze::MergeProgress& progress) {
  app::AnalysisProgress record;
  record.stage = static_cast<std::uint8_t>(progress.phase);
  record.finished = progress.state == analyze::MergePhaseState::Finished;
  // The cast drops the fraction: 2.9 seconds is reported as 2.
  record.elapsed_seconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(progress.elapsed).count());
  {
    // The lock guards the remembered counts; `record` is local, and the send happens after
    // unlocking. If unit analysis last reported 200 of 200, a later phase's record still carries
    // 200 and 200, while records before unit analysis carry no counts.
    std::lock_guard lock(mutex_);
    if (progress.phase == analyze::MergePhase::AnalyzeUnits) {
      units_done_ = progress.completed;
      units_total_ = progress.total;
    }
    record.units_done = units_done_;
    record.units_total = units_total_;
  }
  sender_.send(message::Progress{generation_, record});
}

// `error` must not be null, as rethrowing a null exception_ptr is undefined. Rethrowing is how the
// stored exception's type is recovered.
std::string panic_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown panic";
  }
}

void run_inspection_job(SessionSender sender, std::shared_ptr<const BrowserSource> source, std::uint64_t generation) {
  try {
    auto result = std::make_unique<InspectionResult>(source->inspect());
    // Gives up the job's share of the source before the result is sent, so a receiver of the
    // message no longer finds this job holding it.
    source.reset();
    sender.send(message::Inspected{generation, std::move(result)});
  } catch (...) {
    // Delivered as a failed analysis, so the browser leaves its inspecting phase.
    sender.send(message::Analyzed{
        generation, std::unexpected(fmt::format("input inspection panicked: {}", panic_text(std::current_exception())))});
  }
}

void run_analysis_job(SessionSender sender, const AnalyzeFunction& analyze, const cli::arg::MergeArgs& args,
                      AnalysisInput input, analyze::CancellationToken token, std::uint64_t generation,
                      std::shared_ptr<PendingDrops> drops) {
  // Holds an error until the analysis assigns its result. If `analyze` throws, `spent` is still
  // null and only the view's error text is replaced.
  AnalysisOutcome outcome{std::unexpected(std::string()), nullptr};
  try {
    ChannelProgress progress(sender, generation);
    outcome = analyze(args, std::move(input), progress, token);
  } catch (...) {
    outcome.view = std::unexpected(fmt::format("analysis panicked: {}", panic_text(std::current_exception())));
  }
  // Counted before the send: a session that ends once it has the view still waits for the drop.
  if (outcome.spent) drops->begin();
  sender.send(message::Analyzed{generation, std::move(outcome.view)});
  // Failed and cancelled analyses leave nothing to drop, so they skip both begin and end and the
  // count stays balanced.
  if (!outcome.spent) return;
  outcome.spent->artifacts.directory.remove_in_background();
  // Has to come before end(), which can wake a session waiting to finish; the merge must be gone
  // by then.
  outcome.spent.reset();
  drops->end();
}

void run_data_build_job(SessionSender stage_sender, SessionSender result_sender, const BuildFunction& build,
                        const cli::arg::DataBuildArgs& args, std::uint64_t generation,
                        std::function<bool()> stop_requested) {
  std::expected<std::vector<std::string>, std::string> outcome = std::unexpected(std::string());
  try {
    // The listener copies the stage name into a string because the message outlives the
    // string_view it is called with. It captures its own sender, leaving `result_sender` for the
    // closing message.
    auto observer = snapshot::BaseBuildObserver::silent(args.game_name)
                        .with_stage_listener([stage_sender, generation](std::string_view stage,
                                                                        snapshot::BaseBuildStageEvent event) {
                          stage_sender.send(message::DataBuildStage{generation, std::string(stage),
                                                                    event == snapshot::BaseBuildStageEvent::Finished});
                        })
                        .with_stop_request(std::move(stop_requested));
    outcome = build(args, std::move(observer));
  } catch (...) {
    outcome = std::unexpected(fmt::format("base data build panicked: {}", panic_text(std::current_exception())));
  }
  result_sender.send(message::DataBuilt{generation, std::move(outcome)});
}

}  // namespace kelm_cli::tui::browser::session
