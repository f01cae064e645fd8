#pragma once
// The attributes and file actions of one posix_spawn call, owned together so that every return
// path of the caller releases them.

#include <spawn.h>

namespace kelm::platform::process {

class SpawnSetup {
 public:
  SpawnSetup() {
    attributes_ready_ = ::posix_spawnattr_init(&attributes_) == 0;
    actions_ready_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attributes_ready_) ::posix_spawnattr_destroy(&attributes_);
    if (actions_ready_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // False when either could not be made; neither may be used then.
  bool ready() const { return attributes_ready_ && actions_ready_; }
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
  bool attributes_ready_ = false;
  bool actions_ready_ = false;
};

}  // namespace kelm::platform::process
