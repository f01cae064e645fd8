#pragma once
// How much memory the units being analysed at once may take: 60 % of the machine's memory less
// what the process already holds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kelm::merge::run {

// The two figures the budget is made of; either may be unknown.
struct MemoryProbe {
  std::function<std::optional<std::uint64_t>()> physical_memory;
  std::function<std::optional<std::uint64_t>()> process_footprint;
};

// The machine's pages and the process's resident set from /proc/self/status.
MemoryProbe system_memory_probe();

// The resident set ("VmRSS:  123 kB") of a /proc/<pid>/status text, in bytes.
std::optional<std::uint64_t> resident_bytes_from_status(std::string_view status);

// Unknown machine memory means no limit (the largest value); an unknown footprint leaves the
// 60 % figure unreduced.
std::uint64_t merge_memory_budget(const MemoryProbe& probe);
std::uint64_t merge_memory_budget();

}  // namespace kelm::merge::run
