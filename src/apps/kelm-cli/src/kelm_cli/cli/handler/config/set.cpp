// `config set`: stores one path in the configuration and saves it.
#include "kelm_cli/cli/handler/config/handle_config.h"

#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/logging/log.h"
#include "kelm/util/debug_quoted.h"
#include "kelm/util/utf8_validate.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <optional>
#include <string>
#include <system_error>

namespace kelm_cli::cli::handler::config {
namespace {

// A path that cannot be made canonical (it may not exist yet) is kept exactly as typed.
std::filesystem::path canonical_or_typed(const std::filesystem::path& typed) {
  // canonical() makes the path absolute and resolves symbolic links, so a stored setting does not
  // depend on the folder the command was run from. The error_code overload reports a missing path
  // through `ec` instead of throwing.
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(typed, ec);
  return ec ? typed : canonical;
}

// Joins several lambdas into one visitor by inheriting their call operators. std::visit then picks
// the one matching the held alternative, and an alternative without a matching lambda fails to
// compile.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

using kelm::util::debug_quoted;

// A folder that is not there is refused: storing it only moves the failure to a later command,
// which then blames a setting the user believes is in place.
std::optional<std::string> folder_problem(const std::filesystem::path& path, std::string_view expected) {
  // Tells a wrong kind of path from a missing one: a regular file `/tmp/x` gives `/tmp/x is not a
  // folder; expected ...`.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  const bool exists = std::filesystem::exists(path, ec);
  return fmt::format("{} {}; expected {}", kelm::util::to_lossy_utf8(path.native()),
                     exists ? "is not a folder" : "does not exist", expected);
}

// Returns the reason to refuse the path, or nullopt when it can be stored. The game path has its
// own check, shared with `data build`.
std::optional<std::string> set_problem(const arg::SetConfigArgs& args) {
  return std::visit(
      Overloaded{
          [](const arg::SetSteamPath& s) { return folder_problem(s.args.path, "the Steam installation folder"); },
          [](const arg::SetParadoxDataPath& s) {
            return folder_problem(s.args.path, "the game's user folder, the one holding dlc_load.json and mod");
          },
          [](const arg::SetGamePath& s) { return kelm::game::eu4::base::snapshot::game_folder_problem(s.args.path); },
      },
      args.command);
}

}  // namespace

// Doubled braces print as single ones, so a Steam path reads `SetConfigArgs { command:
// SteamPath(PathArgs { path: ... }) }`. The inner text is passed as an argument, so its braces are
// not parsed as a format again.
std::string set_args_debug_text(const arg::SetConfigArgs& args) {
  const std::string command = std::visit(
      Overloaded{
          [](const arg::SetSteamPath& s) { return fmt::format("SteamPath(PathArgs {{ path: {} }})", debug_quoted(s.args.path.string())); },
          [](const arg::SetParadoxDataPath& s) {
            return fmt::format("ParadoxDataPath(PathArgs {{ path: {} }})", debug_quoted(s.args.path.string()));
          },
          [](const arg::SetGamePath& s) {
            return fmt::format("GamePath(GamePathArgs {{ game_name: {}, path: {} }})", debug_quoted(s.args.game_name),
                               debug_quoted(s.args.path.string()));
          },
      },
      args.command);
  return fmt::format("SetConfigArgs {{ command: {} }}", command);
}

CommandResult handle_set(const arg::SetConfigArgs& args, dispatch::Config& config,
                         const std::filesystem::path& config_path, std::ostream& out) {
  KELM_INFO("kelm_cli::cli::handler::config", "setting configuration: {}", set_args_debug_text(args));
  // Must run before the visitor below: a refused path leaves both the configuration in memory and
  // the saved one as they were.
  if (auto problem = set_problem(args)) return std::unexpected(CommandError(fmt::format("not set: {}", *problem)));
  std::visit(Overloaded{
                 [&](const arg::SetSteamPath& s) {
                   // The message prints the stored value, so the user sees the resolved path,
                   // which may differ from the typed one.
                   config.steam_root_path = canonical_or_typed(s.args.path);
                   fmt::print(out, "set Steam path: {}\n", config.steam_root_path->string());
                 },
                 [&](const arg::SetParadoxDataPath& s) {
                   config.paradox_data_path = canonical_or_typed(s.args.path);
                   fmt::print(out, "set Paradox data path: {}\n", config.paradox_data_path->string());
                 },
                 [&](const arg::SetGamePath& s) {
                   const std::filesystem::path path = canonical_or_typed(s.args.path);
                   // Adds the game or replaces its earlier path; entries of other games are kept.
                   config.game_path[s.args.game_name] = path;
                   fmt::print(out, "set game '{}' path: {}\n", s.args.game_name, path.string());
                 },
             },
             args.command);
  // Up to here only the configuration in memory has changed; this call stores it, and a failure
  // becomes the command's error.
  if (auto saved = config.save_config(config_path); !saved) return std::unexpected(CommandError::from(saved.error()));
  return 0;
}

}  // namespace kelm_cli::cli::handler::config
