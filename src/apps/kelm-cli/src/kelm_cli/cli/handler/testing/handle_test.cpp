/*
 * Runs a mod's tests, or stops at an earlier stage: describing the annotations, listing the
 * planned cases, or writing the compiled bundles. All but the first of these start from one
 * prepared input, whose plan holds the sessions to compile. Writing and running both compile every
 * session before they prepare the output directory, so a compile error ends the command without
 * one. The helpers pass errors up as plain text, which becomes a command error in the function
 * that handles the chosen stage.
 */
#include "kelm_cli/cli/handler/testing/handle_test.h"

#include <unistd.h>

#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "kelm_cli/cli/dispatch/config_loading.h"
#include "kelm_cli/cli/handler/testing/annotation_api.h"
#include "kelm_cli/cli/handler/testing/json_output.h"
#include "kelm_cli/cli/handler/testing/listing.h"
#include "kelm_cli/cli/handler/testing/output_dir.h"
#include "kelm_cli/cli/handler/testing/path_text.h"
#include "kelm_cli/cli/handler/testing/report_text.h"
#include "kelm_cli/cli/handler/testing/session_artifacts.h"
#include "kelm_cli/cli/handler/testing/test_input.h"
#include "kelm_cli/cli/handler/testing/test_interrupt.h"
#include "kelm_cli/cli/handler/testing/test_run.h"
#include "kelm_test/compile/compile.h"
#include "kelm_test/model/capabilities.h"
#include "kelm_runner/lib/locate_game.h"
#include "kelm_runner/lib/run_session.h"
#include "kelm_runner/lib/runtime_base.h"
#include "kelm_runner/lib/sweep.h"
#include "kelm/platform/dirs/dirs.h"
#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/error.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;

CommandResult failed(std::string text) { return std::unexpected(CommandError(std::move(text))); }

CommandResult describe_annotations(const std::string& name, arg::OutputFormatArg format) {
  const auto kept = select_annotation_specs(kelm_annotation::catalogue::ANNOTATIONS, name);
  // An empty name selects the whole catalogue, so in practice this is reached by a name that
  // matches neither an annotation nor a parameter.
  if (kept.empty()) return failed(fmt::format("unknown annotation or parameter: {}", name));
  if (format == arg::OutputFormatArg::Json) {
    if (auto printed = print_json(annotation_document(kept), std::cout); !printed) return failed(printed.error());
  } else {
    print_api_text(kept, name, std::cout);
  }
  return 0;
}

SelectionSettings selection_settings(const arg::TestArgs& args) {
  using kelm_test::plan::IgnoredMode;
  // When both flags are set, running only the ignored tests wins over including them.
  const IgnoredMode ignored = args.ignored ? IgnoredMode::only
                              : args.include_ignored ? IgnoredMode::include
                                                     : IgnoredMode::exclude;
  return SelectionSettings{args.filter, args.marks, ignored};
}

// The process id and the nanoseconds since the epoch: different for every run.
std::expected<kelm_test::model::RunId, std::string> make_run_id() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which is raised to 0 to keep a minus sign out
  // of the id. Process 4321 at 5 nanoseconds gives "4321_5".
  const auto nanos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return kelm_test::model::RunId::parse(fmt::format("{}_{}", ::getpid(), nanos));
}

// The system's temporary directory, canonical: it holds default output directories and the
// runtime base.
std::expected<fs::path, std::string> temp_dir() {
  std::error_code ec;
  // The overload with ec reports an unusable temporary directory as an error value where the other
  // one would throw.
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(kelm::platform::fs::os_error_text(ec.value()));
  auto canonical = kelm::platform::fs::canonical_path(tmp);
  if (!canonical) return std::unexpected(canonical.error().os_text());
  return *canonical;
}

// `--out`, or a new directory named for the run under the canonical temporary directory.
std::expected<fs::path, std::string> output_path(const arg::TestArgs& args, const kelm_test::model::RunId& run_id) {
  // Returned just as given, without asking for the temporary directory, so trouble with that one
  // does not matter to this step.
  if (args.out) return *args.out;
  auto tmp = temp_dir();
  if (!tmp) return std::unexpected(tmp.error());
  return *tmp / fmt::format("kelm-tests-{}", run_id.display());
}

