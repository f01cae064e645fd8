/*
 * Turns a file on disk into a parsed script file and a digest of its bytes. Reading comes first,
 * then the digest, then decoding and parsing of the decoded text. A failed read is not thrown or
 * returned as an error: it gives a parsed file that carries the diagnostics, with no digest.
 */
#pragma once
// Test helper: reads, digests, decodes and parses one script file without the parse cache, as
// the parse function that document loading calls.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "game/eu4/script/parsed_script_file.h"
#include "game/eu4/script/parser/parser.h"
#include "game/eu4/text/paradox_text.h"
#include "model/game_path/game_path.h"
#include "platform/fs/file.h"
#include "platform/hash/blake3.h"

namespace kelm::testing {

inline std::pair<game::eu4::script::ParsedScriptFile, std::optional<game::eu4::script::ScriptFileDigest>> read_and_parse_uncached(
    std::string_view mod_id, const std::filesystem::path& root, std::string_view relative_path) {
  namespace script = game::eu4::script;
  // A path that does not parse as a game path is joined to the root as it stands, so the read is
  // still attempted.
  const auto game_path = model::game_path::GamePath::parse(relative_path);
  const std::filesystem::path location = game_path ? game_path->to_physical(root) : root / relative_path;
  const auto bytes = platform::fs::read_file_text(location);
  if (!bytes) {
    auto failed = script::parser::ParsedStatements::read_failure(bytes.error().os_text());
    return {script::ParsedScriptFile::make(
                mod_id, location,
                {script::parser::AstFile{std::string(relative_path), {}}, std::move(failed.diagnostics)}, false, ""),
            std::nullopt};
  }
  // Taken from the raw bytes, before decoding changes them.
  script::ScriptFileDigest digest{platform::hash::blake3_hex(*bytes), bytes->size()};
  std::string source = game::eu4::text::decode_paradox_bytes(*bytes).into_string();
  auto parsed = script::parser::parse_clausewitz_content(relative_path, source);
  // The source is moved only now, after parsing has used it.
  return {script::ParsedScriptFile::make(mod_id, location, std::move(parsed), false, std::move(source)), std::move(digest)};
}

}  // namespace kelm::testing
