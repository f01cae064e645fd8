/*
 * Runs the plugin subcommands. handle_plugin picks the handler by the type of the parsed command;
 * listing, enabling, disabling and run status are handled here, while import and planning are
 * passed on with the configuration. The listing and the toggles both start from the installed
 * store, whereas status works from the run directory it is given. The handlers here stop at the
 * first step that fails and return its error, and return 0 once their result is printed.
 */
#include "kelm_cli/cli/handler/plugin/handle_plugin.h"

#include <fmt/format.h>

#include "kelm_cli/cli/handler/plugin/import_package.h"
#include "kelm_cli/cli/handler/plugin/json_entries.h"
#include "kelm_cli/cli/handler/plugin/plan.h"
#include "kelm_cli/cli/handler/plugin/plugin_common.h"
#include "kelm_cli/cli/handler/plugin/update_choice.h"
#include "kelm/plugin/deployment/host_files.h"

namespace kelm_cli::cli::handler::plugin {
namespace {

using nlohmann::json;

// Problems recorded while reading the store do not fail the listing: they go into the JSON
// document, or follow the text as warnings, and the result is still 0.
CommandResult list(const arg::PluginListArgs& args) {
  auto store = installed_store();
  if (!store) return std::unexpected(std::move(store).error());
  auto selections = load_selections();
  if (!selections) return std::unexpected(std::move(selections).error());
  const auto choices = selections->for_playset(args.playset);
  const auto& installed = store->installed;
  if (args.format == arg::OutputFormatArg::Json) {
    const json document{{"playset", args.playset},
                        {"plugins", plugin_entries(installed.manifests, choices)},
                        {"problems", installed.errors}};
    if (auto printed = print_json(document); !printed) return std::unexpected(std::move(printed).error());
    return 0;
  }
  // There is no early return, because the warnings below must still appear and may explain why the
  // list is empty.
  if (installed.manifests.empty()) fmt::print("No plugins installed.\n");
  for (const auto& [id, versions] : installed.manifests) {
    std::string texts;
    for (const auto& entry : versions) texts += (texts.empty() ? "" : ", ") + entry.first.to_string();
    // A plugin with no choice for this playset gets no marker, which differs from being disabled.
    // Versions 1.0.0 and 1.2.0, the second one enabled, give "id  (1.0.0, 1.2.0) [enabled 1.2.0]".
    std::string marker;
    if (const auto choice = choices.plugins.find(id); choice != choices.plugins.end())
      marker = fmt::format(" [{} {}]", choice->second.enabled ? "enabled" : "disabled",
                           choice->second.version.to_string());
    fmt::print("{}  ({}){}\n", id, texts, marker);
  }
  // Standard output may be buffered while standard error is not; the flush keeps the warnings
  // after the listing when both reach the same terminal.
  std::fflush(stdout);
  for (const std::string& warning : installed.errors) fmt::print(stderr, "warning: {}\n", warning);
  return 0;
}

CommandResult toggle(const arg::PluginToggleArgs& args, bool enable) {
  auto store = installed_store();
  if (!store) return std::unexpected(std::move(store).error());
  auto path = selections_file();
  if (!path) return std::unexpected(std::move(path).error());
  // Stays empty when no version was named. The closing message therefore reports the version that
  // update_choice returns, not the argument.
  std::optional<kelm::platform::semver::Version> version;
  if (args.version) {
    // A malformed version ends the command before update_choice is called.
    auto parsed = kelm::platform::semver::Version::parse(*args.version);
    if (!parsed) return std::unexpected(CommandError::from(parsed.error()));
    version = std::move(*parsed);
  }
  // The request holds a pointer into `store`, so `store` must stay alive and unmoved until
  // update_choice returns.
  const ChoiceRequest request{args.id, args.playset, enable, std::move(version), &store->installed.manifests};
  auto pinned = update_choice(*path, request);
  if (!pinned) return std::unexpected(CommandError::from(pinned.error()));
  fmt::print("{} {} {} for playset '{}'\n", enable ? "Enabled" : "Disabled", args.id, pinned->to_string(),
             args.playset);
  return 0;
}

CommandResult status(const arg::PluginStatusArgs& args) {
  namespace deployment = kelm::plugin::deployment;
  auto plan = deployment::read_plan(args.run_dir);
  if (!plan) return std::unexpected(CommandError::from(plan.error()));
  auto states = deployment::states(*plan, args.run_dir);
  if (!states) return std::unexpected(CommandError::from(states.error()));
  if (args.format == arg::OutputFormatArg::Json) {
    json plugins = json::object();
    // Each state is an ordered_json value; converting it to json sorts its members by name, so
    // they may print in another order than the one they were stored in.
    for (const auto& [id, state] : *states) plugins[id] = json(state);
    if (auto printed = print_json(json{{"plugins", std::move(plugins)}, {"run_id", plan->run_id}}); !printed)
      return std::unexpected(std::move(printed).error());
    return 0;
  }
  for (const auto& [id, state] : *states) {
    // Looks up a string member without assuming the state's shape: a state that is no object, a
    // missing member and a value of another type all give null. The line then falls back to
    // "unknown" or drops the reason, where a direct get could throw.
    const auto member = [&](const char* key) -> const nlohmann::ordered_json* {
      const auto it = state.is_object() ? state.find(key) : state.end();
      return it != state.end() && it->is_string() ? &*it : nullptr;
    };
    const auto* value = member("state");
    const auto* reason = member("reason");
    fmt::print("{}: {}{}\n", id, value ? value->get<std::string>() : "unknown",
               reason ? fmt::format(" ({})", reason->get<std::string>()) : "");
  }
  return 0;
}

}  // namespace

CommandResult handle_plugin(const arg::PluginArgs& args, dispatch::Config config) {
  return std::visit(
      [&](const auto& command) -> CommandResult {
        using T = std::decay_t<decltype(command)>;
        // Enable and disable are separate types around the same arguments, so the flag passed to
        // toggle is what tells them apart. The final else takes whatever type is left as a status
        // command, so a new command type needs its own branch before it.
        if constexpr (std::is_same_v<T, arg::PluginListArgs>) return list(command);
        else if constexpr (std::is_same_v<T, arg::PluginImportArgs>) return import_package(command, config);
        else if constexpr (std::is_same_v<T, arg::PluginEnable>) return toggle(command.args, true);
        else if constexpr (std::is_same_v<T, arg::PluginDisable>) return toggle(command.args, false);
        else if constexpr (std::is_same_v<T, arg::PluginPlanArgs>) return plan_playset(command, config);
        else if constexpr (std::is_same_v<T, arg::PluginLaunchArgs>)
          return std::unexpected(CommandError("plugin launch requires Windows x64"));
        else return status(command);
      },
      args.command);
}

}  // namespace kelm_cli::cli::handler::plugin
