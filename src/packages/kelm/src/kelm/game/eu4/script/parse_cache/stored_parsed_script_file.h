#pragma once
// The stored form of parsed script files, as a base snapshot keeps them: a sequence of records
// of nine fields (mod id, path, relative path, file kind, module name, the syntax tree as its
// path and statements, source, parse issues, cache flag) in the compact binary record encoding.
// This file is the only place that converts parsed files to and from that form.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/platform/cache_store/codec.h"

namespace kelm::game::eu4::script::parse_cache {

// A stored record as read back, before the owner attaches a physical path and a family.
struct StoredParsedScriptFile {
  std::string mod_id;
  std::string path;
  std::string relative_path;  // validated as a game path
  std::string file_kind;
  std::string module_name;
  parser::AstFile ast;
  std::string source;
  std::vector<model::semantic::ParseIssue> parse_issues;
  bool parse_cache_hit = false;
};

// Where one stored record lies in the bytes of a sequence, with the two fields that key it.
struct StoredParsedScriptPlace {
  std::string mod_id;
  std::string relative_path;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Encodes the borrowed files as stored records, without copying their trees. Each record's
// `path` is written empty (readers rebuild it from their game root) and `parse_cache_hit` true.
// The buffer is sized exactly before it is written.
platform::cache_store::Bytes encode_stored_parsed_script_files(std::span<const ParsedScriptFile* const> files);

// Decodes a sequence of stored records; every relative path and issue path is validated.
std::expected<std::vector<StoredParsedScriptFile>, platform::cache_store::DecodeError>
decode_stored_parsed_script_files(platform::cache_store::ByteView bytes);

// Validates a sequence as the decoder above does, one record at a time, and keeps only where
// each record lies, so that a reader can decode the files it is asked for and no others.
std::expected<std::vector<StoredParsedScriptPlace>, platform::cache_store::DecodeError>
locate_stored_parsed_script_files(platform::cache_store::ByteView bytes);

// Decodes the one record at `place` of the bytes that were located.
std::expected<StoredParsedScriptFile, platform::cache_store::DecodeError> decode_stored_parsed_script_file(
    platform::cache_store::ByteView bytes, const StoredParsedScriptPlace& place);

}  // namespace kelm::game::eu4::script::parse_cache
