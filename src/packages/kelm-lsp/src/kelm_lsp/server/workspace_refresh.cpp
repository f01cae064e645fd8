// The workspace refresh: one build at a time, installed whole, then every indexed file's
// diagnostics published.

#include "kelm_lsp/diagnostics/publish.h"
#include "kelm_lsp/server/backend.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"
#include "kelm_lsp/workspace/workspace_update.h"
#include "kelm_lsp/diagnostics/document_diagnostics.h"

#include <fmt/format.h>

#include <exception>
#include <set>
#include <tuple>
#include <utility>

namespace kelm_lsp {
namespace {

using kelm::model::game_path::GamePathBuf;

// Copied from the state in a single read, so one refresh judges all its closed files by the same
// targets and flags and holds no lock while it publishes.
struct PublishView {
  std::vector<ScanTarget> targets;
  bool show_game_diagnostics = false;
  bool workspace_incomplete = false;
};

// A closed file's list with game diagnostics hidden: a game file shows nothing, a mod file
// what its game copy does not have, as far as the snapshot knows that copy.
void hide_game_diagnostics(std::vector<Diagnostic>& list, const std::filesystem::path& path,
                           const WorkspaceSnapshot& snapshot, const PublishView& view) {
  // Without a target there is no role to judge by, so the list stays as it is.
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

// Null means the snapshot has no entry for the file, which list_changed tells apart from an entry
// with an empty list. The pointer is good only as long as the snapshot lives.
const std::vector<Diagnostic>* listed(const WorkspaceSnapshot& snapshot, const std::filesystem::path& path) {
  const auto found = snapshot.all_diagnostics.find(path);
  return found == snapshot.all_diagnostics.end() ? nullptr : &found->second;
}

void publish_closed(ServerBackend& server, const std::string& uri, const std::filesystem::path& path,
                    const WorkspaceSnapshot& snapshot, const PublishView& view) {
  // A withheld file is treated like one without findings. It still goes through to the end with an
  // empty array, because in the protocol an empty list clears what the client showed before.
  const auto* found = withholds_diagnostics(path, view.targets, &snapshot) ? nullptr : listed(snapshot, path);
  std::vector<Diagnostic> list = found ? *found : std::vector<Diagnostic>{};
  if (!view.show_game_diagnostics && !list.empty()) hide_game_diagnostics(list, path, snapshot, view);
  if (view.workspace_incomplete) drop_workspace_answerable(list);
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic& d : list) diagnostics.push_back(to_json(d));
  server.publish_diagnostics_if_changed({{"uri", uri}, {"diagnostics", std::move(diagnostics)}});
}

bool list_changed(const std::filesystem::path& path, const WorkspaceSnapshot& snapshot, const WorkspaceSnapshot& previous) {
  const auto* now = listed(snapshot, path);
  const auto* before = listed(previous, path);
  // The first test catches an entry that appeared or vanished. The second can dereference `before`
  // because a non-null `now` only reaches it when `before` is non-null too.
  return (now == nullptr) != (before == nullptr) || (now && *now != *before);
}

// The game paths of the files under game-role targets whose lists changed: a mod file at one
// of them hides what its game copy has, so its list may change too.
std::set<std::string> changed_game_copies(const WorkspaceSnapshot& snapshot, const WorkspaceSnapshot& previous,
                                          const PublishView& view) {
  std::set<std::string> out;
  for (const std::filesystem::path& path : snapshot.workspace->indexed_files) {
    const auto target = deepest_scan_target(view.targets, path);
    if (!target || target->role != TargetRole::Game || !list_changed(path, snapshot, previous)) continue;
    if (auto game_path = GamePathBuf::from_physical(target->path, path)) out.insert(std::string(game_path->as_str()));
  }
  return out;
}

// Whether the refresh publishes a file again: every file after the first build; afterwards a
// file whose list changed, or whose game copy's did.
bool needs_publishing(const std::filesystem::path& path, const WorkspaceSnapshot& snapshot,
                      const WorkspaceSnapshot* previous, const std::set<std::string>& game_copies,
                      const PublishView& view) {
  if (!previous || list_changed(path, snapshot, *previous)) return true;
  // With no changed game copy the path lookups below cannot find anything, so they are skipped.
  if (game_copies.empty()) return false;
  const auto target = deepest_scan_target(view.targets, path);
  if (!target) return false;
  const auto game_path = GamePathBuf::from_physical(target->path, path);
  // For example, when the game's events/a.txt gains a finding, a mod's events/a.txt is published
  // again although its own list is the same, since the findings subtracted from it have changed.
  return game_path && game_copies.contains(std::string(game_path->as_str()));
}

// The snapshot must hold a workspace; refresh_once checks that before the call. `previous` is null
// after the first build, and then no file is skipped as unchanged.
void publish_workspace(ServerBackend& server, const WorkspaceSnapshot& snapshot, const WorkspaceSnapshot* previous) {
  const PublishView view = server.state.read([](const ServerState& state) {
    return PublishView{state.targets, state.show_game_diagnostics, workspace_incomplete(state)};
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
  // Open files are remembered by path, not URI, because an editor may spell a URI differently from
  // file_path_to_uri. The loop over indexed files would otherwise publish such a file a second
  // time.
  std::set<std::filesystem::path> published;
  for (const auto& [uri, text] : open_documents) {
    if (const auto path = uri_to_file_path(uri)) published.insert(*path);
    publish_document_diagnostics(server, uri, text, previous != nullptr);
  }
  // Only hidden game diagnostics make a mod file's list depend on its game copy, so the comparison
  // is left out when they are shown.
  const auto game_copies = previous && !view.show_game_diagnostics ? changed_game_copies(snapshot, *previous, view)
                                                                      : std::set<std::string>{};
  for (const std::filesystem::path& path : snapshot.workspace->indexed_files) {
    if (!path.is_absolute() || published.contains(path)) continue;
    if (!needs_publishing(path, snapshot, previous, game_copies, view)) continue;
    const std::string uri = file_path_to_uri(path);
    // Looked up again because the document may have been opened after the list above was taken.
    // Its live text then takes the place of the snapshot's findings.
    const auto open_text = server.state.read([&](const ServerState& state) -> std::optional<std::string> {
      const auto it = state.documents.find(uri);
      return it == state.documents.end() ? std::nullopt : it->second.text;
    });
    if (open_text) publish_document_diagnostics(server, uri, *open_text, true);
    else publish_closed(server, uri, path, snapshot, view);
  }
}

std::size_t diagnostic_count(const WorkspaceSnapshot& snapshot) {
  std::size_t count = 0;
  for (const auto& [path, list] : snapshot.all_diagnostics) count += list.size();
  return count;
}

void log_loaded(ServerBackend& server, const WorkspaceSnapshot& snapshot) {
  server.log(LogType::Info, fmt::format("kelm lsp workspace snapshot loaded: {} candidates, {} diagnostics",
                                        snapshot.candidates.size(), diagnostic_count(snapshot)));
}

}  // namespace

// Merges overlapping requests. The first caller becomes the runner and loops until nothing is
// left; a caller that finds it running only records its request and returns, so a return does not
// mean the refresh is done. An empty `saved` asks for a whole build. Saves of two files during one
// build lead to a single further pass with both paths.
void ServerBackend::refresh_workspace(std::vector<std::filesystem::path> saved) {
  {
    std::lock_guard lock(refresh_mutex_);
    if (saved.empty()) whole_requested_ = true;
    saved_requested_.insert(saved_requested_.end(), saved.begin(), saved.end());
    if (refresh_running_) return;
    refresh_running_ = true;
  }
  for (;;) {
    std::vector<std::filesystem::path> paths;
    bool whole = false;
    {
      std::lock_guard lock(refresh_mutex_);
      // Finding no work and clearing refresh_running_ must happen under the same lock. If they
      // were split, a request recorded in between would see a runner that is about to leave, and
      // nobody would serve it.
      if ((!whole_requested_ && saved_requested_.empty()) || abandoned_) {
        refresh_running_ = false;
        return;
      }
      // Taking the requests out before the build leaves the fields empty, so whatever arrives
      // meanwhile is kept for the next pass.
      paths = std::exchange(saved_requested_, {});
      whole = std::exchange(whole_requested_, false);
    }
    refresh_once(paths, whole);
  }
}

// Makes one pass: updates the previous snapshot for the saved files or builds a new one, installs
// it, then publishes. A whole request takes precedence over saved paths.
void ServerBackend::refresh_once(const std::vector<std::filesystem::path>& saved, bool whole) {
  if (!build_) {
    // With no snapshot ever coming, a flag left set would keep workspace_incomplete true for good.
    state.write([](ServerState& s) { s.workspace_pending = false; });
    return;
  }
  // The inputs are copied out, so no lock is held during the build. Holding `previous` also keeps
  // the old snapshot alive for the comparison in publish_workspace.
  const std::vector<ScanTarget> targets = state.read([](const ServerState& s) { return s.targets; });
  const PositionEncoding encoding = state.read([](const ServerState& s) { return s.position_encoding; });
  std::shared_ptr<const WorkspaceSnapshot> previous = state.read([](const ServerState& s) { return s.snapshot; });
  const SchemaSlot schema = schema_slot.read([](const SchemaSlot& slot) { return slot; });
  std::shared_ptr<const WorkspaceSnapshot> snapshot;
  try {
    if (!whole && previous) {
      // The lambda may capture locals by reference because get() blocks until the task has
      // finished; get() also rethrows the task's exception here.
      auto update = run_blocking([&] {
                      return update_workspace_snapshot(*previous, targets, schema ? &*schema : nullptr, saved,
                                                       SnapshotBuildOptions{encoding, &abandoned_});
                    }).get();
      // Nothing is installed or published, though the log still reports the snapshot as loaded.
      if (update.kind == SnapshotUpdate::Kind::Unchanged) {
        log_loaded(*this, *previous);
        return;
      }
      snapshot = std::move(update.snapshot);
    }
    // Reached without a snapshot after a whole request, when there was no previous one, or when
    // the update returned none.
    if (!snapshot)
      snapshot = run_blocking([this, &targets, &schema, encoding] { return build_(targets, schema, encoding, abandoned_); })
                     .get();
  } catch (const std::exception& e) {
    // An abandoned build may end by throwing, which is not worth an error message. The previous
    // snapshot stays installed after a failure.
    if (!abandoned_) log(LogType::Error, fmt::format("kelm lsp failed to build workspace candidates: {}", e.what()));
    state.write([](ServerState& s) { s.workspace_pending = false; });
    return;
  }
  if (!snapshot) return;
  // Both fields change under one lock, so no reader sees a workspace that is neither pending nor
  // loaded. This comes before publish_workspace, which gives publish_document_diagnostics the
  // server and not this snapshot.
  state.write([&](ServerState& s) {
    s.snapshot = snapshot;
    s.workspace_pending = false;
  });
  for (const std::string& warning : snapshot->warnings) log(LogType::Warning, warning);
  if (snapshot->workspace) publish_workspace(*this, *snapshot, previous.get());
  previous.reset();
  log_loaded(*this, *snapshot);
}

}  // namespace kelm_lsp
