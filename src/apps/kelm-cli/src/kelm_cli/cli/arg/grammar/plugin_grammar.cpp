// Arguments of `plugin` and its subcommands. The words after `--` of `plugin launch` are split
// off before parsing (see parse.cpp) and never reach the parser.
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include <CLI/CLI.hpp>

namespace kelm_cli::cli::arg::grammar {
namespace {

constexpr const char* kGamePathHelp = "EU4 install to target; defaults to the configured or Steam install";
constexpr const char* kFormatHelp = "Print readable text or one JSON document";

// Pointers to the options that `plan` and `launch` have in common. Each of the two commands
// declares its own set, and the struct is cheap to copy into the reader, where read() turns it
// into a record after parsing.
struct PlanOptions {
  CLI::Option* playset;
  CLI::Option* game_path;
  CLI::Option* format;

  // Cannot fail, unlike ToggleOptions::read(): the playset and the format have fallbacks, and an
  // absent game path is a valid result.
  PluginPlanArgs read() const {
    PluginPlanArgs args;
    // Repeats the default text set in declare_plan_options. The help shows one and the record uses
    // the other, so both have to change together.
    args.playset = value(playset).value_or("default");
    args.game_path = path_value(game_path);
    args.format = enum_value<OutputFormatArg>(format).value_or(OutputFormatArg::Text);
    return args;
  }
};

PlanOptions declare_plan_options(CLI::App& app) {
  PlanOptions options{};
  options.playset = text_option(app, "--playset", "NAME", "Playset name to plan");
  set_default_text(options.playset, "default");
  options.game_path = path_option(app, "--game-path", "PATH", kGamePathHelp);
  options.format = enum_option(app, "--format", "FORMAT", value_names<OutputFormatArg>(), "text", kFormatHelp);
  return options;
}

// Shared by `enable` and `disable`, which take the same options and differ only in what leaving
// out --version means.
struct ToggleOptions {
  CLI::Option* id;
  CLI::Option* playset;
  CLI::Option* version;

