/*
 * Holds the words given to `plugin` as plain values. The active alternative of `PluginCommand`
 * inside `PluginArgs` tells which subcommand was chosen, and its members carry that subcommand's
 * options. All records compare member by member.
 */
#pragma once
// Records of `plugin` and its subcommands.

#include "kelm_cli/cli/arg/value_enums.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelm_cli::cli::arg {

struct PluginListArgs {
  std::string playset = "default";
  OutputFormatArg format = OutputFormatArg::Text;
  bool operator==(const PluginListArgs&) const = default;
};

struct PluginImportArgs {
  std::filesystem::path path;
  std::optional<std::string> adapter;
  bool operator==(const PluginImportArgs&) const = default;
};

// Shared by `plugin enable` and `plugin disable`.
struct PluginToggleArgs {
  std::string id;
  std::string playset = "default";
  std::optional<std::string> version;
  bool operator==(const PluginToggleArgs&) const = default;
};

struct PluginPlanArgs {
  std::string playset = "default";
  // Empty means no path is recorded here.
  std::optional<std::filesystem::path> game_path;
  OutputFormatArg format = OutputFormatArg::Text;
  bool operator==(const PluginPlanArgs&) const = default;
};

struct PluginLaunchArgs {
  // Launching carries a whole plan record, so the playset and game path are read through `plan`.
  PluginPlanArgs plan;
  std::optional<std::filesystem::path> host_dll;
  std::optional<std::filesystem::path> runtime_base;
  std::optional<std::filesystem::path> user_dir;
  bool prepare_only = false;
  // Filled by `parse_kelm_cli` after the record is built; empty without a `--`.
  std::vector<std::string> game_args;  // raw bytes after `--`, in order
  bool operator==(const PluginLaunchArgs&) const = default;
};

struct PluginStatusArgs {
  std::filesystem::path run_dir;
  OutputFormatArg format = OutputFormatArg::Text;
  bool operator==(const PluginStatusArgs&) const = default;
};

// Same content as `PluginDisable`, but a type of its own, so that the variant can tell the two
// commands apart.
struct PluginEnable {
  PluginToggleArgs args;
  bool operator==(const PluginEnable&) const = default;
};
struct PluginDisable {
  PluginToggleArgs args;
  bool operator==(const PluginDisable&) const = default;
};

using PluginCommand = std::variant<PluginListArgs, PluginImportArgs, PluginEnable, PluginDisable, PluginPlanArgs,
                                   PluginLaunchArgs, PluginStatusArgs>;

struct PluginArgs {
  // Default-built, this holds the first alternative, `PluginListArgs`; reordering the variant
  // would change that.
  PluginCommand command;
  bool operator==(const PluginArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
