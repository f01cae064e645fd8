#include "merge/run/copy_through_flush.h"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "merge/output/materialize/contributor_copy.h"
#include "merge/run/run_progress.h"

namespace kelm::merge::run {

namespace {

std::uint64_t elapsed_ms(std::chrono::steady_clock::duration elapsed) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::string progress_line(std::size_t done, std::size_t total, std::size_t cloned,
                          std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::max(std::chrono::duration<double>(elapsed).count(), std::numeric_limits<double>::epsilon());
  const double rate = static_cast<double>(done) / seconds;
  const double eta = static_cast<double>(total - done) / rate;
  return fmt::format(
      "[merge] copy_through_flush: progress processed={} total={} cloned={} copied={} elapsed_ms={} "
      "rate_files_per_second={:.1f} eta_seconds={:.1f}\n",
      done, total, cloned, done - std::min(done, cloned), elapsed_ms(elapsed), rate, eta);
}

}  // namespace

std::expected<PruneResult, error::MergeError> flush_copy_through(const input::resolve::InputInventory& inventory,
                                                                 const std::filesystem::path& staging_root,
                                                                 std::span<const model::merge::MergePlanEntry> queued,
                                                                 const CrossFilePrune& prune, FlushSink sink) {
  if (!sink.write) sink.write = write_stderr_text;
  if (!sink.copy) {
    sink.copy = [&](const model::merge::MergePlanEntry& entry) {
      return output::copy_contributor_file(inventory, entry, staging_root);
    };
  }
  const std::size_t total = queued.size();
  sink.write(fmt::format("[merge] copy_through_flush: start files={}\n", total));
  const auto start = sink.now();
  auto last_line = start;
  std::size_t cloned = 0;
  for (std::size_t i = 1; i <= total; ++i) {
    const auto copied = sink.copy(queued[i - 1]);
    if (!copied) return std::unexpected(copied.error());
    if (*copied) ++cloned;
    if (i == total) break;
    const auto now = sink.now();
    if (i % kFlushProgressEveryFiles != 0 && now - last_line < kFlushProgressEvery) continue;
    last_line = now;
    sink.write(progress_line(i, total, cloned, now - start));
  }
  sink.write(fmt::format("[merge] copy_through_flush: done elapsed_ms={} files={} cloned={} copied={}\n",
                         elapsed_ms(sink.now() - start), total, cloned, total - std::min(total, cloned)));
  return prune();
}

}  // namespace kelm::merge::run
