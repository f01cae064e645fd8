// Arguments of the maintenance commands `cache`, `config` and `input`.
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include <CLI/CLI.hpp>

namespace kelm_cli::cli::arg::grammar {
namespace {

// Shown for `kelm cache --help` and, because it is set before the subcommands are created, for
// their help as well.
constexpr const char* kCacheAfterHelp =
    "Examples:\n"
    "  kelm cache stats --layer all\n"
    "  kelm cache list --layer mods\n"
    "  kelm cache clean --layer all --byte-cap 1073741824\n"
    "  kelm cache clear --layer all --yes\n"
    "  kelm cache where";

constexpr const char* kInputAfterHelp =
    "Examples:\n"
    "  kelm input inspect ./kelm.toml\n"
    "  kelm input inspect ~/Documents/Paradox\\ Interactive/Europa\\ Universalis\\ IV/dlc_load.json";

// Footer for `inspect` alone. It describes what happens without the positional, which is why
// INPUT_SOURCE must stay optional in declare_input.
constexpr const char* kInspectAfterHelp =
    "Without INPUT_SOURCE, inspects the installed EU4 game and its current launcher playset exactly as bare `kelm` "
    "does, reporting each mod's position, Workshop id and whether it can be analyzed.\n"
    "\n"
    "Examples:\n"
    "  kelm input inspect\n"
    "  kelm input inspect --format json\n"
    "  kelm input inspect ./kelm.toml";

constexpr const char* kRepairAfterHelp =
    "Bare `kelm` runs the same repair: R opens every broken mod, w the selected one.\n"
    "\n"
    "Examples:\n"
    "  kelm input repair\n"
    "  kelm input repair --open\n"
    "  kelm input repair --open --mod 1804289844";

// Adds a separate `--layer` to the given subcommand, since a CLI11 option belongs to one App. No
// default is passed, so the help shows none and an omitted option reads back as nullopt, which the
// help describes as all layers.
CLI::Option* layer_option(CLI::App& app) {
  return enum_option(app, "--layer", "LAYER", value_names<CacheLayerArg>(), std::nullopt,
                     "The cache layer to work on; all of them when not given");
}

}  // namespace

// Declares `cache` and its subcommands, then returns a builder that picks the record by which
// subcommand was parsed. Each subcommand that takes a layer has its own handle, and the builder
// must read the one belonging to the selected subcommand; another's would look absent.
DeclaredCommand declare_cache(CLI::App& top) {
  CLI::App& app = add_command(top, "cache", "Inspect and maintain local kelm caches");
  set_after_help(app, kCacheAfterHelp);

  CLI::App& stats = add_command(app, "stats", "Show each cache layer's entry count and size");
  auto* stats_layer = layer_option(stats);
  CLI::App& list = add_command(app, "list", "List the entries of each cache layer with their size and age");
  auto* list_layer = layer_option(list);
  CLI::App& clean =
      add_command(app, "clean", "Remove entries older than a number of days, then trim each layer to a byte cap");
  auto* clean_layer = layer_option(clean);
  // The upper bound matches the 32-bit field the builder fills, so the later cast cannot lose
  // digits: 4294967296 is refused during the parse. The `30` is only shown in help.
  auto* older_than = unsigned_option(clean, "--older-than", "OLDER_THAN", 0, UINT32_MAX, "30",
                                     "Remove entries not used for this many days");
  // With 0 and UINT64_MAX as bounds, any number that fits 64 bits passes, and the error message
  // names no range.
  auto* byte_cap = unsigned_option(clean, "--byte-cap", "BYTE_CAP", 0, UINT64_MAX, std::nullopt,
                                   "Trim each layer to at most this many bytes; defaults to KELM_CACHE_MAX_BYTES or the built-in cap");
  CLI::App& clear = add_command(app, "clear", "Remove every entry of the cache layers");
  auto* clear_layer = layer_option(clear);
  // Not marked as required: `kelm cache clear` without it still parses, and the record carries
  // false for the confirmation.
  auto* yes = flag(clear, "--yes", "Confirm the removal; nothing is cleared without it");
  CLI::App& where = add_command(app, "where", "Print where the cache lives");

  // The builder addresses these by index, so the order here and the numbers below must change
  // together. The lambda captures the array by value, which copies the pointers, not the App
  // objects.
  CLI::App* apps[] = {&stats, &list, &clean, &clear, &where};
  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            if (selected(*apps[0])) return KelmCliCacheArgs{KelmCliCacheStatsArgs{enum_value<CacheLayerArg>(stats_layer)}};
            if (selected(*apps[1])) return KelmCliCacheArgs{KelmCliCacheListArgs{enum_value<CacheLayerArg>(list_layer)}};
            if (selected(*apps[2])) {
              KelmCliCacheCleanArgs args;
              args.layer = enum_value<CacheLayerArg>(clean_layer);
              // Assigned only when the option was given; otherwise the record keeps its initial
              // value, which has to agree with the 30 days announced in the help.
              if (auto days = value(older_than)) args.older_than = static_cast<std::uint32_t>(to_unsigned(*days));
              // A cap of 0 is a given value and is stored, unlike an omitted option, which leaves
              // the field untouched.
              if (auto cap = value(byte_cap)) args.byte_cap = to_unsigned(*cap);
              return KelmCliCacheArgs{args};
            }
            if (selected(*apps[3])) {
              return KelmCliCacheArgs{KelmCliCacheClearArgs{enum_value<CacheLayerArg>(clear_layer), given(yes)}};
            }
            if (selected(*apps[4])) return KelmCliCacheArgs{KelmCliCacheWhereArgs{}};
            // Reached when `cache` was parsed without a subcommand, as the parser is not told here
            // to demand one.
            return std::unexpected(std::string(kMissingSubcommand));
          }};
}

