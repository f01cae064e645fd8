#pragma once
// The browser's link between its state and its slow work: inspecting the game and playset,
// analysing the playset, building base data. Each job runs on a thread of its own and answers over
// one channel; the terminal loop's thread applies the answers in `pump`. Every start raises the
// generation, so answers of superseded jobs change nothing; the token stops a running analysis when
// other work starts or the browser ends. The session ends only once every job has: it stops the
// analysis and the build and waits for their threads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/session/browser_source.h"
#include "kelm_cli/tui/browser/session/job_threads.h"
#include "kelm_cli/tui/browser/session/jobs.h"
#include "kelm_cli/tui/browser/session/messages.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/event.h"

namespace kelm_cli::tui::browser::session {

// The merge output an analysis names (and never creates): unique per process and start.
std::filesystem::path analysis_output_dir();

class Session {
 public:
  // Starts the first inspection at once.
  explicit Session(std::shared_ptr<const BrowserSource> source, AnalyzeFunction analyze = analyze_input,
                   BuildFunction build = build_with_user_config);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  app::App app;

  // False when the browser must stop.
  bool handle_key(const term::KeyEvent& key);
  // Applies every waiting message, waiting up to `timeout` for the first; true when one of them
  // belonged to the current generation.
  bool pump(std::chrono::nanoseconds timeout);
  // The text of a finished mouse selection, read from the frame just drawn.
  std::optional<std::string> take_selection(const term::Buffer& buffer);
  // A terminal side effect that could not be carried out.
  void effect_failed(std::string message);

  bool busy() const { return busy_; }
  // Whether the browser was told to stop by Ctrl-C rather than by q.
  bool interrupted() const { return interrupted_; }

  // Asks every job to stop and waits up to `grace` for them all to end; false when one is still
  // deep in a step that does not look at the request (a large unit's merge, say).
  bool stop_jobs(std::chrono::milliseconds grace);
  std::uint64_t generation() const { return generation_; }

 private:
  Session(std::pair<SessionSender, SessionReceiver> channel, std::shared_ptr<const BrowserSource> source,
          AnalyzeFunction analyze, BuildFunction build);
  void start_inspection(bool analyze_after);
  void start_analysis();
  void start_data_build();
  void cancel_running_analysis();
  void apply(SessionMessage message);
  void apply_inspected(InspectionResult result);

  SessionSender sender_;
  SessionReceiver receiver_;
  std::optional<AnalysisInput> analysis_input_;
  std::shared_ptr<const BrowserSource> source_;
  AnalyzeFunction analyze_;
  BuildFunction build_;
  std::uint64_t generation_ = 0;
  std::optional<kelm::merge::analyze::CancellationToken> cancel_;
  // Cancelled when the session ends: stops a running base-data build.
  kelm::merge::analyze::CancellationToken ending_;
  std::shared_ptr<PendingDrops> drops_ = std::make_shared<PendingDrops>();
  bool busy_ = false;
  bool interrupted_ = false;
  JobThreads threads_;
};

}  // namespace kelm_cli::tui::browser::session
