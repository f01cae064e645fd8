#include "kelm/platform/process/leftovers.h"

#include <map>
#include <mutex>
#include <system_error>

namespace kelm::platform::process {
namespace {

struct Registry {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::filesystem::path> paths;
};

// Never destroyed: the interrupt reaction may run on its own thread while the main thread exits.
Registry& registry() {
  static auto* const instance = new Registry;
  return *instance;
}

}  // namespace

Leftover::Leftover(const std::filesystem::path& path) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  id_ = r.next++;
  r.paths.emplace(id_, path);
}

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
  r.paths.erase(id_);
  id_ = 0;
}

std::unique_lock<std::mutex> hold_leftover_removal() { return std::unique_lock(registry().mutex); }

void remove_leftovers() {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  for (auto it = r.paths.rbegin(); it != r.paths.rend(); ++it) {
    std::error_code ec;
    std::filesystem::remove_all(it->second, ec);
  }
  r.paths.clear();
}

}  // namespace kelm::platform::process
