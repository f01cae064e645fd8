/*
 * Runs the handler for a parsed command and derives the logging settings from the same record.
 * `dispatch_command` works in stages: `test`, then the interrupt setup, then `cache`, `input` and
 * `lsp`, and finally the commands that need a created configuration. The order matters, since a
 * command answered early does not reach `load_or_init_config` here. A configuration that cannot be
 * loaded is returned as an error and the handler does not run.
 */
#include "kelm_cli/cli/dispatch/dispatch.h"

#include "kelm_cli/cli/dispatch/config_loading.h"
#include "kelm_cli/cli/dispatch/exit_on_interrupt.h"
#include "kelm_cli/cli/dispatch/heartbeat.h"
#include "kelm_cli/cli/dispatch/language_server.h"
#include "kelm_cli/cli/handler/cache/handle_cache.h"
#include "kelm_cli/cli/handler/check/handle_check.h"
#include "kelm_cli/cli/handler/config/handle_config.h"
#include "kelm_cli/cli/handler/data/handle_data.h"
#include "kelm_cli/cli/handler/graph/handle_graph.h"
#include "kelm_cli/cli/handler/input/handle_input.h"
#include "kelm_cli/cli/handler/merge/handle_merge.h"
#include "kelm_cli/cli/handler/plugin/handle_plugin.h"
#include "kelm_cli/cli/handler/simplify/handle_simplify.h"
#include "kelm_cli/cli/handler/testing/handle_test.h"
#include "kelm/logging/level.h"

#include <type_traits>
#include <utility>

namespace kelm_cli::cli::dispatch {
namespace {

// Joins several lambdas into one visitor. An overload naming the exact type wins over a generic
// `const auto&` one, which makes the generic lambda a fallback.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

CommandResult with_created_config(const arg::KelmCliCommands& command) {
  auto loaded = load_or_init_config();
  // The early return keeps every lambda below from touching a configuration that is not there.
  if (!loaded) return std::unexpected(loaded.error());
  // One lambda runs per call, so the configuration is handed over at most once. `config` gets it
  // in place, together with the path it was loaded from.
  return std::visit(
      Overloaded{
          [&](const arg::CheckArgs& a) { return handler::check::handle_check(a, std::move(loaded->config)); },
          [&](const arg::MergeArgs& a) { return handler::merge::handle_merge(a, std::move(loaded->config)); },
          [&](const arg::GraphArgs& a) { return handler::graph::handle_graph(a, std::move(loaded->config)); },
          [&](const arg::SimplifyArgs& a) {
            return handler::simplify::handle_simplify(a, std::move(loaded->config));
          },
          [&](const arg::DataArgs& a) { return handler::data::handle_data(a, std::move(loaded->config)); },
          [&](const arg::ConfigArgs& a) { return handler::config::handle_config(a, loaded->config, loaded->path); },
          [&](const arg::PluginArgs& a) { return handler::plugin::handle_plugin(a, std::move(loaded->config)); },
          [](const auto&) -> CommandResult {
            // Reached for `test`, `cache`, `input` and `lsp`, which `dispatch_command` answers
            // before calling this. A new command type would also compile into this fallback, so it
            // needs its own lambda above or an earlier stage.
            throw std::logic_error("internal error: entered unreachable code: handled before config initialization");
          },
      },
      command);
}

}  // namespace

// There is no generic lambda here, so a command type without a name stops the build.
std::string_view command_name(const arg::KelmCliCommands& command) {
  return std::visit(Overloaded{
                        [](const arg::TestArgs&) { return std::string_view("test"); },
                        [](const arg::CheckArgs&) { return std::string_view("check"); },
                        [](const arg::MergeArgs&) { return std::string_view("merge"); },
                        [](const arg::GraphArgs&) { return std::string_view("graph"); },
                        [](const arg::SimplifyArgs&) { return std::string_view("simplify"); },
                        [](const arg::DataArgs&) { return std::string_view("data"); },
                        [](const arg::KelmCliCacheArgs&) { return std::string_view("cache"); },
                        [](const arg::ConfigArgs&) { return std::string_view("config"); },
                        [](const arg::InputArgs&) { return std::string_view("input"); },
                        [](const arg::PluginArgs&) { return std::string_view("plugin"); },
                        [](const arg::LspArgs&) { return std::string_view("lsp"); },
                    },
                    command);
}

CommandResult dispatch_command(const arg::KelmCliCommands& command) {
  // Stands before the interrupt setup, so that `test` runs without it.
  if (const auto* a = std::get_if<arg::TestArgs>(&command)) return handler::testing::handle_test(*a);
  // `test` and `merge` stop what they run in their own way; the language server ends with its
  // client.
  if (!std::holds_alternative<arg::MergeArgs>(command) && !std::holds_alternative<arg::LspArgs>(command))
    install_exit_on_interrupt();
  if (const auto* a = std::get_if<arg::KelmCliCacheArgs>(&command)) return handler::cache::handle_cache(*a);
  if (const auto* a = std::get_if<arg::InputArgs>(&command)) {
    // A command error from loading ends `input` here, before its handler is called.
    auto config = load_config_read_only();
    if (!config) return std::unexpected(config.error());
    return handler::input::handle_input(*a, std::move(*config));
  }
  if (std::holds_alternative<arg::LspArgs>(command)) return run_language_server();
  // The named local lives until the handler has returned; an unnamed temporary would be gone
  // before the work starts.
  const auto heartbeat = heartbeat_for(command);
  return with_created_config(command);
}

kelm::logging::LayerSettings logging_settings(const arg::KelmCliCommands& command, const arg::Verbosity& verbosity) {
  // Fields not assigned below keep their defaults: `graph_progress` for commands other than
  // `graph`, and `colour` for commands other than `check`.
  kelm::logging::LayerSettings settings;
  settings.log_level = kelm::logging::level_for_verbosity(verbosity.level());
  if (const auto* graph = std::get_if<arg::GraphArgs>(&command)) {
    // True for the semantic mode and false for the calls mode, whatever the verbosity.
    settings.graph_progress = graph->mode == arg::GraphModeArg::Semantic;
  }
  // The check stages are the command itself for `check`, and the validation inside one stage of
  // `merge`: there they are detail.
  settings.check_progress = std::holds_alternative<arg::CheckArgs>(command) ||
                            (std::holds_alternative<arg::MergeArgs>(command) && verbosity.level() > 0);
  // Asking for quiet gets quiet: only errors remain on standard error.
  settings.progress_shown = verbosity.level() >= 0;
  // `--no-color` plainly asks for no escape codes: the log and progress lines obey it too.
  if (const auto* check = std::get_if<arg::CheckArgs>(&command)) settings.colour = !check->no_color;
  // The switches are set independently: `check` at level -1 has `check_progress` on but
  // `progress_shown` off, while `merge` at level 0 has the reverse and gains the check stages from
  // level 1.
  return settings;
}

}  // namespace kelm_cli::cli::dispatch