std::expected<void, std::string> print_written_bundles(const std::vector<fs::path>& paths, const fs::path& output,
                                                       const kelm_test::model::RunId& run_id,
                                                       arg::OutputFormatArg format) {
  // Text output lists the bundle paths only; the output directory and the run id appear in the
  // JSON form.
  if (format == arg::OutputFormatArg::Text) {
    print_bundle_paths(paths, std::cout);
    return {};
  }
  auto bundles = nlohmann::json::array();
  for (const fs::path& path : paths) {
    // JSON strings have to be UTF-8, so the paths are converted one by one and the first failure
    // ends the printing. The bundles are already on disk by then.
    auto text = utf8_path_text(path);
    if (!text) return std::unexpected(text.error());
    bundles.push_back(*text);
  }
  auto output_text = utf8_path_text(output);
  if (!output_text) return std::unexpected(output_text.error());
  return print_json({{"bundles", bundles}, {"output", *output_text}, {"run_id", run_id.display()}}, std::cout);
}

// `--no-run`: every session compiled, then written to a directory of its own.
CommandResult write_bundles_only(const arg::TestArgs& args, const TestInput& input) {
  auto run_id = make_run_id();
  if (!run_id) return failed(run_id.error());
  const kelm_test::compile::CompileContext context{*run_id, input.mod_name};
  std::vector<kelm_test::compile::Bundle> bundles;
  // Unlike compile_runnable, this does not hold the bundles against the runner's capabilities,
  // since no game is started for them.
  for (std::uint64_t i = 0; i < input.plan.sessions.size(); ++i) {
    auto bundle = kelm_test::compile::compile(input.plan, i, context);
    if (!bundle) return failed(bundle.error().display());
    bundles.push_back(std::move(*bundle));
  }
  auto requested = output_path(args, *run_id);
  if (!requested) return failed(requested.error());
  auto output = prepare_output_dir(*requested, input.source_root);
  if (!output) return failed(output.error());
  std::vector<fs::path> written;
  for (const kelm_test::compile::Bundle& bundle : bundles) {
    // The directory name comes from the session the bundle was compiled for, and the paths are
    // collected in plan order for the report.
    auto path = write_session_bundle(bundle, input.source_root, *output / session_dir_name(bundle.session));
    if (!path) return failed(path.error());
    written.push_back(std::move(*path));
  }
  if (auto printed = print_written_bundles(written, *output, *run_id, args.format); !printed)
    return failed(printed.error());
  return 0;
}

// Every session compiled and checked against the runner before any game starts.
std::expected<std::vector<kelm_test::compile::Bundle>, std::string> compile_runnable(
    const TestInput& input, const kelm_test::compile::CompileContext& context,
    const kelm_runner::RunnerCapabilities& capabilities) {
  std::vector<kelm_test::compile::Bundle> bundles;
  for (std::uint64_t i = 0; i < input.plan.sessions.size(); ++i) {
    auto bundle = kelm_test::compile::compile(input.plan, i, context);
    if (!bundle) return std::unexpected(bundle.error().display());
    // One session that the runner cannot carry out refuses the whole run, even when the sessions
    // before it passed.
    if (auto supported = kelm_test::compile::check_capabilities(*bundle, capabilities); !supported)
      return std::unexpected(supported.error().display());
    bundles.push_back(std::move(*bundle));
  }
  return bundles;
}

// The runtime base under the temporary directory, private to this user and rid of layers that
// runs which ended long ago left behind.
std::expected<fs::path, std::string> prepare_runtime_base() {
  auto tmp = temp_dir();
  if (!tmp) return std::unexpected(tmp.error());
  const fs::path base = *tmp / kelm_runner::kRuntimeBaseName;
  if (auto ensured = kelm_runner::ensure_private_runtime_base(base); !ensured)
    return std::unexpected(ensured.error().display());
  // Comes after the base is known to be private to this user, because the sweep deletes what it
  // finds too old there.
  kelm_runner::sweep_runtime_base(base, kelm_runner::kRuntimeMaxAge);
  return base;
}

std::vector<kelm_runner::layout::DependencyMod> dependency_mods(const TestInput& input,
                                                                const std::optional<fs::path>& user_dir) {
  // Kept as a non-const local so that the names and paths found can be moved into the result
  // below. A missing dependency is only warned about and left out of that result.
  SourceDependencies found = resolve_source_dependencies(input.source_root, user_dir);
  for (const std::string& name : found.missing)
    std::cerr << fmt::format("warning: dependency {} is not installed; testing without it\n", name);
  std::cerr.flush();
  std::vector<kelm_runner::layout::DependencyMod> mods;
  for (auto& [name, path] : found.found) mods.push_back({std::move(name), std::move(path)});
  return mods;
}