  // Returns an error instead of an empty id when PLUGIN_ID has no value, although the declaration
  // already marks it as required.
  std::expected<PluginToggleArgs, std::string> read() const {
    PluginToggleArgs args;
    auto id_text = required(value(id), "id");
    if (!id_text) return std::unexpected(id_text.error());
    args.id = *id_text;
    args.playset = value(playset).value_or("default");
    // Stays absent when not given, with no fallback here, because the two commands differ: enable
    // takes the highest installed version, disable keeps the one already chosen.
    args.version = value(version);
    return args;
  }
};

// The caller passes the help for --version because that is where the two commands part; everything
// else is declared alike.
ToggleOptions declare_toggle_options(CLI::App& app, const char* version_help) {
  ToggleOptions options{};
  options.id = text_positional(app, "PLUGIN_ID", "Stable plugin id");
  set_required(options.id);
  options.playset = text_option(app, "--playset", "NAME", "Playset name to change");
  set_default_text(options.playset, "default");
  options.version = text_option(app, "--version", "VERSION", version_help);
  return options;
}

}  // namespace

// Declares one nested App per subcommand, then returns a function that finds the subcommand the
// user picked and builds its record, wrapped in PluginArgs. Options live on the nested App, so the
// same spelling, such as --format, is declared separately for list, plan, launch and status, and
// each branch has to read the pointer of its own subcommand.
DeclaredCommand declare_plugin(CLI::App& top) {
  CLI::App& app = add_command(top, "plugin", "Manage native DLL plugins (install, select per playset, plan a launch)");

  CLI::App& list = add_command(app, "list", "List installed plugin versions and a playset's selection");
  auto* list_playset = text_option(list, "--playset", "NAME", "Playset name whose selection to show");
  set_default_text(list_playset, "default");
  auto* list_format = enum_option(list, "--format", "FORMAT", value_names<OutputFormatArg>(), "text", kFormatHelp);

  CLI::App& import = add_command(app, "import", "Import a plugin package from an extracted directory into the store");
  auto* import_path =
      path_positional(import, "DIR", "A directory holding an extracted plugin package (with kelm-plugin.toml)");
  set_required(import_path);
  // Optional: without it the adapter field of the record stays absent.
  auto* adapter =
      text_option(import, "--adapter", "PLUGIN_ID", "Bind an upstream release directory to a built-in legacy adapter");

  CLI::App& enable = add_command(app, "enable", "Enable a plugin for a playset, pinned to an installed version");
  const ToggleOptions enable_options =
      declare_toggle_options(enable, "Exact installed version to pin; defaults to the highest installed");

  CLI::App& disable = add_command(app, "disable", "Disable a plugin for a playset");
  const ToggleOptions disable_options = declare_toggle_options(
      disable, "Installed version the disabled choice keeps, for a later enable; defaults to the one already chosen");

  CLI::App& plan = add_command(app, "plan", "Resolve a playset's selection into a launch plan and report problems");
  const PlanOptions plan_options = declare_plan_options(plan);

  CLI::App& launch = add_command(
      app, "launch", "Prepare an isolated runtime and start the selected plugins with EU4 (needs Windows x64)");
  const PlanOptions launch_plan_options = declare_plan_options(launch);
  auto* host_dll = path_option(launch, "--host-dll", "DLL",
                               "Built kelm_eu4_host.dll; defaults to the directory containing kelm");
  auto* runtime_base = path_option(launch, "--runtime-base", "PATH",
                                   "Short directory for new runtime layers; defaults to the temp kelm-rt");
  auto* user_dir = path_option(launch, "--user-dir", "PATH",
                               "Profile to use; defaults to the player's normal EU4 user directory");
  auto* prepare_only = flag(launch, "--prepare-only", "Stage the frozen plan and files without starting EU4");
  // The words after `--` are split off before parsing and attached by the caller; a word that
  // reaches this positional was written without the separator.
  auto* game_args = launch.add_option("GAME_ARGS")->description("Additional game arguments, following --");
  // Accepts one or more words, so that stray words are collected here and the reader can reject
  // them with a message that mentions the separator. TakeAll keeps all of them and not just the
  // last.
  game_args->expected(1, CLI::detail::expected_max_vector_size);
  game_args->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  CLI::App& status = add_command(app, "status", "Read the actual plugin states from a prepared or running runtime");
  auto* run_dir = path_option(status, "--run-dir", "PATH", "Runtime directory printed by plugin launch");
  set_required(run_dir);
  auto* status_format =
      enum_option(status, "--format", "FORMAT", value_names<OutputFormatArg>(), "text", kFormatHelp);

  // The reader picks its branch by index into this array, so the order here and the numbers below
  // must agree: 0 is list, 5 is launch, 6 is status. A new subcommand is best added at the end.
  // Pointers are needed because a copying capture of the references above would try to copy the
  // App objects, which CLI11 does not allow.
  CLI::App* apps[] = {&list, &import, &enable, &disable, &plan, &launch, &status};
  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            // The branches are tried in array order, and the first selected subcommand decides the
            // result.
            if (selected(*apps[0])) {
              PluginListArgs args;
              args.playset = value(list_playset).value_or("default");
              args.format = enum_value<OutputFormatArg>(list_format).value_or(OutputFormatArg::Text);
              return PluginArgs{args};
            }
            if (selected(*apps[1])) {
              PluginImportArgs args;
              auto dir = required(path_value(import_path), "path");
              if (!dir) return std::unexpected(dir.error());
              args.path = *dir;
              args.adapter = value(adapter);
              return PluginArgs{args};
            }
            if (selected(*apps[2])) {
              auto args = enable_options.read();
              if (!args) return std::unexpected(args.error());
              // Enable and disable carry the same toggle record, so the wrapper type is what tells
              // them apart later.
              return PluginArgs{PluginEnable{*args}};
            }
            if (selected(*apps[3])) {
              auto args = disable_options.read();
              if (!args) return std::unexpected(args.error());
              return PluginArgs{PluginDisable{*args}};
            }
            if (selected(*apps[4])) return PluginArgs{plan_options.read()};
            if (selected(*apps[5])) {
              // Comes before any other launch option is read. For `plugin launch foo` the error is
              // "unexpected argument 'foo' found; game arguments follow --"; with several stray
              // words only the first is named.
              if (const auto stray = values(game_args); !stray.empty()) {
                return std::unexpected("unexpected argument '" + stray.front() +
                                       "' found; game arguments follow --");
              }
              PluginLaunchArgs args;
              // The launch record contains a whole plan record, filled by the same read() that
              // serves `plan`, so both commands treat these options alike.
              args.plan = launch_plan_options.read();
              args.host_dll = path_value(host_dll);
              args.runtime_base = path_value(runtime_base);
              args.user_dir = path_value(user_dir);
              args.prepare_only = given(prepare_only);
              return PluginArgs{args};  // game_args are attached by the caller
            }
            if (selected(*apps[6])) {
              PluginStatusArgs args;
              auto dir = required(path_value(run_dir), "run_dir");
              if (!dir) return std::unexpected(dir.error());
              args.run_dir = *dir;
              args.format = enum_value<OutputFormatArg>(status_format).value_or(OutputFormatArg::Text);
              return PluginArgs{args};
            }
            // Reached when `plugin` was given without a subcommand, since every declared one has a
            // branch above.
            return std::unexpected(std::string(kMissingSubcommand));
          }};
}

}  // namespace kelm_cli::cli::arg::grammar
