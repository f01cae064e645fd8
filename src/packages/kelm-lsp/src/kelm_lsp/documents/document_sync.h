#pragma once
// The editor's open documents: the four notifications that keep their texts, and the
// publications they start. They run on the documents lane, so they take effect in arrival
// order; each publication runs as a task of its own.

#include "kelm_lsp/server/backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kelm_lsp {

void handle_did_open(ServerBackend& server, const MessageContext& message);
void handle_did_change(ServerBackend& server, const MessageContext& message);
void handle_did_save(ServerBackend& server, const MessageContext& message);
void handle_did_close(ServerBackend& server, const MessageContext& message);

// One entry of a change notification's content changes: a whole new text without a range.
struct ContentChange {
  struct Place {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
  };
  std::optional<std::pair<Place, Place>> range;
  std::string text;

  // Throws nlohmann's exceptions for a malformed entry.
  static ContentChange from_json(const nlohmann::json& change);
};

// Applies one change to `text`: a whole text replaces it; a ranged one needs a known text and
// a range whose ends convert in `encoding` with the start not after the end, and otherwise
// leaves the text unknown.
void apply_content_change(std::optional<std::string>& text, const ContentChange& change,
                          kelm::game::eu4::editor::position::PositionEncoding encoding);

}  // namespace kelm_lsp
