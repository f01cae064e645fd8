#pragma once
// Record of `test`.

#include "kelm_cli/cli/arg/value_enums.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelm_cli::cli::arg {

struct TestArgs {
  std::filesystem::path path = ".";
  bool collect_only = false;
  bool no_run = false;
  std::optional<std::string> filter;  // -k
  std::optional<std::string> marks;   // -m
  bool include_ignored = false;
  bool ignored = false;
  bool isolate = false;
  bool run_anyway = false;
  OutputFormatArg format = OutputFormatArg::Text;
  std::optional<std::string> api;  // present and empty for a bare --api
  std::optional<std::filesystem::path> game_path;
  std::optional<std::filesystem::path> eu4_user_dir;
  std::uint64_t timeout = 300;  // seconds, at least 1
  std::optional<std::filesystem::path> out;

  bool operator==(const TestArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
