#pragma once
// The diagnostics of one document: workspace findings while the text is the one the snapshot
// read, the path's portability, parse problems, annotation mistakes, and schema and
// localisation findings, sorted and without repeats.

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/editor/schema/editor_schema.h"
#include "kelm/game/eu4/script/parser/parsed_statements.h"
#include "kelm_lsp/server/server_state.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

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
  // The workspace is not known whole: its first snapshot is still being built, or a dependency
  // could not be found. What it may define is unknown.
  bool workspace_incomplete = false;
};

// Whether a definition somewhere in the workspace can answer or cause the diagnostic: an unknown
// key or value, a value written like a tag, a scope, an unresolved call, a missing localisation
// key, or an overlap with a file a missing dependency may replace. Such diagnostics are not
// raised while the workspace is not known whole.
bool workspace_may_answer(const Diagnostic& diagnostic);
void drop_workspace_answerable(std::vector<Diagnostic>& diagnostics);

// Pure; never fails. A text the snapshot did not index gets its calls and localisation keys
// checked against the snapshot's workspace in place of the snapshot's findings.
std::vector<Diagnostic> document_diagnostics(const std::filesystem::path& path, std::string_view text,
                                             const DiagnosticInputs& inputs);

// The text parsed as its path says: by game path when it has one (Lua for a ".lua" game path),
// else with the syntax of its physical path. `clausewitz` tells which syntax was used.
struct DocumentParse {
  kelm::game::eu4::script::parser::ParsedStatements parsed;
  bool clausewitz = true;
};
DocumentParse parse_document(const std::filesystem::path& path, const kelm::model::game_path::GamePathBuf* game_path,
                             std::string_view text);

// What a text has of its own, unsorted: its parse problems, its annotation mistakes, and with a schema and a game path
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
