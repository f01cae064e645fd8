#include "kelm/model/scope/scope_registry.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelm/util/assert.h"

namespace kelm::model::scope {
namespace {

// Hash of a name mixed with a per-process random seed; lookups take string_view without copying.
struct SeededNameHash {
  using is_transparent = void;
  std::size_t seed = 0;

  std::size_t operator()(std::string_view name) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(name) ^ seed;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
  }
};

struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

std::size_t random_seed() {
  std::random_device device;
  return (static_cast<std::size_t>(device()) << 32) ^ static_cast<std::size_t>(device());
}

struct Registry {
  std::shared_mutex lock;
  // Process-lifetime storage of the names: deque elements never move, so views stay valid.
  std::deque<std::string> storage;
  std::vector<std::string_view> names;
  std::unordered_map<std::string, ScopeType, SeededNameHash, NameEqual> ids;

  Registry() : ids(16, SeededNameHash{random_seed()}, NameEqual{}) {}
};

// Deliberately never destroyed: other statics and detached threads may intern during exit.
Registry& registry() {
  static Registry* cell = new Registry();
  return *cell;
}

}  // namespace

ScopeType intern_scope(std::string_view name) {
  Registry& reg = registry();
  std::unique_lock guard(reg.lock);
  if (!reg.ids.empty()) {
    if (auto found = reg.ids.find(name); found != reg.ids.end()) return found->second;
  }
  const std::size_t number = reg.names.size();
  // Numbers are 16-bit; only a handful of names are ever registered, so running out is a bug.
  KELM_ASSERT(number <= std::numeric_limits<std::uint16_t>::max(),
              "the scope registry holds at most 65536 names");
  const ScopeType scope{static_cast<std::uint16_t>(number)};
  reg.names.push_back(reg.storage.emplace_back(name));
  reg.ids.emplace(std::string(name), scope);
  return scope;
}

std::optional<std::string_view> scope_name(ScopeType scope) {
  Registry& reg = registry();
  std::shared_lock guard(reg.lock);
  if (scope.value >= reg.names.size()) return std::nullopt;
  return reg.names[scope.value];
}

}  // namespace kelm::model::scope
