#pragma once
// Record of `merge`, and its rendering back into command-line words.

#include "kelm_cli/cli/arg/ignore_dep_arg.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm_cli::cli::arg {

struct MergeArgs {
  std::optional<std::filesystem::path> playset_path;
  std::filesystem::path out;
  bool force = false;
  bool no_game_base = false;
  bool include_base = false;
  std::vector<std::string> exclude;
  bool gui_scroll_merge = false;
  bool ignore_replace_path = false;
  std::vector<IgnoreDepArg> ignore_dep;
  std::optional<std::filesystem::path> config;
  bool provenance = false;
  bool confirm = false;
  bool non_interactive = false;
  bool review_all = false;
  bool cli_prompt = false;
  std::optional<std::size_t> jobs;  // never zero
  std::optional<std::filesystem::path> review_json;

  // The words of an equivalent `kelm` invocation, without the program name. Flags come before
  // repeated options and --exclude comes last; nothing is quoted.
  std::vector<std::string> command_line() const;

  bool operator==(const MergeArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
