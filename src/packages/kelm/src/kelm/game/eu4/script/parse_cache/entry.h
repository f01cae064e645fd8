#pragma once
// The content of one parse cache file: a record of the format version, the content key and the
// first-pass parse result, in the compact binary record encoding.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/parsed_statements.h"
#include "kelm/platform/cache_store/codec.h"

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

// The lookup form: decodes the result of an entry only when the entry's version and key equal
// `version` and `key` (compared in place, without copying them out). nullopt when they differ;
// the error when the entry is damaged. Either way the entry is no hit.
std::expected<std::optional<parser::ParsedStatements>, platform::cache_store::DecodeError> decode_parse_cache_result(
    platform::cache_store::ByteView bytes, std::string_view version, std::string_view key);

// The record forms of a parse result and of its parts, for the records that embed them (stored
// syntax trees and parse issues of snapshots). `Out` is `BinarySizer` or `BinaryWriter`.
template <typename Out>
void write_parsed_statements(Out& out, const parser::ParsedStatements& parsed);
parser::ParsedStatements read_parsed_statements(platform::cache_store::BinaryReader& reader);

// A sequence of statements (count, then each statement).
template <typename Out>
void write_statements(Out& out, const std::vector<parser::AstStatement>& statements);
std::vector<parser::AstStatement> read_statements(platform::cache_store::BinaryReader& reader);

// One value or one statement with its spans, for records that hold single tree nodes (the
// address patches). On failure the reader holds the error and the node read is a placeholder.
template <typename Out>
void write_value(Out& out, const parser::AstValue& value);
parser::AstValue read_value(platform::cache_store::BinaryReader& reader);
template <typename Out>
void write_statement(Out& out, const parser::AstStatement& statement);
parser::AstStatement read_statement(platform::cache_store::BinaryReader& reader);

template <typename Out>
void write_source_repair(Out& out, const model::document::SourceRepair& repair);
model::document::SourceRepair read_source_repair(platform::cache_store::BinaryReader& reader);

template <typename Out>
void write_isolation(Out& out, const model::document::Isolation& isolation);
model::document::Isolation read_isolation(platform::cache_store::BinaryReader& reader);

}  // namespace kelm::game::eu4::script::parse_cache
