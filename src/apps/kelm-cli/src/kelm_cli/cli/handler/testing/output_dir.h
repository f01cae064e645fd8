#pragma once
// The directory a test run or `--no-run` writes: outside the mod, reached through no link, and
// new or empty.

#include <expected>
#include <filesystem>
#include <string>

namespace kelm_cli::cli::handler::testing {

// Checks `out` against the canonical `source_root`, creates it with its missing parents when it
// does not exist, and returns its canonical path.
std::expected<std::filesystem::path, std::string> prepare_output_dir(const std::filesystem::path& out,
                                                                     const std::filesystem::path& source_root);

}  // namespace kelm_cli::cli::handler::testing
