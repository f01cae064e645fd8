/*
 * Copies the queued files into the staging root in parallel batches, then hands their output paths
 * to the cross-file pruning, whose result becomes the return value. The copy, clock and write
 * functions come from the sink, with gaps filled by defaults, while counting and progress lines
 * stay on the calling thread. A failed copy ends the run before the pruning, so nothing is pruned
 * unless every copy succeeded.
 */
#include "kelm/merge/run/copy_through_flush.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "kelm/merge/output/materialize/contributor_copy.h"
#include "kelm/merge/run/run_progress.h"

namespace kelm::merge::run {

namespace {

std::uint64_t elapsed_ms(std::chrono::steady_clock::duration elapsed) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Expects `done` between 1 and `total`: zero would give a rate of zero and no finite estimate.
// With 5000 of 12000 files after 2 seconds, the rate is 2500 per second and the estimate 7000 /
// 2500 = 2.8 seconds.
std::string progress_line(std::size_t done, std::size_t total, std::size_t cloned,
                          std::chrono::steady_clock::duration elapsed) {
  // A clock that has not advanced would divide by zero; the tiny floor keeps the rate finite.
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
                                                                 const CrossFilePruneInputs& pruning,
                                                                 model::merge::MergeReport& report, FlushSink sink) {
  if (!sink.write)
    sink.write = [](std::string_view text) { write_progress_text(text, logging::ProgressDetail::Detail); };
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
  // The copies of a batch run side by side; their outcomes are then taken in queue order, so the
  // first failure in the queue is the one reported and the progress lines count as one by one.
  std::vector<std::expected<bool, error::MergeError>> batch;
  for (std::size_t first = 0; first < total; first += kFlushBatchFiles) {
    const std::size_t count = std::min(kFlushBatchFiles, total - first);
    // Sized before the threads start, so each copy writes only its own slot and needs no lock.
    batch.assign(count, false);
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t k) { batch[k] = sink.copy(queued[first + k]); });
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = first + k + 1;
      // Later batches do not start after a failure, but files behind it in this batch may already
      // be staged.
      if (!batch[k]) return std::unexpected(std::move(batch[k].error()));
      if (*batch[k]) ++cloned;
      if (i == total) break;
      const auto now = sink.now();
      // The whole batch is finished before this clock is read, so if the second batch uses up the
      // two seconds, the line comes at file 251 and not at 500.
      if (i % kFlushProgressEveryFiles != 0 && now - last_line < kFlushProgressEvery) continue;
      last_line = now;
      sink.write(progress_line(i, total, cloned, now - start));
    }
  }
  sink.write(fmt::format("[merge] copy_through_flush: done elapsed_ms={} files={} cloned={} copied={}\n",
                         elapsed_ms(sink.now() - start), total, cloned, total - std::min(total, cloned)));
  PathSet candidates;
  for (const auto& entry : queued) candidates.insert(std::string(entry.output_path().as_str()));
  return prune_cross_file_noops(staging_root, std::move(candidates), pruning, report);
}

}  // namespace kelm::merge::run
