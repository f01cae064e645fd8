#pragma once
// The bytes a reviewed replacement of a contributor file is staged with: the replacement text
// in the encoding the file had, so that a Windows-1252 file's accented names stay readable in
// game.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "check/runtime/verified_ast_store.h"
#include "merge/error/merge_error.h"

namespace kelm::merge::output {

// None when the store holds no replacement for (mod, game path). Otherwise the replacement
// re-encoded like `source_file` (read for that), or the replacement's own UTF-8 text when the
// file's encoding cannot carry it (UTF-16, a character Windows-1252 lacks).
std::expected<std::optional<std::string>, error::MergeError> reviewed_replacement_bytes(
    const check::runtime::VerifiedAstStore& store, std::string_view mod_id, std::string_view game_path,
    const std::filesystem::path& source_file);

}  // namespace kelm::merge::output
