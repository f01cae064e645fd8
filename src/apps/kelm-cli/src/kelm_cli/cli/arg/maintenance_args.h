/*
 * Describes each maintenance command as a small value type and each choice between subcommands as
 * a std::variant of those types. A command record such as ConfigArgs wraps its variant, and
 * `config set` nests a second one, so a handler unpacks one level per word typed. Optional fields
 * keep "not given" apart from a real value, and the defaulted comparisons let whole records be
 * compared.
 */
#pragma once
// Records of the maintenance commands `cache`, `config` and `input`.

#include "kelm_cli/cli/arg/common_args.h"
#include "kelm_cli/cli/arg/value_enums.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelm_cli::cli::arg {

struct KelmCliCacheStatsArgs {
  std::optional<CacheLayerArg> layer;  // absent means every layer, decided by the handler
  bool operator==(const KelmCliCacheStatsArgs&) const = default;
};

struct KelmCliCacheListArgs {
  std::optional<CacheLayerArg> layer;
  bool operator==(const KelmCliCacheListArgs&) const = default;
};

// older_than has a value even when the user gave none, while an absent byte_cap means that no cap
// was given.
struct KelmCliCacheCleanArgs {
  std::optional<CacheLayerArg> layer;
  std::uint32_t older_than = 30;  // days
  std::optional<std::uint64_t> byte_cap;
  bool operator==(const KelmCliCacheCleanArgs&) const = default;
};

// yes starts as false, so clearing without further confirmation has to be asked for.
struct KelmCliCacheClearArgs {
  std::optional<CacheLayerArg> layer;
  bool yes = false;
  bool operator==(const KelmCliCacheClearArgs&) const = default;
};

// Has no fields: being the active alternative of the variant is all the information it carries,
// and any two are equal.
struct KelmCliCacheWhereArgs {
  bool operator==(const KelmCliCacheWhereArgs&) const = default;
};

using KelmCliCacheCommands = std::variant<KelmCliCacheStatsArgs, KelmCliCacheListArgs, KelmCliCacheCleanArgs,
                                          KelmCliCacheClearArgs, KelmCliCacheWhereArgs>;

// A default-constructed record holds the first alternative, stats, so reordering the variant would
// change that.
struct KelmCliCacheArgs {
  KelmCliCacheCommands command;
  bool operator==(const KelmCliCacheArgs&) const = default;
};

// `config set steam-path`, `config set paradox-data-path`, `config set game-path`.
struct SetSteamPath {
  // Same payload type as SetParadoxDataPath; the separate wrapper types let the variant tell which
  // path is being set.
  PathArgs args;
  bool operator==(const SetSteamPath&) const = default;
};
struct SetParadoxDataPath {
  PathArgs args;
  bool operator==(const SetParadoxDataPath&) const = default;
};
struct SetGamePath {
  GamePathArgs args;
  bool operator==(const SetGamePath&) const = default;
};
using KelmCliSetCommands = std::variant<SetSteamPath, SetParadoxDataPath, SetGamePath>;

struct SetConfigArgs {
  KelmCliSetCommands command;
  bool operator==(const SetConfigArgs&) const = default;
};

struct ShowConfigArgs {
  bool json = false;
  bool operator==(const ShowConfigArgs&) const = default;
};

// Empty for the same reason as KelmCliCacheWhereArgs.
struct ValidateConfigArgs {
  bool operator==(const ValidateConfigArgs&) const = default;
};

using KelmCliConfigCommands = std::variant<SetConfigArgs, ShowConfigArgs, ValidateConfigArgs>;

struct ConfigArgs {
  KelmCliConfigCommands command;
  bool operator==(const ConfigArgs&) const = default;
};

struct InputInspectArgs {
  std::optional<std::filesystem::path> source_path;
  OutputFormatArg format = OutputFormatArg::Text;
  bool operator==(const InputInspectArgs&) const = default;
};

// An empty mods list means that no mod was named.
struct InputRepairArgs {
  bool open = false;
  std::vector<std::string> mods;  // command-line order
  bool operator==(const InputRepairArgs&) const = default;
};

using KelmCliInputCommands = std::variant<InputInspectArgs, InputRepairArgs>;

struct InputArgs {
  KelmCliInputCommands command;
  bool operator==(const InputArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
