/*
 * Picks the dialect of a script from its file extension alone, without reading the file. One entry
 * point takes a filesystem path and the other a path text, and both share the same test for the
 * Lua extension.
 */
#include "kelm/game/eu4/script/parser/script_syntax.h"

namespace kelm::game::eu4::script::parser {

namespace {

bool is_lua_extension(std::string_view ext) {
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'l' && lower(ext[1]) == 'u' && lower(ext[2]) == 'a';
}

}  // namespace

ScriptSyntax script_syntax_for_physical_path(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  // The extension includes its dot, so fewer than two bytes means there is none, or a dot with
  // nothing after it.
  if (ext.size() < 2) return ScriptSyntax::Clausewitz;
  return is_lua_extension(std::string_view(ext).substr(1)) ? ScriptSyntax::Lua : ScriptSyntax::Clausewitz;
}

ScriptSyntax script_syntax_for_path_text(std::string_view path) {
  // Cutting to the last component first keeps a dot in a directory name, as in "a.lua/b", from
  // counting as an extension.
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character has no extension.
  if (dot == std::string_view::npos || dot == 0) return ScriptSyntax::Clausewitz;
  return is_lua_extension(name.substr(dot + 1)) ? ScriptSyntax::Lua : ScriptSyntax::Clausewitz;
}

std::string_view script_syntax_name(ScriptSyntax syntax) {
  return syntax == ScriptSyntax::Lua ? "lua" : "clausewitz";
}

}  // namespace kelm::game::eu4::script::parser
