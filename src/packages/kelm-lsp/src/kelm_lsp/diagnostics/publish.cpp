/*
 * Turns the text of an open document into a published diagnostics list without holding a lock
 * during the computation. publish_document_diagnostics copies what it needs from the server state,
 * computes and filters the list, then reads the state again and sends only if the document and the
 * snapshot are still the ones it started from. Filtering either withholds everything for the file
 * or, with game diagnostics hidden, removes what the game's own copy reports too.
 */
#include "kelm_lsp/diagnostics/publish.h"

#include "kelm_lsp/diagnostics/document_diagnostics.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"

namespace kelm_lsp {
namespace {

using kelm::model::game_path::GamePathBuf;

// The state as copied under the read lock. DiagnosticInputs only borrows from it, so the view must
// outlive the computation; its shared pointer keeps the snapshot alive even if the server installs
// another meanwhile.
struct DocumentView {
  std::int32_t version = 0;
  std::vector<ScanTarget> targets;
  std::shared_ptr<const WorkspaceSnapshot> snapshot;
  bool show_game_diagnostics = false;
  PositionEncoding encoding = PositionEncoding::Utf16;
  bool workspace_incomplete = false;
};

// The document's version when it is open with exactly `text`.
std::optional<std::int32_t> current_version(const ServerState& state, const std::string& uri, const std::string& text) {
  const auto it = state.documents.find(uri);
  if (it == state.documents.end() || !it->second.text || *it->second.text != text) return std::nullopt;
  return it->second.version;
}

void hide_game_diagnostics(std::vector<Diagnostic>& diagnostics, const std::filesystem::path& path,
                           const DiagnosticInputs& inputs) {
  const auto target = deepest_scan_target(inputs.targets, path);
  if (!target) return;
  auto game_path = GamePathBuf::from_physical(target->path, path);
  if (target->role == TargetRole::Game) {
    diagnostics.clear();
    return;
  }
  // A path that does not convert has no game copy to look up, so its diagnostics stay as they are.
  if (!game_path) return;
  subtract_game_diagnostics(diagnostics, game_file_diagnostics(*game_path, inputs));
}

}  // namespace

bool withholds_diagnostics(const std::filesystem::path& path, std::span<const ScanTarget> targets,
                           const WorkspaceSnapshot* snapshot) {
  if (snapshot && snapshot->replaced_files.contains(path)) return true;
  const auto target = deepest_scan_target(targets, path);
  return target && target->dependency;
}

void subtract_game_diagnostics(std::vector<Diagnostic>& diagnostics, const std::vector<Diagnostic>& game) {
  // Marks the game diagnostics already used up: with three equal ones in the document and two in
  // the game copy, the first two go and the third stays. Captured by reference, the marks hold
  // even if the algorithm copies the predicate.
  std::vector<bool> taken(game.size(), false);
  std::erase_if(diagnostics, [&](const Diagnostic& d) {
    for (std::size_t i = 0; i < game.size(); ++i) {
      const Diagnostic& g = game[i];
      if (taken[i] || g.code != d.code || g.severity != d.severity || g.source != d.source || g.message != d.message)
        continue;
      taken[i] = true;
      return true;
    }
    return false;
  });
}

void publish_document_diagnostics(ServerBackend& server, const std::string& uri, const std::string& text,
                                  bool only_if_changed) {
  const auto path = uri_to_file_path(uri);
  if (!path) return;
  const auto view = server.state.read([&](const ServerState& state) -> std::optional<DocumentView> {
    const auto version = current_version(state, uri, text);
    if (!version) return std::nullopt;
    return DocumentView{*version,          state.targets,           state.snapshot, state.show_game_diagnostics,
                        state.position_encoding, workspace_incomplete(state)};
  });
  // The document was closed or edited before this task ran, so its text is no longer worth
  // computing.
  if (!view) return;
  const SchemaSlot schema = server.schema_slot.read([](const SchemaSlot& slot) { return slot; });

  const DiagnosticInputs inputs{view->snapshot.get(), view->targets, schema ? &*schema : nullptr, view->encoding,
                                view->workspace_incomplete};
  std::vector<Diagnostic> diagnostics;
  if (!withholds_diagnostics(*path, view->targets, view->snapshot.get())) {
    diagnostics = document_diagnostics(*path, text, inputs);
    // With nothing to subtract from, the game copy is neither looked up nor computed.
    if (!view->show_game_diagnostics && !diagnostics.empty()) hide_game_diagnostics(diagnostics, *path, inputs);
  }
  server.diagnostics_computed(text);

  // An explicit array, because a default json value is null and an empty result must still be sent
  // as a list.
  nlohmann::json list = nlohmann::json::array();
  for (const Diagnostic& d : diagnostics) list.push_back(to_json(d));
  nlohmann::json params = {{"uri", uri}, {"version", view->version}, {"diagnostics", std::move(list)}};
  // Queued while the state is still read: no edit can come between the check and the queue,
  // so a run that passed its check never lands behind the run of a later version.
  // Nor one computed against a snapshot that has since been replaced: the refresh that
  // installed the new one publishes every open document again.
  server.state.read([&](const ServerState& state) {
    // An empty version, from a closed or edited document, also compares unequal and stops here.
    if (current_version(state, uri, text) != view->version || state.snapshot != view->snapshot) return;
    if (only_if_changed) server.publish_diagnostics_if_changed(params);
    else server.publish_diagnostics(std::move(params));
  });
}

}  // namespace kelm_lsp
