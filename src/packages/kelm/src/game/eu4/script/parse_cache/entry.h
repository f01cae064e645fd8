#pragma once
// The content of one parse cache file: a record of the format version, the content key and the
// first-pass parse result, in the compact binary record encoding.

#include <expected>
#include <string>
#include <string_view>

#include "game/eu4/script/parser/parsed_statements.h"
#include "platform/cache_store/codec.h"

namespace kelm::game::eu4::script::parse_cache {

struct ParseCacheEntry {
  std::string version;
  std::string content_key;
  parser::ParsedStatements result;
};

platform::cache_store::Bytes encode_parse_cache_entry(const ParseCacheEntry& entry);
// The same bytes, without first copying the parse result into an entry.
platform::cache_store::Bytes encode_parse_cache_entry(std::string_view version, std::string_view content_key,
                                                      const parser::ParsedStatements& result);
// Decodes an entry from the start of `bytes`; bytes after it are not examined.
std::expected<ParseCacheEntry, platform::cache_store::DecodeError> decode_parse_cache_entry(
    platform::cache_store::ByteView bytes);

// The record form of a parse result, for the records that embed one.
template <typename Out>
void write_parsed_statements(Out& out, const parser::ParsedStatements& parsed);
parser::ParsedStatements read_parsed_statements(platform::cache_store::BinaryReader& reader);

}  // namespace kelm::game::eu4::script::parse_cache