// Declares `config`, whose `set` branch has a second level of subcommands. The builder therefore
// tests `set` first and then which path was named; for `kelm config set steam-path DIR` both `set`
// and `steam-path` count as parsed.
DeclaredCommand declare_config(CLI::App& top) {
  CLI::App& app = add_command(top, "config", "Inspect and maintain local configuration");

  CLI::App& set = add_command(app, "set", "Set one configured path");
  CLI::App& steam_path = add_command(set, "steam-path", "Set the Steam installation, where Workshop mods are found");
  auto* steam_path_value = path_positional(steam_path, "PATH", "The Steam directory");
  set_required(steam_path_value);
  CLI::App& paradox_data_path = add_command(
      set, "paradox-data-path", "Set the game's user data directory, where the launcher keeps the current playset");
  auto* paradox_path_value =
      path_positional(paradox_data_path, "PATH", "The directory that holds dlc_load.json and the mod folder");
  set_required(paradox_path_value);
  CLI::App& game_path = add_command(set, "game-path", "Set the installation directory of a game");
  // Must be declared before PATH, because positionals are filled in declaration order: in
  // `game-path eu4 DIR` the first word becomes the name and the second the directory.
  auto* game_name = text_positional(game_path, "GAME_NAME", "The game (eu4)");
  set_required(game_name);
  auto* game_path_value = path_positional(game_path, "PATH", "The game's installation directory");
  set_required(game_path_value);

  CLI::App& show = add_command(app, "show", "Print the configuration and where it is read from");
  auto* json = flag(show, "--json", "Print it as JSON");
  CLI::App& validate = add_command(app, "validate", "Check the configuration and print each finding");

  // Parents and their nested subcommands share one flat array: 0 is `set`, 1 to 3 are its
  // children, 4 and 5 are `show` and `validate`. Inserting an entry shifts the indexes used below.
  CLI::App* apps[] = {&set, &steam_path, &paradox_data_path, &game_path, &show, &validate};
  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            if (selected(*apps[0])) {
              if (selected(*apps[1])) {
                // The path was already required and checked as non-empty by the parser; the test
                // covers an absent value before it is dereferenced.
                auto path = required(path_value(steam_path_value), "path");
                if (!path) return std::unexpected(path.error());
                return ConfigArgs{SetConfigArgs{SetSteamPath{PathArgs{*path}}}};
              }
              if (selected(*apps[2])) {
                auto path = required(path_value(paradox_path_value), "path");
                if (!path) return std::unexpected(path.error());
                return ConfigArgs{SetConfigArgs{SetParadoxDataPath{PathArgs{*path}}}};
              }
              if (selected(*apps[3])) {
                auto name = required(value(game_name), "game_name");
                if (!name) return std::unexpected(name.error());
                auto path = required(path_value(game_path_value), "path");
                if (!path) return std::unexpected(path.error());
                // The nested braces mirror the command line: config, then set, then the kind of
                // path, then its arguments.
                return ConfigArgs{SetConfigArgs{SetGamePath{GamePathArgs{*name, *path}}}};
              }
              // Handles `kelm config set` with no path kind. Returning here keeps it from falling
              // through to the tests for `show` and `validate`.
              return std::unexpected(std::string(kMissingSubcommand));
            }
            if (selected(*apps[4])) return ConfigArgs{ShowConfigArgs{given(json)}};
            if (selected(*apps[5])) return ConfigArgs{ValidateConfigArgs{}};
            return std::unexpected(std::string(kMissingSubcommand));
          }};
}

