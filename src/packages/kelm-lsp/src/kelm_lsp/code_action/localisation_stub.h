#pragma once
// The command of the localisation-stub quick fix, "kelm.createLocalisationStub" with the
// document's URI and the missing key: the key is added to the stub file of the mod that holds
// the document, "localisation/kelm_stubs_l_english.yml", with the key itself as its text.

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/backend.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelm_lsp {

inline constexpr std::string_view kCreateLocalisationStubCommand = "kelm.createLocalisationStub";

// The stub file's text with `key` added: a new file starts with the byte-order mark and the
// language line the game requires; a key the text already defines leaves it unchanged.
std::string with_localisation_stub(std::string text, std::string_view key);

// Adds the key to the stub file under `mod_root`, creating the file and its directory.
std::expected<void, std::string> create_localisation_stub(const std::filesystem::path& mod_root, std::string_view key);

// workspace/executeCommand: runs the stub command, then refreshes the workspace so that the
// key counts as defined. Answers null; an unknown command or unusable arguments are invalid
// parameters, a document outside every mod or a failed write an internal error.
std::expected<nlohmann::json, RpcError> handle_execute_command(ServerBackend& server, const MessageContext& message);

}  // namespace kelm_lsp
