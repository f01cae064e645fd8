#pragma once
// What the handlers share: the server state and the schema slot, each behind its own
// read/write lock. Access goes through read() and write() with a function, so a lock is never
// held past the copy a handler takes, and never across sending, waiting for a blocking task or
// waiting for another handler.

#include "kelm_lsp/completion/builtin_candidates.h"
#include "kelm_lsp/documents/document_tree.h"
#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/editor/schema/editor_schema.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kelm_lsp {

enum class TargetRole : std::uint8_t { Game, Mod };

struct ScanTarget {
  std::filesystem::path path;
  TargetRole role = TargetRole::Mod;
  // A mod loaded because a workspace mod's descriptor names it: what it defines is read, but
  // its files are not the modder's, so their findings are not published.
  bool dependency = false;
  friend bool operator==(const ScanTarget&, const ScanTarget&) = default;
};

struct OpenDocument {
  std::optional<std::string> text;  // absent after an incremental change that failed to apply
  std::int32_t version = 0;
  // The tree of `text` for the requests that read the document's structure.
  std::shared_ptr<const DocumentTree> tree = std::make_shared<DocumentTree>();
};

// Built by the workspace refresh; immutable once built and shared by reference.
struct WorkspaceSnapshot;

struct ServerState {
  std::vector<ScanTarget> targets;
  // Built with the server from the catalogue and never changed.
  std::vector<CompletionCandidate> builtin_candidates = builtin_completion_candidates();
  std::map<std::string, OpenDocument> documents;  // by the URI's full text
  std::shared_ptr<const WorkspaceSnapshot> snapshot;
  bool show_game_diagnostics = false;
  // The dependencies that the workspace's mods name and that could not be found: what they may
  // define is unknown, so nothing a definition could answer is reported.
  std::vector<std::string> missing_dependencies;
  // From `initialized` until the first snapshot is installed: the workspace is being read.
  bool workspace_pending = false;
  // How editor positions count characters; UTF-16 until `initialize` agrees on another.
  kelm::game::eu4::editor::position::PositionEncoding position_encoding =
      kelm::game::eu4::editor::position::PositionEncoding::Utf16;
};

// Whether what the workspace defines is not known whole yet, or not at all.
inline bool workspace_incomplete(const ServerState& state) {
  return !state.missing_dependencies.empty() || (state.workspace_pending && !state.snapshot);
}

template <class T>
class Guarded {
 public:
  template <class F>
  auto read(F&& f) const {
    std::shared_lock lock(mutex_);
    return f(static_cast<const T&>(value_));
  }
  template <class F>
  auto write(F&& f) {
    std::unique_lock lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

using SchemaSlot = std::optional<kelm::game::eu4::editor::schema::EditorSchema>;

}  // namespace kelm_lsp
