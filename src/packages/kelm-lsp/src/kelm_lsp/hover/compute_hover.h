#pragma once
// The body of the hover task: the annotation hover when the cursor is on an event-test
// annotation, the key hover of a localisation entry, else the document hover, and where that
// has nothing, what the workspace defines under the word. Runs on the blocking pool from owned
// copies and shared references, so no lock is held while it computes.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm_lsp/server/server_state.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kelm_lsp {

struct HoverInputs {
  std::filesystem::path path;  // the document's file
  std::optional<kelm::model::game_path::GamePathBuf> game_path;
  std::string text;
  kelm::game::eu4::editor::position::Position position;
  kelm::game::eu4::editor::position::PositionEncoding encoding =
      kelm::game::eu4::editor::position::PositionEncoding::Utf16;
  SchemaSlot schema;
  // Read for its schema workspace data and its index; null before the first snapshot.
  std::shared_ptr<const WorkspaceSnapshot> snapshot;
};

struct HoverAnswer {
  std::string markdown;
  kelm::game::eu4::editor::position::Range range;
  friend bool operator==(const HoverAnswer&, const HoverAnswer&) = default;
};

// None when neither hover has anything, or the answer's span has no position in the text.
std::optional<HoverAnswer> compute_hover(const HoverInputs& inputs);

}  // namespace kelm_lsp
