/*
 * Works out how many bytes a merge may take: 60 percent of physical memory less what the process
 * already holds. Both figures arrive through the callables of a MemoryProbe, so the arithmetic can
 * run on supplied numbers, while the overload without arguments measures the running system. A
 * figure that cannot be read travels as nullopt, and merge_memory_budget decides what its absence
 * means.
 */
#include "kelm/merge/run/memory_budget.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

namespace kelm::merge::run {

std::optional<std::uint64_t> resident_bytes_from_status(std::string_view status) {
  static constexpr std::string_view kField = "VmRSS:";
  std::size_t at = status.find(kField);
  // The field must start a line, not sit inside another name.
  while (at != std::string_view::npos && at != 0 && status[at - 1] != '\n') at = status.find(kField, at + 1);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = status.substr(at + kField.size());
  // With nothing but blanks left the search gives npos; clamped to the size, it leaves an empty
  // range, which from_chars reports as an error.
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  std::uint64_t kib = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
  if (error != std::errc{} || end == rest.data()) return std::nullopt;
  if (kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return kib * 1024;
}

MemoryProbe system_memory_probe() {
  MemoryProbe probe;
  probe.physical_memory = []() -> std::optional<std::uint64_t> {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    const auto p = static_cast<std::uint64_t>(pages);
    const auto s = static_cast<std::uint64_t>(page_size);
    if (p > std::numeric_limits<std::uint64_t>::max() / s) return std::nullopt;
    return p * s;
  };
  probe.process_footprint = []() -> std::optional<std::uint64_t> {
    std::ifstream in("/proc/self/status");
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return resident_bytes_from_status(text);
  };
  return probe;
}

std::uint64_t merge_memory_budget(const MemoryProbe& probe) {
  const std::optional<std::uint64_t> memory = probe.physical_memory ? probe.physical_memory() : std::nullopt;
  if (!memory) return std::numeric_limits<std::uint64_t>::max();
  // Divided first, so the figure never overflows.
  const std::uint64_t budget = (*memory / 100) * 60;
  const std::optional<std::uint64_t> footprint = probe.process_footprint ? probe.process_footprint() : std::nullopt;
  if (!footprint) return budget;
  // A footprint at or above the budget gives 0, because the unsigned subtraction would wrap. With
  // 1,000 bytes of memory the budget is 600, so 250 held leave 350 and 700 held leave 0.
  return *footprint >= budget ? 0 : budget - *footprint;
}

std::uint64_t merge_memory_budget() { return merge_memory_budget(system_memory_probe()); }

}  // namespace kelm::merge::run
