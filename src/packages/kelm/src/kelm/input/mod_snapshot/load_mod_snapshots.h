#pragma once
// The semantic snapshots of all mods of a resolved input, loaded one after the other in mod
// order; the first failure ends the walk.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/input/mod_snapshot/walked_scripts.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/input/resolve/resolved_input.h"

namespace kelm::input::mod_snapshot {

// How the snapshots are built: walks to reuse, and the mods whose index holds only what the
// merge reads (their whole walk kept aside).
struct SnapshotRecordOptions {
  const KnownScripts* known = nullptr;
  std::set<std::string> merge_reads_only;  // mod labels
};

// One entry per mod, in mod order; none for a mod without root. Mod i uses the Workshop
// semantic snapshot key at position i, when there is one.
[[nodiscard]] std::expected<std::vector<std::optional<ModSemanticSnapshot>>, resolve::InputResolveError> load_mod_snapshots(
    const resolve::ResolvedInput& input, const SnapshotRecordOptions& options = {});

}  // namespace kelm::input::mod_snapshot
