#pragma once
// Records of `data` and its subcommands, and the rendering of a build back into words.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelm_cli::cli::arg {

struct DataInstallArgs {
  std::string game_name;
  std::string game_version = "auto";
  std::optional<std::string> release_tag;

  bool operator==(const DataInstallArgs&) const = default;
};

struct DataBuildArgs {
  std::string game_name;
  std::filesystem::path from_game_path;
  std::string game_version = "auto";
  bool install = false;
  std::optional<std::filesystem::path> output_dir;
  bool release_asset = false;
  std::optional<std::filesystem::path> profile_out;

  // The words of an equivalent `kelm` invocation, without the program name: 7 to 13 words,
  // optional ones in field order, nothing quoted.
  std::vector<std::string> command_line() const;

  bool operator==(const DataBuildArgs&) const = default;
};

struct DataListArgs {
  bool json = false;

  bool operator==(const DataListArgs&) const = default;
};

using KelmCliDataCommands = std::variant<DataInstallArgs, DataBuildArgs, DataListArgs>;

struct DataArgs {
  KelmCliDataCommands command;

  bool operator==(const DataArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
