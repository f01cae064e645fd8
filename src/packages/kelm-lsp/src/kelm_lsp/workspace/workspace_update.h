#pragma once
// A save's update of the workspace snapshot: the saved files read and indexed again, the
// analysis rules that look across files run again over the kept index, and every other file's
// parse, schema and localisation diagnostics taken over from the previous snapshot. A save
// that changes what every file is checked against (a new file, a localisation or type-list
// file, a definition or value the schema's workspace data did not hold) asks for a whole build.

#include "kelm/game/eu4/editor/schema/editor_schema.h"
#include "kelm_lsp/server/server_state.h"
#include "kelm_lsp/workspace/workspace_build.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <filesystem>
#include <memory>
#include <span>

namespace kelm_lsp {

struct SnapshotUpdate {
  enum class Kind : std::uint8_t {
    Unchanged,  // the saved files hold what the snapshot read, or nothing the workspace indexes
    Updated,    // `snapshot` is the previous one with the saved files read again
    Rebuild,    // only a whole build tells what changed
  };
  Kind kind = Kind::Unchanged;
  std::shared_ptr<const WorkspaceSnapshot> snapshot;
};

SnapshotUpdate update_workspace_snapshot(const WorkspaceSnapshot& previous, std::span<const ScanTarget> targets,
                                         const kelm::game::eu4::editor::schema::EditorSchema* schema,
                                         std::span<const std::filesystem::path> saved,
                                         const SnapshotBuildOptions& options = {});

}  // namespace kelm_lsp
