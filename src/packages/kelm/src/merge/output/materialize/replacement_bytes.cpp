/*
 * Fetches a stored text and re-encodes it with the source file's content as reference, returning
 * the text as it is when re-encoding yields nothing.
 */
#include "merge/output/materialize/replacement_bytes.h"

#include "game/eu4/text/paradox_text.h"
#include "platform/fs/file.h"

namespace kelm::merge::output {

std::expected<std::optional<std::string>, error::MergeError> reviewed_replacement_bytes(
    const check::runtime::VerifiedAstStore& store, std::string_view mod_id, std::string_view game_path,
    const std::filesystem::path& source_file) {
  std::optional<std::string> text = store.source_text(mod_id, game_path);
  // A missing text is an empty result, not an error, and the source file is not read.
  if (!text) return std::nullopt;
  auto original = platform::fs::read_file_text(source_file);
  if (!original) return std::unexpected(error::MergeError::from_fs(std::move(original).error()));
  if (auto bytes = game::eu4::text::reencode_paradox_bytes(*original, *text)) return std::move(*bytes);
  return std::move(*text);
}

}  // namespace kelm::merge::output
