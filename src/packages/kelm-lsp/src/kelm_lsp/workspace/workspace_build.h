#pragma once
// Building the workspace snapshot from scratch: every scan target's script and localisation
// files parsed and indexed, the visibility analysis, the completion candidates, the schema's
// workspace data and every file's diagnostics. Per-file work runs on the data-parallel pool and
// is applied in target and file order, so the snapshot is the same for any number of threads.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/editor/schema/editor_schema.h"
#include "kelm_lsp/server/server_state.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <atomic>
#include <memory>
#include <span>

namespace kelm_lsp {

struct SnapshotBuildOptions {
  // How the editor counts characters; the diagnostics' ranges follow it.
  kelm::game::eu4::editor::position::PositionEncoding encoding =
      kelm::game::eu4::editor::position::PositionEncoding::Utf16;
  // Checked between files; once set, the build stops and returns null.
  const std::atomic<bool>* abandoned = nullptr;
};

// Never fails: what cannot be read or indexed becomes a warning or a diagnostic.
std::shared_ptr<const WorkspaceSnapshot> build_workspace_snapshot_with_schema(
    std::span<const ScanTarget> targets, const kelm::game::eu4::editor::schema::EditorSchema* schema,
    const SnapshotBuildOptions& options = {});

}  // namespace kelm_lsp
