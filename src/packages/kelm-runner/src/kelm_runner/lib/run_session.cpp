/*
 * Takes a compiled bundle through one run of the game and collects the outcome. The layer, the
 * session files and the snapshot are made in that order before the launch, and a failing step
 * returns at once. A polling loop then turns cancellation, process exit, logged case ends or
 * elapsed time into one exit value. The shared RunningGame must be finished before the function
 * returns, because it points at a snapshot on this stack.
 */
#include "kelm_runner/lib/run_session.h"

#include <optional>
#include <string>
#include <thread>

#include "kelm_runner/layout/case_end.h"
#include "kelm_runner/layout/profile_snapshot.h"
#include "kelm_runner/lib/game_contract.h"
#include "kelm/platform/fs/file.h"
#include "kelm_runner/runtime/runtime_layer.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_runner {
namespace {

namespace fs = std::filesystem;
namespace process = kelm::platform::process;
using SteadyClock = std::chrono::steady_clock;

process::SpawnOptions game_command(const kelm_test::compile::Bundle& bundle, const fs::path& layer_root,
                                   const fs::path& user_dir) {
  process::SpawnOptions command;
  command.program = layer_root / kGameProgram;
  command.working_dir = layer_root;
  // Option and path form one argument, so a space in the path does not split it.
  command.arguments.push_back("-userdir=" + user_dir.string());
  command.arguments.insert(command.arguments.end(), bundle.launch.args.begin(), bundle.launch.args.end());
  for (const auto name : kSteamEnvironment) command.environment.emplace_back(name, kSteamAppId);
  return command;
}

// The program and every argument joined by single spaces, nothing quoted.
std::string launch_text(const process::SpawnOptions& command) {
  std::string text = kelm::util::to_lossy_utf8(command.program.native());
  for (const auto& argument : command.arguments) text += " " + kelm::util::to_lossy_utf8(argument);
  return text;
}

std::optional<std::string> read_log(const fs::path& path) {
  auto text = kelm::platform::fs::read_file_text(path);
  // An unreadable log and one that is not valid UTF-8 give the same result, none.
  if (!text || !kelm::util::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// Polls the started game until it ends or is stopped; the exit it ended with.
GameExit watch(RunningGame& game, layout::CaseEndWatcher& cases, const RunControl& control) {
  const SteadyClock::time_point poll_start = SteadyClock::now();
  while (true) {
    // Cancellation is tested first, so it wins even when the game has also ended since the last
    // round.
    if (control.cancel->load(std::memory_order_relaxed)) {
      game.stop();
      return {GameExit::Cancelled{}};
    }
    // A failed query also gives no status, so the loop goes on and the later checks still end the
    // run.
    if (const auto status = game.poll(); status && status->code) {
      if (*status->code == 0) return {GameExit::Success{}};
      return {GameExit::Failed{*status->code}};
    } else if (status) {
      return {GameExit::Failed{std::nullopt}};  // ended by a signal
    }
    // The exit is tested before the log, so a game seen to have ended with code 3 counts as failed
    // even if every case had logged its end.
    if (cases.all_ended()) {
      game.stop();
      return {GameExit::Success{}};
    }
    // Tested last, so even a zero timeout gets one full round. The reported limit is cut to whole
    // seconds: 1500 ms is reported as 1.
    if (SteadyClock::now() - poll_start >= control.timeout) {
      game.stop();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(control.timeout).count();
      return {GameExit::TimedOut{static_cast<std::uint64_t>(seconds)}};
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::uint64_t whole_ms(SteadyClock::duration elapsed) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::expected<SessionRun, kelm::platform::fs::IoError> run_session(const kelm_test::compile::Bundle& bundle,
                                                                   const fs::path& source_mod,
                                                                   const std::vector<layout::DependencyMod>& dependencies,
                                                                   const fs::path& session_dir,
                                                                   const GameEnvironment& environment,
                                                                   const RunControl& control) {
  // Declared first and so destroyed last: the layer stays on disk until the function returns, on
  // the error paths too.
  auto layer = runtime::RuntimeLayer::prepare(environment.game_root, environment.runtime_base, bundle.namespace_);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const fs::path user_dir = session_dir / "userdir";
  const layout::SessionFiles files{bundle,      layer->root(), user_dir, source_mod, dependencies,
                                   environment.user_dir};
  if (auto written = layout::write_session_files(files); !written) return std::unexpected(written.error());
  // Taken before the launch, so it holds the player's files as they were before the game could
  // change them.
  const std::optional<layout::ProfileSnapshot> snapshot = layout::ProfileSnapshot::take(environment.user_dir);

  const process::SpawnOptions command = game_command(bundle, layer->root(), user_dir);
  // This clock starts before the launch and the one in watch after it, so wall_ms also covers the
  // start and can exceed the timeout.
  const SteadyClock::time_point started = SteadyClock::now();
  RunningGame& game = *control.running;
  if (auto launched = game.launch(command, &snapshot); !launched) return std::unexpected(std::move(launched.error()));

  SessionRun run;
  run.launch = launch_text(command);
  const fs::path logs = user_dir / "logs";
  layout::CaseEndWatcher cases(bundle, logs / "game.log");
  run.exit = watch(game, cases, control);
  run.timing.wall_ms = whole_ms(SteadyClock::now() - started);
  run.profile_intact = game.finish();
  run.game_log = read_log(logs / "game.log");
  run.error_log = read_log(logs / "error.log");
  return run;
}

}  // namespace kelm_runner
