#pragma once
// The parsed command line: an optional command with its argument record, and the verbosity.

#include "kelm_cli/cli/arg/check_args.h"
#include "kelm_cli/cli/arg/common_args.h"
#include "kelm_cli/cli/arg/data_args.h"
#include "kelm_cli/cli/arg/graph_args.h"
#include "kelm_cli/cli/arg/maintenance_args.h"
#include "kelm_cli/cli/arg/merge_args.h"
#include "kelm_cli/cli/arg/plugin_args.h"
#include "kelm_cli/cli/arg/test_args.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace kelm_cli::cli::arg {

using KelmCliCommands = std::variant<TestArgs, CheckArgs, MergeArgs, GraphArgs, SimplifyArgs, DataArgs,
                                     KelmCliCacheArgs, ConfigArgs, InputArgs, PluginArgs, LspArgs>;

struct Verbosity {
  std::uint8_t verbose = 0;  // times -v/--verbose was given
  std::uint8_t quiet = 0;    // times -q/--quiet was given; never both non-zero

  // verbose minus quiet.
  int level() const { return static_cast<int>(verbose) - static_cast<int>(quiet); }
  bool operator==(const Verbosity&) const = default;
};

struct KelmCli {
  std::optional<KelmCliCommands> command;  // absent for the bare command
  Verbosity verbosity;
};

}  // namespace kelm_cli::cli::arg
