/*
 * Starts background jobs for the browser and applies their answers to the app state on the thread
 * that calls pump. Keys lead through handle_key to a start function, which raises generation_,
 * sets the phase and spawns a job holding copies of what it needs. pump discards messages of
 * another generation and passes the rest to apply, which may start follow-up work: a finished
 * build leads to an inspection, and an inspection can lead to an analysis. Shutdown signals the
 * tokens first, then waits for threads and pending drops.
 */
#include "kelm_cli/tui/browser/session/session.h"

#include <fmt/format.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "kelm_cli/tui/browser/app/text_chars.h"
#include "kelm_cli/tui/browser/render/selection.h"

namespace kelm_cli::tui::browser::session {

namespace {

// 64 MiB, or 67,108,864 bytes; the base data build runs with this stack too, since it shares
// analysis_thread().
constexpr std::size_t kWorkerStack = 64ull * 1024 * 1024;

ThreadOptions inspection_thread() { return {std::nullopt, std::nullopt, "failed to spawn thread"}; }
ThreadOptions analysis_thread() { return {"kelm-tui-analysis", kWorkerStack, "spawn analysis thread"}; }

// Joins the lambdas into one overload set, from which std::visit picks by message type. A message
// type that no lambda accepts fails to compile.
template <typename... Fs>
struct SessionMessageVisitor : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::filesystem::path analysis_output_dir() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch yields 0 rather than a negative number. Process 42 at 5 seconds
  // past the epoch gets the name kelm-tui-analysis-42-5000000000.
  const auto nanos = since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return std::filesystem::temp_directory_path() / fmt::format("kelm-tui-analysis-{}-{}", ::getpid(), nanos);
}

Session::Session(std::shared_ptr<const BrowserSource> source, AnalyzeFunction analyze, BuildFunction build)
    : Session(make_channel<SessionMessage>(), std::move(source), std::move(analyze), std::move(build)) {}

Session::Session(std::pair<SessionSender, SessionReceiver> channel, std::shared_ptr<const BrowserSource> source,
                 AnalyzeFunction analyze, BuildFunction build)
    : sender_(std::move(channel.first)), receiver_(std::move(channel.second)), source_(std::move(source)),
      analyze_(std::move(analyze)), build_(std::move(build)) {
  start_inspection(false);
}

Session::~Session() {
  // Both stop requests go out before the joins, which would otherwise wait for the full analysis
  // or build. An inspection takes no stop request, so it is waited out.
  cancel_running_analysis();
  ending_.cancel();
  threads_.join_all();
  drops_->wait_until_none();
}

bool Session::stop_jobs(std::chrono::milliseconds grace) {
  cancel_running_analysis();
  ending_.cancel();
  // Polls every 10 ms. A grace of zero still checks once, so it returns true if the jobs have
  // already ended. After a false return the stop requests remain in force.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!threads_.all_finished() || !drops_->none()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Session::cancel_running_analysis() {
  // Emptying cancel_ makes repeated calls harmless. Neither generation_ nor busy_ changes here;
  // the start functions take care of those.
  if (!cancel_) return;
  cancel_->cancel();
  cancel_.reset();
}

void Session::start_inspection(bool analyze_after) {
  cancel_running_analysis();
  // Raised before the spawn, so the job carries the new number and answers still queued from
  // earlier jobs no longer match in pump.
  ++generation_;
  analysis_input_.reset();
  busy_ = true;
  app.phase = app::phase::Inspecting{};
  app.confirm_leave_out = false;
  app.analysis_input_ready = false;
  app.analyze_after_inspection = analyze_after;
  app.review_focus = app::ReviewFocus::List;
  threads_.spawn(inspection_thread(), [sender = sender_, source = source_, generation = generation_]() mutable {
    run_inspection_job(std::move(sender), std::move(source), generation);
  });
}

void Session::start_analysis() {
  if (!analysis_input_) return;
  // A moved-from optional still holds a value, so the reset is what marks the input as used;
  // another analysis needs a new inspection. No analysis can be running here: an input arrives
  // only through an inspection, whose start cancelled the previous one.
  AnalysisInput input = std::move(*analysis_input_);
  analysis_input_.reset();
  cli::arg::MergeArgs args = app.merge_args(analysis_output_dir());
  ++generation_;
  busy_ = true;
  app.begin_analysis();
  cancel_.emplace();
  threads_.spawn(analysis_thread(), [sender = sender_, analyze = analyze_, args = std::move(args),
                                     input = std::move(input), token = *cancel_, generation = generation_,
                                     drops = drops_]() mutable {
    run_analysis_job(std::move(sender), analyze, args, std::move(input), std::move(token), generation,
                     std::move(drops));
  });
}

void Session::start_data_build() {
  auto args = app.data_build_args();
  // Returns before anything is cancelled, so a refused build leaves running work alone.
  if (!args) return;
  cancel_running_analysis();
  ++generation_;
  busy_ = true;
  app.phase = app::phase::BuildingBaseData{std::nullopt, std::chrono::steady_clock::now(), 0};
  // The build watches ending_ and not cancel_, so starting other work does not stop it; its
  // answers merely become outdated.
  threads_.spawn(analysis_thread(), [stage_sender = sender_, result_sender = sender_, build = build_,
                                     args = std::move(*args), generation = generation_, ending = ending_]() mutable {
    run_data_build_job(std::move(stage_sender), std::move(result_sender), build, args, generation,
                       [ending] { return ending.is_cancelled(); });
  });
}

bool Session::handle_key(const term::KeyEvent& key) {
  switch (app.handle_key(key)) {
    case app::KeyAction::Quit:
      cancel_running_analysis();
      return false;
    case app::KeyAction::Interrupt:
      cancel_running_analysis();
      interrupted_ = true;
      return false;
    case app::KeyAction::Analyze:
      start_analysis();
      break;
    case app::KeyAction::Reinspect:
      // Re-inspecting from a finished or failed analysis asks for a fresh analysis afterwards;
      // from other phases it asks for the inspection alone.
      start_inspection(std::holds_alternative<app::phase::Analyzed>(app.phase) ||
                       std::holds_alternative<app::phase::AnalysisFailed>(app.phase));
      break;
    case app::KeyAction::BuildBaseData:
      start_data_build();
      break;
    case app::KeyAction::Handled:
      break;
  }
  return true;
}

bool Session::pump(std::chrono::nanoseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Compares before adding, because now + timeout would overflow for a huge timeout such as
  // nanoseconds::max(). In that case the deadline stays empty.
  if (timeout <= std::chrono::steady_clock::time_point::max() - now) deadline = now + timeout;
  auto message = receiver_.receive_until(deadline);
  bool applied = false;
  while (message) {
    // Compared anew for each message, since apply can raise generation_. If a DataBuilt of
    // generation 4 starts inspection 5, messages of generation 4 still in the queue are skipped.
    if (generation_of(*message) == generation_) {
      applied = true;
      apply(std::move(*message));
    }
    message = receiver_.try_receive();
  }
  return applied;
}

void Session::apply(SessionMessage message) {
  std::visit(SessionMessageVisitor{
                 [this](message::Inspected& m) { apply_inspected(std::move(*m.result)); },
                 [this](message::Progress& m) {
                   // Progress counts only while the app is in its analysing phase; in another
                   // phase it is ignored.
                   if (auto* analyzing = std::get_if<app::phase::Analyzing>(&app.phase)) analyzing->progress = m.progress;
                 },
                 [this](message::Analyzed& m) {
                   busy_ = false;
                   cancel_.reset();
                   app.finish_analysis(std::move(m.outcome));
                 },
                 [this](message::DataBuildStage& m) {
                   auto* building = std::get_if<app::phase::BuildingBaseData>(&app.phase);
                   if (!building) return;
                   if (m.finished) ++building->finished;
                   building->stage = std::move(m.stage);
                 },
                 [this](message::DataBuilt& m) {
                   busy_ = false;
                   app.finish_data_build(m.outcome);
                   // Runs after failed builds as well, and after finish_data_build, because
                   // start_inspection sets the phase itself.
                   start_inspection(false);
                 },
             },
             message);
}

void Session::apply_inspected(InspectionResult result) {
  busy_ = false;
  app.inspection = std::move(result.inspection);
  app.playset_path.reset();
  app.base_data_ready = result.base_data_ready;
  app.analysis_input_ready = result.analysis_input.has_value();
  app.mod_detail_scroll = 0;
  app.issues_scroll = 0;
  app.phase = app::phase::Ready{};
  app.view = app::BrowserView::Playset;
  app.selected_mod = 0;
  if (result.analysis_input) {
    // Reads the path before the input is moved into analysis_input_ below.
    if (auto* explicit_playset = std::get_if<analysis_input::ExplicitPlayset>(&*result.analysis_input))
      app.playset_path = explicit_playset->playset_path;
  }
  analysis_input_ = std::move(result.analysis_input);
  // Must stay last: start_analysis takes its input from analysis_input_ and changes the phase set
  // above. Without an input it returns at once and the phase remains Ready.
  if (app.take_analysis_request()) start_analysis();
}

std::optional<std::string> Session::take_selection(const term::Buffer& buffer) {
  // The exchange clears the request even when there is no selection, so one request is answered at
  // most once.
  const bool requested = std::exchange(app.copy_requested, false);
  if (!requested || !app.has_selection) return std::nullopt;
  std::string text = render::selected_text(app.selection, app.selection_area, buffer);
  app.info_line = fmt::format("Copied {} selected characters.", app::char_count(text));
  return text;
}

void Session::effect_failed(std::string message) {
  // Clears a message such as the "Copied" line of take_selection, which would contradict the
  // failure.
  app.info_line.reset();
  app.error_line = std::move(message);
}

}  // namespace kelm_cli::tui::browser::session
