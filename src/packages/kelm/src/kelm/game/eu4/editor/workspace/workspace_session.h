#pragma once
// The indexed workspace of the language server: the semantic index of every indexed file, the
// sorted list of those files, the findings of the visibility analysis and the file table. Built
// whole by each workspace refresh, then only read.

#include "kelm/game/eu4/editor/workspace/workspace_files.h"
#include "kelm/model/analysis/finding.h"
#include "kelm/model/semantic/semantic_index.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::workspace {

struct WorkspaceSession {
  model::semantic::SemanticIndex index;
  std::vector<std::filesystem::path> indexed_files;  // sorted by components, no repeats
  std::vector<model::analysis::Finding> findings;
  WorkspaceFiles files;

  const std::filesystem::path* resolve_path(std::string_view mod_id, std::string_view relative_path) const {
    return files.get(mod_id, relative_path);
  }

  // The definitions whose lookup name (an event's id; the id field of the other kinds) is
  // `name`, of `kind` when one is given, in index order.
  std::vector<const model::semantic::SymbolDefinition*> find_definitions(
      std::string_view name, std::optional<model::semantic::SymbolKind> kind = std::nullopt) const;

  friend bool operator==(const WorkspaceSession&, const WorkspaceSession&) = default;
};

}  // namespace kelm::game::eu4::editor::workspace
