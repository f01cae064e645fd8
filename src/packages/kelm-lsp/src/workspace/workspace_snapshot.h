#pragma once
// The workspace snapshot as the document diagnostics read it: what the build computed per file,
// and the diagnostics of game copies, which later publications add to.

#include "diagnostics/diagnostic.h"
#include "game/eu4/editor/schema/type_instance_index.h"
#include "model/game_path/game_path.h"
#include "model/semantic/semantic_index.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelm_lsp {

// Game path to the diagnostics of the file's copy under a game-role target; its own lock, held
// only to look up or to store.
class GameFileDiagnostics {
 public:
  std::optional<std::vector<Diagnostic>> find(const kelm::model::game_path::GamePathBuf& path) const {
    std::lock_guard lock(mutex_);
    const auto it = lists_.find(path);
    if (it == lists_.end()) return std::nullopt;
    return it->second;
  }
  void store(const kelm::model::game_path::GamePathBuf& path, std::vector<Diagnostic> diagnostics) const {
    std::lock_guard lock(mutex_);
    lists_.insert_or_assign(path, std::move(diagnostics));
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<kelm::model::game_path::GamePathBuf, std::vector<Diagnostic>> lists_;
};

struct WorkspaceSnapshot {
  // By physical path: the diagnostics of the analysis findings, and the BLAKE3 digest of the
  // text the build read. A document shows its findings only while its text has that digest.
  std::map<std::filesystem::path, std::vector<Diagnostic>> finding_diagnostics;
  std::map<std::filesystem::path, std::string> text_digests;
  GameFileDiagnostics game_file_diagnostics;
  kelm::game::eu4::editor::schema::TypeInstanceIndex schema_workspace;
  // The indexed workspace's localisation; absent when the build did not index the workspace.
  std::optional<std::vector<kelm::model::semantic::LocalisationDefinition>> localisation;
};

}  // namespace kelm_lsp
