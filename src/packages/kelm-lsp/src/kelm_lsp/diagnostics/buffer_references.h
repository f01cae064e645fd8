#pragma once
// The reference findings of a document's text that the workspace snapshot did not index (a
// buffer edited since the snapshot read the file, or not yet saved): what the snapshot's
// analysis would report of its calls and localisation keys, for the text as it stands.

#include "kelm_lsp/diagnostics/document_diagnostics.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// Calls of scripted effects, triggers and events that neither the text nor the snapshot's
// workspace defines, and localisation keys that no workspace entry has. Empty without a
// snapshot that holds a workspace.
void append_buffer_references(std::vector<Diagnostic>& out, const std::filesystem::path& path,
                              const kelm::model::game_path::GamePathBuf& game_path, std::string_view text,
                              const DiagnosticInputs& inputs);

}  // namespace kelm_lsp
