// Arguments of `data` and its subcommands.
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include <CLI/CLI.hpp>

namespace kelm_cli::cli::arg::grammar {
namespace {

// Footer text for the help output. Nothing checks it against the declarations below, so a renamed
// or removed option has to be changed here by hand.
constexpr const char* kDataAfterHelp =
    "Examples:\n"
    "  kelm data list\n"
    "  kelm data install eu4 --game-version auto\n"
    "  kelm data build eu4 --from-game-path /path/to/eu4 --game-version auto --install\n"
    "  kelm data build eu4 --from-game-path /path/to/eu4 --game-version auto --profile-out ./build-profile.json "
    "--output-dir ./dist/data --release-asset";

}  // namespace

// Declares `data` with its subcommands and returns a builder that turns the parse into DataArgs.
// The App and Option objects belong to the parser tree under `top`, so `top` must outlive the
// builder, and the builder must run after parsing because it reads results through those handles.
DeclaredCommand declare_data(CLI::App& top) {
  CLI::App& app = add_command(top, "data", "Manage distributable base game data");
  // CLI11 subcommands copy their parent's footer when they are created, so setting it before the
  // add_command calls below also shows these examples in the help of `install`, `build` and
  // `list`.
  set_after_help(app, kDataAfterHelp);

  constexpr const char* kGameNameHelp = "The game the data is for (eu4)";
  constexpr const char* kGameVersionHelp = "Game version of the data; auto reads it from the installed game";
  CLI::App& install = add_command(app, "install", "Download and install published base data for a game version");
  auto* install_game_name = text_positional(install, "GAME_NAME", kGameNameHelp);
  set_required(install_game_name);
  auto* install_game_version = text_option(install, "--game-version", "GAME_VERSION", kGameVersionHelp);
  // Adds the default to the help text only. An omitted option still counts as absent, so the
  // builder supplies the same word through value_or; change the two together.
  set_default_text(install_game_version, "auto");
  auto* install_release_tag =
      text_option(install, "--release-tag", "RELEASE_TAG", "Release to download from; defaults to this build's own release");

  CLI::App& build = add_command(app, "build", "Build base data from an installed game, to install or publish");
  auto* build_game_name = text_positional(build, "GAME_NAME", kGameNameHelp);
  set_required(build_game_name);
  auto* from_game_path =
      path_option(build, "--from-game-path", "FROM_GAME_PATH", "The game installation to read the base data from");
  set_required(from_game_path);
  auto* build_game_version = text_option(build, "--game-version", "GAME_VERSION", kGameVersionHelp);
  set_default_text(build_game_version, "auto");
  auto* install_flag = flag(build, "--install", "Install the built data, where check and merge find it");
  auto* output_dir = path_option(build, "--output-dir", "OUTPUT_DIR", "Write the built data files into this directory");
  auto* release_asset = flag(build, "--release-asset",
                             "With --output-dir: also write the files a release publishes for data install");
  auto* profile_out =
      path_option(build, "--profile-out", "PROFILE_OUT", "Write the build's stage timings and counts as JSON here");

  CLI::App& list = add_command(app, "list", "List the installed base data");
  auto* json = flag(list, "--json", "Print the list as JSON");

  // Naming the references inside the [=] lambda would capture copies of the App objects, so
  // pointers are captured and the builder sees the live parser state.
  CLI::App* install_app = &install;
  CLI::App* build_app = &build;
  CLI::App* list_app = &list;
  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            if (selected(*install_app)) {
              DataInstallArgs args;
              // The parser already refuses a missing GAME_NAME through set_required; this path
              // turns an unexpected absence into an error message instead of dereferencing an
              // empty optional.
              auto game_name = required(value(install_game_name), "game_name");
              if (!game_name) return std::unexpected(game_name.error());
              args.game_name = *game_name;
              args.game_version = value(install_game_version).value_or("auto");
              // No fallback here: an omitted tag stays empty in the record, so it can be told
              // apart from one the user typed.
              args.release_tag = value(install_release_tag);
              return DataArgs{args};
            }
            if (selected(*build_app)) {
              DataBuildArgs args;
              auto game_name = required(value(build_game_name), "game_name");
              if (!game_name) return std::unexpected(game_name.error());
              args.game_name = *game_name;
              auto from = required(path_value(from_game_path), "from_game_path");
              if (!from) return std::unexpected(from.error());
              args.from_game_path = *from;
              args.game_version = value(build_game_version).value_or("auto");
              args.install = given(install_flag);
              args.output_dir = path_value(output_dir);
              args.release_asset = given(release_asset);
              args.profile_out = path_value(profile_out);
              return DataArgs{args};
            }
            if (selected(*list_app)) return DataArgs{DataListArgs{given(json)}};
            // Nothing above makes a subcommand mandatory for the parser, so a bare `kelm data`
            // ends here with an error.
            return std::unexpected(std::string(kMissingSubcommand));
          }};
}

}  // namespace kelm_cli::cli::arg::grammar
