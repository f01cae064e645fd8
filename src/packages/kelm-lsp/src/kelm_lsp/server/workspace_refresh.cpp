// The workspace refresh: one build at a time, installed whole, then every indexed file's
// diagnostics published.

#include "kelm_lsp/diagnostics/publish.h"
#include "kelm_lsp/server/backend.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <fmt/format.h>

#include <exception>
#include <set>

namespace kelm_lsp {
namespace {

using kelm::model::game_path::GamePathBuf;

struct PublishView {
  std::vector<ScanTarget> targets;
  bool show_game_diagnostics = false;
};

// A closed file's list with game diagnostics hidden: a game file shows nothing, a mod file
// what its game copy does not have, as far as the snapshot knows that copy.
void hide_game_diagnostics(std::vector<Diagnostic>& list, const std::filesystem::path& path,
                           const WorkspaceSnapshot& snapshot, const PublishView& view) {
  const auto target = deepest_scan_target(view.targets, path);
  if (!target) return;
  if (target->role == TargetRole::Game) {
    list.clear();
    return;
  }
  const auto game_path = GamePathBuf::from_physical(target->path, path);
  if (!game_path) return;
  if (const auto game = snapshot.game_file_diagnostics.find(*game_path)) subtract_game_diagnostics(list, *game);
}

void publish_closed(ServerBackend& server, const std::string& uri, const std::filesystem::path& path,
                    const WorkspaceSnapshot& snapshot, const PublishView& view) {
  const auto found = snapshot.all_diagnostics.find(path);
  std::vector<Diagnostic> list = found == snapshot.all_diagnostics.end() ? std::vector<Diagnostic>{} : found->second;
  if (!view.show_game_diagnostics && !list.empty()) hide_game_diagnostics(list, path, snapshot, view);
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic& d : list) diagnostics.push_back(to_json(d));
  server.publish_diagnostics({{"uri", uri}, {"diagnostics", std::move(diagnostics)}});
}

void publish_workspace(ServerBackend& server, const WorkspaceSnapshot& snapshot) {
  const PublishView view = server.state.read([](const ServerState& state) {
    return PublishView{state.targets, state.show_game_diagnostics};
  });
  // Every open document first, by the URI the editor gave, whether or not it is on disk: its
  // workspace findings and schema findings change with the snapshot. Each is published from
  // its text at this moment, so an edit made during the build is reflected.
  const auto open_documents = server.state.read([](const ServerState& state) {
    std::vector<std::pair<std::string, std::string>> open;
    for (const auto& [uri, document] : state.documents)
      if (document.text) open.emplace_back(uri, *document.text);
    return open;
  });
  std::set<std::filesystem::path> published;
  for (const auto& [uri, text] : open_documents) {
    if (const auto path = uri_to_file_path(uri)) published.insert(*path);
    publish_document_diagnostics(server, uri, text);
  }
  for (const std::filesystem::path& path : snapshot.workspace->indexed_files) {
    if (!path.is_absolute() || published.contains(path)) continue;
    const std::string uri = file_path_to_uri(path);
    const auto open_text = server.state.read([&](const ServerState& state) -> std::optional<std::string> {
      const auto it = state.documents.find(uri);
      return it == state.documents.end() ? std::nullopt : it->second.text;
    });
    if (open_text) publish_document_diagnostics(server, uri, *open_text);
    else publish_closed(server, uri, path, snapshot, view);
  }
}

std::size_t diagnostic_count(const WorkspaceSnapshot& snapshot) {
  std::size_t count = 0;
  for (const auto& [path, list] : snapshot.all_diagnostics) count += list.size();
  return count;
}

}  // namespace

void ServerBackend::refresh_workspace() {
  {
    std::lock_guard lock(refresh_mutex_);
    if (refresh_running_) {
      refresh_requested_ = true;
      return;
    }
    refresh_running_ = true;
  }
  for (;;) {
    refresh_once();
    std::lock_guard lock(refresh_mutex_);
    if (!refresh_requested_ || abandoned_) {
      refresh_running_ = false;
      return;
    }
    refresh_requested_ = false;
  }
}

void ServerBackend::refresh_once() {
  if (!build_) return;
  auto [targets, encoding] = state.read([](const ServerState& s) { return std::pair(s.targets, s.position_encoding); });
  auto schema = schema_slot.read([](const SchemaSlot& slot) { return slot; });
  auto built = run_blocking([this, targets = std::move(targets), schema = std::move(schema), encoding] {
    return build_(targets, schema, encoding, abandoned_);
  });
  std::shared_ptr<const WorkspaceSnapshot> snapshot;
  try {
    snapshot = built.get();
  } catch (const std::exception& e) {
    if (!abandoned_) log(LogType::Error, fmt::format("kelm lsp failed to build workspace candidates: {}", e.what()));
    return;
  }
  if (!snapshot) return;
  const std::size_t candidates = snapshot->candidates.size();
  const std::size_t diagnostics = diagnostic_count(*snapshot);
  state.write([&](ServerState& s) { s.snapshot = snapshot; });
  for (const std::string& warning : snapshot->warnings) log(LogType::Warning, warning);
  if (snapshot->workspace) publish_workspace(*this, *snapshot);
  log(LogType::Info,
      fmt::format("kelm lsp workspace snapshot loaded: {} candidates, {} diagnostics", candidates, diagnostics));
}

}  // namespace kelm_lsp
