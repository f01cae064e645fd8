#pragma once
// The bytes a reviewed replacement of a contributor file is staged with: the final bytes the
// reviewed-input stage stored beside the replacement, already in the encoding the file had, so
// that a Windows-1252 file's accented names stay readable in game.

#include <optional>
#include <string>
#include <string_view>

#include "kelm/input/inventory/verified_ast_store.h"

namespace kelm::merge::output {

// None when the store holds no replacement for (mod, game path).
std::optional<std::string> reviewed_replacement_bytes(const check::runtime::VerifiedAstStore& store,
                                                      std::string_view mod_id, std::string_view game_path);

}  // namespace kelm::merge::output
