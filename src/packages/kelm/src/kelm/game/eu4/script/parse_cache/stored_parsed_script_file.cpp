/*
 * Converts parsed script files to stored records and back. `write_file` and `read_file` go through
 * the same fields in the same order, as do `write_issue` and `read_issue`, so each pair has to
 * change together. A failed read is remembered by the reader, and the exported functions turn it
 * into the returned error. A caller can decode a whole sequence at once, or locate its records
 * first and later decode single ones from the same bytes.
 */
#include "kelm/game/eu4/script/parse_cache/stored_parsed_script_file.h"

#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::script::parse_cache {
namespace cs = platform::cache_store;

namespace {

template <typename Out>
void write_issue(Out& out, const model::semantic::ParseIssue& issue) {
  out.text(issue.mod_id);
  out.text(issue.path);
  out.u64(issue.line);
  out.u64(issue.column);
  out.text(issue.message);
  cs::write_optional(out, issue.repair, [](Out& o, const auto& r) { write_source_repair(o, r); });
  cs::write_optional(out, issue.isolation, [](Out& o, const auto& i) { write_isolation(o, i); });
}

template <typename Out>
void write_file(Out& out, const ParsedScriptFile& file) {
  out.text(file.mod_id);
  out.text("");  // the physical path is the reader's game root joined with the relative path
  out.text(file.relative_path);
  out.text(file.file_kind.as_str());
  out.text(file.module_name);
  out.text(file.ast.path);
  write_statements(out, file.ast.statements);
  out.text(file.source);
  cs::write_sequence(out, file.parse_issues, [](Out& o, const auto& issue) { write_issue(o, issue); });
  out.boolean(true);
}

// An invalid path is still returned as text, but the reader is marked failed, so the result counts
// only while `r.ok()` holds. After an earlier failure the text is not validated, which leaves the
// first error in place.
std::string read_game_path(cs::BinaryReader& r) {
  std::string text = r.text();
  if (!r.ok()) return text;
  if (auto valid = model::game_path::validate(text); !valid) {
    r.fail(cs::DecodeError::invalid_game_path(text, valid.error().display()));
  }
  return text;
}

model::semantic::ParseIssue read_issue(cs::BinaryReader& r) {
  model::semantic::ParseIssue issue;
  issue.mod_id = r.text();
  issue.path = read_game_path(r);
  issue.line = r.u64();
  issue.column = r.u64();
  issue.message = r.text();
  issue.repair = cs::read_optional<model::document::SourceRepair>(r, read_source_repair);
  issue.isolation = cs::read_optional<model::document::Isolation>(r, read_isolation);
  return issue;
}

StoredParsedScriptFile read_file(cs::BinaryReader& r) {
  StoredParsedScriptFile file;
  file.mod_id = r.text();
  file.path = r.text();
  file.relative_path = read_game_path(r);
  file.file_kind = r.text();
  file.module_name = r.text();
  file.ast.path = r.text();
  // The tree is read only if the fields before it were; after a failure the statements stay empty.
  if (r.ok()) file.ast.statements = read_statements(r);
  file.source = r.text();
  file.parse_issues = cs::read_sequence<model::semantic::ParseIssue>(r, read_issue);
  file.parse_cache_hit = r.boolean();
  return file;
}

}  // namespace

cs::Bytes encode_stored_parsed_script_files(std::span<const ParsedScriptFile* const> files) {
  // `encode_record` decides the type of `out`, so the lambda is generic and names that type again
  // for the callback.
  return cs::encode_record([&](auto& out) {
    using Out = std::remove_reference_t<decltype(out)>;
    cs::write_sequence(out, files, [](Out& o, const ParsedScriptFile* file) { write_file(o, *file); });
  });
}

std::expected<std::vector<StoredParsedScriptFile>, cs::DecodeError> decode_stored_parsed_script_files(
    cs::ByteView bytes) {
  return cs::decode_record<std::vector<StoredParsedScriptFile>>(
      bytes, [](cs::BinaryReader& r) { return cs::read_sequence<StoredParsedScriptFile>(r, read_file); });
}

std::expected<std::vector<StoredParsedScriptPlace>, cs::DecodeError> locate_stored_parsed_script_files(
    cs::ByteView bytes) {
  cs::BinaryReader r(bytes);
  // The record count comes first. Offsets are measured from the start of `bytes`, count included,
  // so a place is valid only against this same buffer.
  const std::uint64_t n = r.count();
  std::vector<StoredParsedScriptPlace> places;
  if (r.ok()) places.reserve(cs::reservation_for(n, sizeof(StoredParsedScriptPlace)));
  for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
    const std::size_t offset = r.position();
    // Each record is fully decoded to validate it and to find its end; then only its two key
    // fields are kept and the rest is dropped.
    StoredParsedScriptFile file = read_file(r);
    if (!r.ok()) break;
    places.push_back({std::move(file.mod_id), std::move(file.relative_path), offset, r.position() - offset});
  }
  if (!r.ok()) return std::unexpected(*r.error());
  return places;
}

std::expected<StoredParsedScriptFile, cs::DecodeError> decode_stored_parsed_script_file(
    cs::ByteView bytes, const StoredParsedScriptPlace& place) {
  // Comparing with the remaining length avoids the overflow that `offset + size` could have. With
  // 100 bytes, offset 90 and size 20, only 10 bytes remain, so the place is refused.
  if (place.offset > bytes.size() || place.size > bytes.size() - place.offset)
    return std::unexpected(cs::DecodeError::unexpected_eof());
  return cs::decode_record<StoredParsedScriptFile>(bytes.subspan(place.offset, place.size), read_file);
}

}  // namespace kelm::game::eu4::script::parse_cache
