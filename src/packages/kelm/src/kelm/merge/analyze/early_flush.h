#pragma once
// The analysed output's files written to disk while they are frozen and, at the commit, moved
// and checked, so that the commit's flush, which still must finish before the output is switched
// into place, finds little left to write. It only moves the disk's work earlier and never stands
// for the commit's flush: its result is not kept, an error shows again when the commit flushes.

#include <filesystem>
#include <thread>

namespace kelm::merge::analyze {

class EarlyFlush {
 public:
  // Starts flushing the file system that holds `directory`; no flush when no thread can start.
  explicit EarlyFlush(const std::filesystem::path& directory);
  // Waits for the flush.
  ~EarlyFlush();
  EarlyFlush(const EarlyFlush&) = delete;
  EarlyFlush& operator=(const EarlyFlush&) = delete;

 private:
  std::thread thread_;
};

}  // namespace kelm::merge::analyze
