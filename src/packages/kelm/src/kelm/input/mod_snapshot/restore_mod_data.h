#pragma once
// Turning a mod's stored or freshly built data into the snapshot callers receive.

#include <expected>
#include <optional>
#include <string>

#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"

namespace kelm::input::mod_snapshot {

// Only scripted effects keep parameter contracts; one without gets the registered contract of
// its name. Fails ("invalid data") when two documents share a game path.
[[nodiscard]] std::expected<ModSemanticSnapshot, std::string> restore_mod_data(CachedModData data, DocumentParseStats stats,
                                                                               std::uint64_t clausewitz_issue_count,
                                                                               bool from_disk_cache,
                                                                               std::optional<std::string> snapshot_key);

}  // namespace kelm::input::mod_snapshot
