#pragma once
// Reading one script file under a mod root: read, digest, decode, parse through the parse cache
// and classify. Never fails: an unreadable file carries its problem as a parse issue.

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "kelm/game/eu4/script/parsed_script_file.h"

namespace kelm::game::eu4::script {

[[nodiscard]] std::pair<ParsedScriptFile, std::optional<ScriptFileDigest>> read_and_parse_script_file(
    std::string_view mod_id, const std::filesystem::path& mod_root, std::string_view relative_path);

// The same without the digest.
[[nodiscard]] ParsedScriptFile parse_script_file(std::string_view mod_id, const std::filesystem::path& mod_root,
                                                 std::string_view relative_path);

}  // namespace kelm::game::eu4::script
