#pragma once
// The editor's open documents: the four notifications that keep their texts, and the
// publications they start. They run on the documents lane, so they take effect in arrival
// order; each publication runs as a task of its own.

#include "server/backend.h"

#include <optional>
#include <string>

namespace kelm_lsp {

void handle_did_open(ServerBackend& server, const MessageContext& message);
void handle_did_change(ServerBackend& server, const MessageContext& message);
void handle_did_save(ServerBackend& server, const MessageContext& message);
void handle_did_close(ServerBackend& server, const MessageContext& message);

// Applies one content change to `text`: a change without a range replaces it whole; a ranged
// one needs a known text and a range whose ends convert in `encoding`, start not after end,
// and otherwise leaves the text unknown.
void apply_content_change(std::optional<std::string>& text, const nlohmann::json& change,
                          kelm::game::eu4::editor::position::PositionEncoding encoding);

}  // namespace kelm_lsp
