#pragma once
// The symbols of an indexed workspace (script definitions, localisation keys, interface
// definitions), each at its file, line and byte column, sorted once for every request that
// lists or searches them. Names point into the workspace's index, which outlives the list.

#include "kelm/game/eu4/editor/workspace/workspace_session.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_lsp {

// What a symbol is, in the order the list takes the records.
enum class SymbolContainer : std::uint8_t {
  ScriptedEffect,
  ScriptedTrigger,
  Event,
  Decision,
  DiplomaticAction,
  TriggeredModifier,
  MissionSeries,
  Mission,
  Localisation,
  Ui,
};

// "scripted_effect", ..., "localisation", "ui".
std::string_view container_name(SymbolContainer container);
// The protocol's symbol kind: Function, Event, Method, Variable, String or Object.
int protocol_symbol_kind(SymbolContainer container);

struct SymbolFile {
  std::filesystem::path path;
  std::string uri;
};

struct IndexedSymbol {
  std::string_view name;
  std::uint32_t file = 0;    // in SymbolList::files
  std::uint32_t line = 0;    // from 0
  std::uint32_t column = 0;  // bytes from 0
  SymbolContainer container = SymbolContainer::ScriptedEffect;
};

struct SymbolList {
  std::vector<SymbolFile> files;        // sorted by URI
  std::vector<IndexedSymbol> symbols;  // by name bytewise, then URI, line and column
};

// Calls `visit(name, mod_id, path, line, column, container)` for every symbol record of
// `index` (line and byte column from 1), in container order; an interface element once, though
// the index records it at its key and at its name.
void visit_index_symbols(
    const kelm::model::semantic::SemanticIndex& index,
    const std::function<void(std::string_view, std::string_view, std::string_view, std::uint64_t, std::uint64_t,
                             SymbolContainer)>& visit);

// Records whose file does not resolve in the session give no symbol.
SymbolList build_symbol_list(const kelm::game::eu4::editor::workspace::WorkspaceSession& session);

// A snapshot's symbol list, built by the first request that needs it.
class SymbolListCell {
 public:
  const SymbolList& get(const kelm::game::eu4::editor::workspace::WorkspaceSession& session) const {
    std::call_once(built_, [&] { list_ = build_symbol_list(session); });
    return list_;
  }

 private:
  mutable std::once_flag built_;
  mutable SymbolList list_;
};

}  // namespace kelm_lsp
