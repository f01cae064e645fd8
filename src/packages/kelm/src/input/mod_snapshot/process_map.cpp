/*
 * Keeps mod snapshots in memory for the life of the process, shared under one mutex. If copying or
 * storing a snapshot throws, the map is marked broken: later lookups miss and later stores are
 * ignored until a reset.
 */
#include "input/mod_snapshot/process_map.h"

#include <map>
#include <mutex>

namespace kelm::input::mod_snapshot {

namespace {

struct ModSnapshots {
  std::mutex mutex;
  // The transparent comparator lets a string_view be looked up without building a string.
  std::map<std::string, ModSemanticSnapshot, std::less<>> by_key;
  bool broken = false;
};

ModSnapshots& mod_snapshots() {
  static ModSnapshots map;
  return map;
}

}  // namespace

std::optional<ModSemanticSnapshot> find_mod_snapshot(std::string_view snapshot_key) {
  ModSnapshots& map = mod_snapshots();
  std::lock_guard lock(map.mutex);
  if (map.broken) return std::nullopt;
  const auto it = map.by_key.find(snapshot_key);
  if (it == map.by_key.end()) return std::nullopt;
  try {
    // The copy is made while the lock is held, so another thread cannot replace the entry
    // meanwhile.
    return it->second;
  } catch (...) {
    map.broken = true;
    throw;
  }
}

void remember_mod_snapshot(const std::optional<std::string>& snapshot_key, const ModSemanticSnapshot& snapshot) {
  if (!snapshot_key) return;
  ModSnapshots& map = mod_snapshots();
  std::lock_guard lock(map.mutex);
  if (map.broken) return;
  try {
    map.by_key.insert_or_assign(*snapshot_key, snapshot);
  } catch (...) {
    map.broken = true;
    throw;
  }
}

void reset_mod_snapshots_for_tests() {
  ModSnapshots& map = mod_snapshots();
  std::lock_guard lock(map.mutex);
  map.by_key.clear();
  map.broken = false;
}

}  // namespace kelm::input::mod_snapshot
