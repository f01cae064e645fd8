#pragma once
// The command of the localisation-stub quick fix, "kelm.createLocalisationStub" with the
// document's URI and the missing key: the server asks the editor (workspace/applyEdit) to add
// the key to the stub file of the mod that holds the document,
// "localisation/kelm_stubs_l_english.yml", with the key itself as its text. The editor makes the
// change in its buffer, where it can be undone, and the file is written when the user saves it;
// a stub file that does not exist yet is first made on disk holding only the byte-order mark.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelm_lsp {

inline constexpr std::string_view kCreateLocalisationStubCommand = "kelm.createLocalisationStub";

// The workspace edit that adds `key` to the stub file at `uri` whose text (without its
// byte-order mark) is `text`; an empty file gets the language line the game requires first.
// None when the text defines the key already.
std::optional<nlohmann::json> localisation_stub_edit(const std::string& uri, std::string_view text, std::string_view key,
                                                     kelm::game::eu4::editor::position::PositionEncoding encoding);

// workspace/executeCommand: sends the stub's edit to the editor and answers null without
// waiting for it. An unknown command or unusable arguments are invalid parameters, a document
// outside every mod an internal error.
std::expected<nlohmann::json, RpcError> handle_execute_command(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
