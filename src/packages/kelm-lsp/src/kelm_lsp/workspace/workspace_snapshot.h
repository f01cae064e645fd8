#pragma once
// The language server's picture of every game and mod file under its scan targets, built whole
// by each workspace refresh and shared by reference: completion candidates, the indexed
// workspace, the schema's workspace data and every file's diagnostics. It keeps no syntax tree
// and no text; a file's text survives only as its digest.

#include "kelm_lsp/completion/completion_candidate.h"
#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/editor/schema/localisation_diagnostics.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/editor/workspace/workspace_session.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/text_set.h"
#include "kelm_lsp/symbols/symbol_list.h"
#include "kelm_lsp/workspace/column_map.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelm_lsp {

// Game path to the diagnostics of the file's copy under a game-role target; its own lock, held
// only to look up or to store.
class GameFileDiagnostics {
 public:
  using Lists = std::map<kelm::model::game_path::GamePathBuf, std::vector<Diagnostic>>;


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
  void assign(Lists lists) const {
    std::lock_guard lock(mutex_);
    lists_ = std::move(lists);
  }
  Lists copy() const {
    std::lock_guard lock(mutex_);
    return lists_;
  }

 private:
  mutable std::mutex mutex_;
  mutable Lists lists_;
};

using DiagnosticsByPath = std::map<std::filesystem::path, std::vector<Diagnostic>>;

struct WorkspaceSnapshot;

// Drops the calls of scripted effects and triggers named like a province group, and of
// triggers named like an advisor type: the files that build the index hold neither the map
// files nor the advisor types, so it takes such a block for a call.
void drop_non_calls(kelm::model::semantic::SemanticIndex& index, const WorkspaceSnapshot& snapshot);

struct WorkspaceSnapshot {
  std::vector<CompletionCandidate> candidates;  // all of rank 4, sorted by label
  std::vector<std::string> warnings;            // in the order the build met them
  // The indexed workspace, with the records the requests read (`keep_answered_records`); absent
  // in a snapshot that did not index one.
  std::optional<kelm::game::eu4::editor::workspace::WorkspaceSession> workspace;
  kelm::game::eu4::editor::schema::TypeInstanceIndex schema_workspace;
  // By physical path: every diagnostic the build computed for the file; those of the analysis
  // findings alone; and the BLAKE3 digest of the text the build read. A document shows its
  // findings only while its text has that digest.
  DiagnosticsByPath all_diagnostics;
  DiagnosticsByPath finding_diagnostics;
  std::map<std::filesystem::path, std::string> text_digests;
  GameFileDiagnostics game_file_diagnostics;
  // The files the build did not read because a later target ships one at the same game path:
  // the game never reads them, so they define nothing and get no diagnostics.
  std::set<std::filesystem::path> replaced_files;
  // Where each indexed script file's lines first hold a non-ASCII byte.
  std::map<std::filesystem::path, ColumnMap> column_maps;

  // The areas, regions, province groups, trade companies and colonial regions the targets name:
  // a block keyed by one is a scope of provinces, no call.
  kelm::util::TextSet province_groups;
  // The advisor types of the targets' common/advisortypes: each is a trigger of its own.
  kelm::util::TextSet advisor_types;
  // The modifiers the targets' modifier files define or their blocks add as hidden timers; empty
  // without the game, whose modifiers most mods use (no modifier finding is made then).
  kelm::util::TextSet modifier_names;

  // The keys of the workspace's localisation entries, which the index holds.
  kelm::game::eu4::editor::schema::KnownLocalisationKeys localisation_keys;

  // The workspace's symbols, sorted on first use by the symbol requests.
  SymbolListCell symbols;

  // What the localisation diagnostics take; none without a workspace.
  const kelm::game::eu4::editor::schema::KnownLocalisationKeys* localisation() const {
    return workspace ? &localisation_keys : nullptr;
  }
};

}  // namespace kelm_lsp
