#pragma once
// Publishing the diagnostics of an open document, unless its text changed meanwhile.

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm_lsp/server/backend.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kelm_lsp {

struct WorkspaceSnapshot;

// Whether the file publishes nothing, whatever the settings: a file of a dependency is not the
// modder's to fix, and a file that another replaces at its game path is never read by the game.
bool withholds_diagnostics(const std::filesystem::path& path, std::span<const ScanTarget> targets,
                           const WorkspaceSnapshot* snapshot);

// Removes from `diagnostics` each one that a game-copy diagnostic equals in code, severity,
// source and message (ranges aside); each game-copy diagnostic takes at most one, the first
// equal one not taken yet. The rest keep their order.
void subtract_game_diagnostics(std::vector<Diagnostic>& diagnostics, const std::vector<Diagnostic>& game);

// Computes the diagnostics `text` has as the content of the open document `uri` and publishes
// them with the document's version, unless the document was closed, lost its text or changed
// before the publication. A file that withholds its diagnostics publishes an empty list. With
// game diagnostics hidden, game files publish nothing and mod
// files drop what their game copy has too. Takes no lock while computing. With
// `only_if_changed`, nothing is sent when the document's last publication listed the same
// diagnostics.
void publish_document_diagnostics(ServerBackend& server, const std::string& uri, const std::string& text,
                                  bool only_if_changed = false);

}  // namespace kelm_lsp
