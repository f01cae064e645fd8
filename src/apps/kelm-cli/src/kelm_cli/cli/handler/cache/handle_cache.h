#pragma once

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"

#include <chrono>
#include <filesystem>
#include <iosfwd>

namespace kelm_cli::cli::handler::cache {

// Runs `cache` on the process's cache root and returns its exit code, or the error that ends it.
CommandResult handle_cache(const arg::KelmCliCacheArgs& args);

// The same on an explicit root, printing to `out`, with `now` as the current time for ages.
CommandResult run_cache(const arg::KelmCliCacheArgs& args, const std::filesystem::path& cache_root, std::ostream& out,
                        std::chrono::system_clock::time_point now);

}  // namespace kelm_cli::cli::handler::cache