// Declares `input` with `inspect` and `repair`. Both take over the parent's footer when created
// and then replace it with their own, so the examples set on `input` appear only in its own help.
DeclaredCommand declare_input(CLI::App& top) {
  CLI::App& app = add_command(top, "input", "Inspect a Kelm input source");
  set_after_help(app, kInputAfterHelp);

  CLI::App& inspect = add_command(app, "inspect", "Show the game and ordered mod inputs Kelm will use");
  auto* source_path = path_positional(inspect, "INPUT_SOURCE", kInputSourceHelp);
  // The limit on `json` stands in the help text. A plain excludes() with INPUT_SOURCE could not
  // express it, since it would refuse `--format text` with a source too.
  auto* format = enum_option(inspect, "--format", "FORMAT", value_names<OutputFormatArg>(), "text",
                             "`json` describes the current EU4 input for scripts and agents; it is available only "
                             "without INPUT_SOURCE");
  set_after_help(inspect, kInspectAfterHelp);

  CLI::App& repair = add_command(app, "repair", "Guide the repair of current-playset mods that cannot be analyzed");
  auto* open = flag(repair, "--open", "Open each Workshop page in Steam (`steam://url/CommunityFilePage/<id>`)");
  // Checked for valid UTF-8 only; whether a word is an id or a `#POSITION` is not decided here.
  // Order and duplicates are kept as typed.
  auto* mods = repeated_text_option(repair, "--mod", "MOD",
                                    "Only this mod, by Workshop id or `#POSITION`; repeatable. Any mod can be named, "
                                    "broken or not");
  set_after_help(repair, kRepairAfterHelp);

  CLI::App* apps[] = {&inspect, &repair};
  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            if (selected(*apps[0])) {
              InputInspectArgs args;
              args.source_path = path_value(source_path);
              // The fallback for an omitted `--format`; it must match the `text` shown as the
              // default in the help.
              args.format = enum_value<OutputFormatArg>(format).value_or(OutputFormatArg::Text);
              return InputArgs{args};
            }
            if (selected(*apps[1])) {
              // Names the InputArgs alternative explicitly and constructs it in place from the
              // repair record; without any `--mod` the list of mods is empty.
              KelmCliCommands command{std::in_place_type<InputArgs>, InputRepairArgs{given(open), values(mods)}};
              return command;
            }
            return std::unexpected(std::string(kMissingSubcommand));
          }};
}

// Declares `lsp` without options of its own, so its builder captures nothing, needs no parse
// results and cannot fail.
DeclaredCommand declare_lsp(CLI::App& top) {
  CLI::App& app = add_command(top, "lsp", "Run the kelm language server on stdio");
  // The environment variables and initializationOptions named here are not parser options; this
  // text only describes them, so it has to be kept in step with the language server by hand.
  set_after_help(app,
                 "VS Code extension and other LSP clients spawn this with stdio transport.\n"
                 "No arguments are required; trailing args (e.g. `--stdio`) are accepted and ignored.\n"
                 "\n"
                 "Workspace: each workspace folder is read as `kelm check <folder>` reads it: one mod over\n"
                 "the game set with `kelm config set game-path eu4 <dir>` (or a kelm.toml's game_path),\n"
                 "after its dependencies; a kelm.toml at its root that lists mods but not the folder\n"
                 "gives a playset whose mods are all checked.\n"
                 "\n"
                 "Dependencies: a kelm.toml in the folder that lists the folder itself (path = \".\")\n"
                 "names them: the other mods it lists, in its order. Else the folder loads, before it,\n"
                 "the mods its descriptor.mod names in `dependencies`, found by descriptor name in\n"
                 "the places of playset mods: the game's user `mod/` folder\n"
                 "(`kelm config set paradox-data-path <dir>`) and the Steam Workshop\n"
                 "(`kelm config set steam-path <dir>`). Their files' findings are not published. One\n"
                 "that is not found is named in a warning; list it in a kelm.toml in the folder\n"
                 "([[project.mods]] with its path, then one with path = \".\") or set those paths.\n"
                 "Meanwhile unknown names and missing localisation keys, which it may define, are not\n"
                 "reported.\n"
                 "\n"
                 "initializationOptions (JSON object sent by the editor with `initialize`):\n"
                 "  showGameDiagnostics  boolean, default false: also publish the findings of the base\n"
                 "                       game's files (a mod file never shows what its game copy has)\n"
                 "\n"
                 "Environment (overrides the workspace folders, read once at initialize):\n"
                 "  KELM_LSP_PROJECT_MANIFEST  path of a project file whose playset is indexed\n"
                 "  KELM_LSP_TARGETS_JSON      JSON array of {\"path\": dir, \"role\": \"game\"|\"mod\"}");
  // The trailing words are split off before parsing (see parse.cpp) and attached by the caller.
  return {&app, []() -> std::expected<KelmCliCommands, std::string> { return LspArgs{}; }};
}

}  // namespace kelm_cli::cli::arg::grammar
