#pragma once
// The index of an open document's own text, for a text the workspace snapshot did not index:
// a file not yet saved to disk, or edited since the snapshot read it. Navigation and symbols
// read it beside the snapshot, so an unsaved buffer is analysed as it stands.

#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm_lsp/server/locations.h"
#include "kelm_lsp/server/server_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelm_lsp {

struct BufferIndex {
  kelm::model::semantic::SemanticIndex index;
  std::string text;  // the text indexed
};

// None when the document is not open with a text, lies under no scan target, has an
// unportable path, or has exactly the text the snapshot indexed. The index's records carry the
// document's target label as mod id and its game path.
std::optional<BufferIndex> unindexed_buffer_index(const ServerState& state, std::string_view uri);

// A record of the buffer's index (line and byte column from 1) as a one-character location in
// the document, in `encoding`.
Location buffer_location(const BufferIndex& buffer, std::string_view uri, std::uint64_t line, std::uint64_t column,
                         kelm::game::eu4::editor::position::PositionEncoding encoding);

}  // namespace kelm_lsp
