/*
 * Runs the `data` subcommands, which download, list or build base data for the game. The argument
 * variant selects one of three local functions, each of which prints its results on standard
 * output and turns an error text into a CommandError. Install and build also read the
 * configuration, while listing does not need it.
 */
#include "kelm_cli/cli/handler/data/handle_data.h"

#include "kelm_cli/cli/handler/data/run_data_build.h"
#include "kelm/game/eu4/base/snapshot/download.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/config/game_root_search.h"
#include "kelm/game/eu4/base/snapshot/listing.h"
#include "kelm/game/eu4/profile/eu4.h"

#include <fmt/format.h>

#include <iostream>

namespace kelm_cli::cli::handler::data {
namespace {

namespace snapshot = kelm::game::eu4::base::snapshot;

// Checks the game key first, so an unknown game fails before any folder search or download.
CommandResult install(const arg::DataInstallArgs& args, const dispatch::Config& config) {
  if (!kelm::game::eu4::profile::Eu4::from_key(args.game_name))
    return std::unexpected(CommandError(fmt::format("unsupported game key: {}", args.game_name)));
  std::string version = args.game_version;
  // Only `auto`, in whatever letter case, needs the game's folder; a version given outright goes
  // straight to the download.
  if (is_auto_version(version)) {
    // `data install` has no --no-game-base: what helps here is naming the game or the version.
    if (!snapshot::resolve_game_root(kelm::input::config::game_root_search(config)))
      return std::unexpected(CommandError(fmt::format(
          "failed to locate the {} game directory to read its version; run `kelm config set game-path {} <DIR>` or "
          "pass `--game-version <VERSION>`",
          args.game_name, args.game_name)));
    // Searches again, this time reading the version as well. The check above has already dealt
    // with a folder that cannot be found, so an error here keeps its own text.
    auto found = snapshot::resolve_game_root_and_version(kelm::input::config::game_root_search(config));
    if (!found) return std::unexpected(CommandError(found.error()));
    version = std::move(found->second);
  }
  // The installed metadata, not the requested arguments, supplies the game and version printed
  // below.
  auto installed = snapshot::install_snapshot_from_release(kelm::game::eu4::profile::Eu4{}, version, args.release_tag);
  if (!installed) return std::unexpected(CommandError(installed.error()));
  fmt::print("installed base data: game={} version={} source=download path={}\n", installed->metadata.game,
             installed->metadata.game_version, installed->install_dir.string());
  return 0;
}

// JSON output returns before the text branch, so an empty list does not print the plain sentence
// there and the output stays parseable.
CommandResult list(const arg::DataListArgs& args) {
  auto entries = snapshot::list_installed_base_data();
  if (!entries) return std::unexpected(CommandError(entries.error()));
  if (args.json) {
    auto json = snapshot::installed_base_data_json(*entries);
    if (!json) return std::unexpected(CommandError(json.error()));
    fmt::print("{}\n", *json);
    return 0;
  }
  if (entries->empty()) fmt::print("No installed base data\n");
  for (const snapshot::InstalledBaseDataEntry& e : *entries)
    fmt::print("game={} version={} data={} source={} path={}\n", e.game, e.game_version, e.snapshot_format_version,
               snapshot::base_data_source_variant_name(e.source), e.install_path.string());
  return 0;
}

// The result lines are printed only once the whole build has succeeded; an error discards them.
// The observer is created here, so run_data_build itself does not choose where progress goes.
CommandResult build(const arg::DataBuildArgs& args, const dispatch::Config& config) {
  auto lines = run_data_build(args, config, snapshot::BaseBuildObserver::stderr(args.game_name));
  if (!lines) return std::unexpected(CommandError(lines.error()));
  for (const std::string& line : *lines) fmt::print("{}\n", line);
  return 0;
}

}  // namespace

CommandResult handle_data(const arg::DataArgs& args, dispatch::Config config) {
  return std::visit(
      [&](const auto& command) -> CommandResult {
        using T = std::decay_t<decltype(command)>;
        // The choice is made at compile time for each alternative, since the three functions take
        // different argument types. The final branch accepts only what converts to DataBuildArgs,
        // so a new subcommand type needs its own branch.
        if constexpr (std::is_same_v<T, arg::DataInstallArgs>) return install(command, config);
        else if constexpr (std::is_same_v<T, arg::DataListArgs>) return list(command);
        else return build(command, config);
      },
      args.command);
}

}  // namespace kelm_cli::cli::handler::data
