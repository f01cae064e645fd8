#include "kelm/platform/process/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "kelm/platform/fs/identity.h"
#include "kelm/platform/process/detached_removal.h"
#include "kelm/platform/process/park_for_removal.h"

namespace kelm::platform::process {
namespace {

struct Entry {
  std::filesystem::path path;
  std::optional<int> lock_fd;
};

struct Registry {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, Entry> entries;
};

// Never destroyed: the interrupt reaction may run on its own thread while the main thread exits.
Registry& registry() {
  static auto* const instance = new Registry;
  return *instance;
}

std::uint64_t add(Entry entry) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  const std::uint64_t id = r.next++;
  r.entries.emplace(id, std::move(entry));
  return id;
}

}  // namespace

Leftover::Leftover(const std::filesystem::path& path) : id_(add({path, std::nullopt})) {}

Leftover::Leftover(const std::filesystem::path& path, int lock_fd) : id_(add({path, lock_fd})) {}

Leftover& Leftover::operator=(Leftover&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Leftover::release() {
  if (id_ == 0) return;
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  r.entries.erase(id_);
  id_ = 0;
}

std::unique_lock<std::mutex> hold_leftover_removal() { return std::unique_lock(registry().mutex); }

void exit_removing_leftovers(int status, const std::function<void()>& last_words) {
  Registry& r = registry();
  // Held to the end: no switch starts, and nothing is registered or released, from here on.
  r.mutex.lock();
  std::vector<std::filesystem::path> trees;
  for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
    const Entry& entry = it->second;
    if (!entry.lock_fd) {
      // Out of sight at once; the old name stays on the list, since a thread still writing may
      // make it again before the process ends.
      if (auto parked = park_for_removal(entry.path)) trees.push_back(std::move(*parked));
      trees.push_back(entry.path);
    } else if (platform::fs::names_open_file(entry.path, *entry.lock_fd)) (void)::unlink(entry.path.c_str());
  }
  if (!trees.empty() && !remove_after_exit(trees)) {
    for (const auto& tree : trees) {
      std::error_code ec;
      std::filesystem::remove_all(tree, ec);
    }
  }
  if (last_words) last_words();
  std::_Exit(status);
}

}  // namespace kelm::platform::process
