#pragma once
// Parsing the process's argument list into `KelmCli`. Help, version and usage errors do not
// produce a record: they come back as the text to print and the status to end with, so the
// caller (and tests) decide where it goes.

#include "kelm_cli/cli/arg/kelm_cli.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kelm_cli::cli::arg {

inline constexpr std::string_view kProgramName = "kelm-cli";
inline constexpr std::string_view kVersion = "0.0.2";
inline constexpr int kUsageErrorStatus = 2;

// Help or version (status 0, text for standard output) or a usage error (status 2, text for
// standard error).
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<KelmCli, ParseExit>;

// `args` holds the program path first, then the words. Never throws.
ParseOutcome parse_kelm_cli(std::span<const std::string> args);

// The lines of `--version` after the program name, joined by line feeds: the version, the
// embedded rule pack's line when its id is known, and the override line when the override
// directory is set to a non-empty value.
std::string build_long_version(std::optional<std::string_view> embedded_rule_pack_id,
                               std::optional<std::string_view> schema_override_dir);

// `build_long_version` for this process, built once, with the built-in rule pack's id.
const std::string& long_version();

}  // namespace kelm_cli::cli::arg