// Runs every planned session in the game, reruns failures of shared sessions alone, and reports.
CommandResult run_in_game(const arg::TestArgs& args, const TestInput& input,
                          const kelm_runner::RunnerCapabilities& capabilities) {
  // Made first because the compile context and the default output directory both carry it.
  auto run_id = make_run_id();
  if (!run_id) return failed(run_id.error());
  const kelm_test::compile::CompileContext context{*run_id, input.mod_name};
  auto bundles = compile_runnable(input, context, capabilities);
  if (!bundles) return failed(bundles.error());

  // The configuration and the game are looked up only once all sessions have compiled, so a
  // mistake in a test is reported even where no game can be located.
  auto config = dispatch::load_config_read_only();
  if (!config) return std::unexpected(config.error());
  auto game_root = kelm_runner::locate_game(*config, args.game_path);
  if (!game_root) return failed(game_root.error());
  // A directory from the command line replaces the platform's default. Either may be absent, and
  // the value is passed on as an optional for that reason.
  const std::optional<fs::path> user_dir = args.eu4_user_dir ? args.eu4_user_dir : kelm::platform::dirs::eu4_user_dir();
  const auto dependencies = dependency_mods(input, user_dir);

  // One object ties the run together: the interrupt handler receives it, every session run gets it
  // along with the timeout, and its cancel member is handed to the reporting loop as the stop
  // signal. It has to live until run_and_report returns.
  kelm_runner::RunControl control;
  control.timeout = std::chrono::seconds(args.timeout);
  install_test_interrupt_handler(control);

  auto requested = output_path(args, *run_id);
  if (!requested) return failed(requested.error());
  auto output = prepare_output_dir(*requested, input.source_root);
  if (!output) return failed(output.error());
  // Prepared even when the output directory was given, so running in the game needs a usable
  // temporary directory in every case.
  auto runtime_base = prepare_runtime_base();
  if (!runtime_base) return failed(runtime_base.error());

  const kelm_runner::GameEnvironment environment{*game_root, *runtime_base, user_dir};
  // Captures this function's locals by reference, among them the dependencies, the environment and
  // the control, so it must not be kept beyond this call. The bundle and the session directory are
  // parameters, which lets the same runner serve both first runs and reruns.
  const SessionRunner runner = [&](const kelm_test::compile::Bundle& bundle, const fs::path& session_dir)
      -> std::expected<kelm_runner::SessionRun, std::string> {
    auto run = kelm_runner::run_session(bundle, input.source_root, dependencies, session_dir, environment, control);
    if (!run) return std::unexpected(run.error().display());
    return std::move(*run);
  };
  auto exit_code = run_and_report(TestRun{.input = input,
                                          .bundles = *bundles,
                                          .context = context,
                                          .output = *output,
                                          .game_root = *game_root,
                                          .format = args.format,
                                          .stop = *control.cancel,
                                          .run = runner},
                                  std::cout, std::cerr);
  // Only an error value becomes a command error; otherwise the exit code that run_and_report
  // settled on is passed through unchanged.
  if (!exit_code) return failed(exit_code.error());
  return *exit_code;
}

}  // namespace

CommandResult handle_test(const arg::TestArgs& args) {
  // Tests whether the option was given, not whether it has text: given with an empty name it
  // describes the whole catalogue.
  if (args.api) return describe_annotations(*args.api, args.format);

  // Asked for before the input is prepared, because planning needs to know whether the runner can
  // share a session between cases.
  const kelm_runner::RunnerCapabilities capabilities = kelm_runner::capabilities();
  auto input = prepare_test_input(args.path, selection_settings(args), args.isolate, capabilities.shared_session);
  if (!input) return failed(input.error());

  const bool blocked = kelm_test::diagnostic::blocks_run(input->diagnostics, args.run_anyway);
  const bool nothing = input->plan.cases.empty();
  // A listing is printed when it was asked for, when diagnostics block the run, and when no case
  // was selected. Since this comes before the check for writing bundles, a blocked plan is not
  // written out either.
  if (args.collect_only || blocked || nothing) {
    if (auto printed = print_test_listing(input->plan, input->diagnostics, args.format, std::cout, std::cerr); !printed)
      return failed(printed.error());
    // Asking for a listing does not by itself give success: it returns 0 only when there are cases
    // and nothing blocks them. With an empty plan it returns 1.
    return blocked || nothing ? 1 : 0;
  }
  if (args.no_run) return write_bundles_only(args, *input);
  return run_in_game(args, *input, capabilities);
}

}  // namespace kelm_cli::cli::handler::testing
