#include "kelm/merge/analyze/early_flush.h"

#include <system_error>

#include "kelm/platform/fs/atomic_write.h"

namespace kelm::merge::analyze {

EarlyFlush::EarlyFlush(const std::filesystem::path& directory) {
  try {
    thread_ = std::thread([directory] { (void)platform::fs::sync_file_system(directory); });
  } catch (const std::system_error&) {
    // Without a thread the commit's flush does all the writing, as it would have anyway.
  }
}

EarlyFlush::~EarlyFlush() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelm::merge::analyze
