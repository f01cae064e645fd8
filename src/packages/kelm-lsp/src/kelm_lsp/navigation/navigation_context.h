#pragma once
// What definition and references share: the preparation of a request (the snapshot, the
// document's place among the scan targets, the word under the cursor and its key), and the
// conversion of index records into editor locations.
//
// Both run while the state's read lock is held, so everything here borrows from the state.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/editor/workspace/workspace_session.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm_lsp/navigation/cursor_context.h"
#include "kelm_lsp/server/locations.h"
#include "kelm_lsp/server/server_state.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelm_lsp {

struct NavigationContext {
  const WorkspaceSnapshot* snapshot = nullptr;
  const kelm::game::eu4::editor::workspace::WorkspaceSession* workspace = nullptr;
  std::string_view uri;
  std::string_view text;  // the document's, empty when it is not open
  std::string label;  // the mod id the document's records carry in the index
  kelm::model::game_path::GamePathBuf game_path;
  std::uint32_t line = 0;   // the cursor's line, from 0
  std::size_t line_offset = 0;  // the byte offset of that line in `text`
  std::size_t column = 0;   // the cursor's byte column on that line
  Word word;
  std::optional<KeyContext> key;
};

// None without an indexed snapshot, for a URI that is no local file, a document under no scan
// target or with an unportable path, or a cursor on no word.
std::optional<NavigationContext> prepare_navigation(const ServerState& state, std::string_view uri,
                                                    kelm::game::eu4::editor::position::Position position);

// The key of the innermost block that holds the word under the cursor (`key = { ... word }`),
// none at the top level or for an unkeyed block.
std::optional<std::string_view> enclosing_block_key(const NavigationContext& context);

// The symbol references of the document's own records that start at the word under the cursor
// and carry its name.
std::vector<const kelm::model::semantic::SymbolReference*> references_at_cursor(const NavigationContext& context);

// Index records (a mod id, a game path, a line and a byte column from 1) as editor locations:
// one character at the record's place, in the negotiated encoding. Remembers each file's URI
// and, where a column has to be converted, its text, for the rest of one request.
class RecordLocator {
 public:
  explicit RecordLocator(const ServerState& state);

  std::optional<Location> locate(std::string_view mod_id, std::string_view game_path, std::uint64_t line,
                                 std::uint64_t column);
  template <class Record>
  std::optional<Location> locate(const Record& record) {
    return locate(record.mod_id, record.path, record.line, record.column);
  }

  // The URI of the file a record's mod id and game path resolve to.
  const std::string* uri_of(std::string_view mod_id, std::string_view game_path);

 private:
  struct File {
    const std::filesystem::path* path = nullptr;
    std::string uri;  // empty when the path makes none
    bool converted = false;  // whether columns past the map's need the text
    const ColumnMap* map = nullptr;
    std::optional<std::optional<std::string>> text;  // loaded on first need
  };
  File* file_of(std::string_view mod_id, std::string_view game_path);
  const std::optional<std::string>& text_of(File& file);

  const ServerState& state_;
  const kelm::game::eu4::editor::workspace::WorkspaceSession* workspace_ = nullptr;
  std::unordered_map<const std::filesystem::path*, File> files_;
};

}  // namespace kelm_lsp
