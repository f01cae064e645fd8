#pragma once
// The diagnostics of one document: workspace findings while the text is the one the snapshot
// read, the path's portability, parse problems, and schema and localisation findings, sorted
// and without repeats.

#include "diagnostics/diagnostic.h"
#include "game/eu4/editor/schema/editor_schema.h"
#include "server/server_state.h"
#include "workspace/workspace_snapshot.h"

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// What a computation reads besides the document; every pointer may be null.
struct DiagnosticInputs {
  const WorkspaceSnapshot* snapshot = nullptr;
  std::span<const ScanTarget> targets;
  const kelm::game::eu4::editor::schema::EditorSchema* schema = nullptr;
  PositionEncoding encoding = PositionEncoding::Utf16;
};

// Pure; never fails.
std::vector<Diagnostic> document_diagnostics(const std::filesystem::path& path, std::string_view text,
                                             const DiagnosticInputs& inputs);

// What a text has of its own, unsorted: its parse problems, and with a schema and a game path
// its schema and localisation findings (against the snapshot's workspace data when there is a
// snapshot).
void append_text_diagnostics(std::vector<Diagnostic>& out, const std::filesystem::path& path,
                             const kelm::model::game_path::GamePathBuf* game_path, std::string_view text,
                             const DiagnosticInputs& inputs);

// The diagnostics of the file's copy under the first game-role target that holds it (and to
// which it belongs), empty when none does. Cached in the snapshot, when there is one.
std::vector<Diagnostic> game_file_diagnostics(const kelm::model::game_path::GamePathBuf& path,
                                              const DiagnosticInputs& inputs);

}  // namespace kelm_lsp
