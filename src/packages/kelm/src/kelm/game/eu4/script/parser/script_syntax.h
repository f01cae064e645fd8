#pragma once
// The two dialects of script text: the game's Clausewitz script and the Lua of the defines files.
// They differ only in the tokeniser and in whether the recovery pass runs.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kelm::game::eu4::script::parser {

enum class ScriptSyntax : std::uint8_t { Clausewitz = 0, Lua = 1 };

// Lua when the extension is "lua" ignoring ASCII case; Clausewitz otherwise (no extension,
// another extension, or one that is not valid UTF-8).
ScriptSyntax script_syntax_for_physical_path(const std::filesystem::path& path);
// The same rule applied to the last component of a game-relative path text.
ScriptSyntax script_syntax_for_path_text(std::string_view path);

std::string_view script_syntax_name(ScriptSyntax syntax);

}  // namespace kelm::game::eu4::script::parser
