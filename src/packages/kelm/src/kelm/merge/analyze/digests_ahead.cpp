#include "kelm/merge/analyze/digests_ahead.h"

#include <tbb/task_arena.h>

#include <system_error>

namespace kelm::merge::analyze {
namespace {

// Threads the pass takes from the validation it runs beside.
constexpr int kDigestThreads = 2;

}  // namespace

DigestsAhead::DigestsAhead(const std::filesystem::path& directory) {
  try {
    thread_ = std::thread([this, directory] {
      tbb::task_arena arena(kDigestThreads);
      // An error here shows again, and is reported, when the files are frozen.
      arena.execute([&] { (void)output::materialize::fingerprint_artifacts(directory, {}, {nullptr, &digests_}); });
    });
  } catch (const std::system_error&) {
    // Without a thread the freeze reads every file, as it would have anyway.
  }
}

DigestsAhead::~DigestsAhead() {
  if (thread_.joinable()) thread_.join();
}

const output::materialize::ArtifactDigests& DigestsAhead::wait() {
  if (thread_.joinable()) thread_.join();
  return digests_;
}

}  // namespace kelm::merge::analyze
