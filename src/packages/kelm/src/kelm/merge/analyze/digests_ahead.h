#pragma once
// The analysed files' digests, taken on threads of their own while the output is validated, so
// that freezing the files reads again only those written or changed since.

#include <filesystem>
#include <thread>

#include "kelm/merge/output/materialize/tree_identity.h"

namespace kelm::merge::analyze {

class DigestsAhead {
 public:
  // Starts reading the files below `directory`; no digests when no thread can start.
  explicit DigestsAhead(const std::filesystem::path& directory);
  // Waits for the digests.
  ~DigestsAhead();
  DigestsAhead(const DigestsAhead&) = delete;
  DigestsAhead& operator=(const DigestsAhead&) = delete;

  // Waits for the digests; a tree the pass could not read gives fewer or none.
  const output::materialize::ArtifactDigests& wait();

 private:
  output::materialize::ArtifactDigests digests_;
  std::thread thread_;
};

}  // namespace kelm::merge::analyze
