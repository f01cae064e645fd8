#pragma once
// The texts the `cache` command prints for sizes, ages and modification times.

#include <chrono>
#include <cstdint>
#include <string>

namespace kelm_cli::cli::handler::cache {

using WallTime = std::chrono::system_clock::time_point;

// "1023 B", "1.5 KiB", ... up to TiB (larger values stay in TiB).
std::string format_size(std::uint64_t bytes);

// "59s", "1 min", "23 h", "1 days": whole units, rounded down.
std::string format_age(std::uint64_t seconds);

// "2025-03-01 12:00:00 UTC (3 days ago)": the time in UTC and its age relative to `now`.
std::string format_modified(WallTime modified, WallTime now);

}  // namespace kelm_cli::cli::handler::cache
