#pragma once
// The process-wide map of Workshop mods' snapshots, by snapshot key. Its mutex is held only to
// look up and copy a value (or take a share of its archive) or to insert one. A holder that
// failed while holding it marks the map broken; afterwards lookups find nothing and inserts are
// skipped.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/input/mod_snapshot/store/snapshot_archive.h"

namespace kelm::input::mod_snapshot {

std::optional<ModSemanticSnapshot> find_mod_snapshot(std::string_view snapshot_key);

// Inserts a copy under the key (replacing an earlier value); does nothing without a key.
void remember_mod_snapshot(const std::optional<std::string>& snapshot_key, const ModSemanticSnapshot& snapshot);

// The same for a snapshot restored from `archive`: the map shares the archive, which is a
// fraction of the index's size, and a hit decodes and restores it again instead of copying.
void remember_mod_snapshot(const std::optional<std::string>& snapshot_key, const ModSemanticSnapshot& snapshot,
                           std::shared_ptr<const store::SnapshotArchive> archive);

// Empties the map, so that a test can see disk hits within one process.
void reset_mod_snapshots_for_tests();

}  // namespace kelm::input::mod_snapshot
