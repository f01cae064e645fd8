#include "kelm/game/eu4/script/script_file_reading.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string>

#include "kelm/game/eu4/script/parse_cache/cached_parse.h"
#include "kelm/game/eu4/script/parser/parsed_statements.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::game::eu4::script {
namespace {

// The mod root with each '/'-separated component appended in turn.
std::filesystem::path location_of(const std::filesystem::path& mod_root, std::string_view relative_path) {
  std::filesystem::path location = mod_root;
  std::size_t start = 0;
  while (start <= relative_path.size()) {
    const std::size_t slash = relative_path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? relative_path.size() : slash;
    location /= relative_path.substr(start, end - start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return location;
}

// The decoded text as an owned string. Text that decodes to itself (ASCII and UTF-8 without a
// mark, the common case) keeps the bytes read instead of copying them.
std::string take_source(std::string& bytes, text::MaybeOwned& decoded) {
  const std::string_view view = decoded.view();
  if (decoded.is_borrowed() && view.data() == bytes.data() && view.size() == bytes.size()) return std::move(bytes);
  return std::move(decoded).into_string();
}

// A NUL byte is no script text (a tool wrote binary data into the file); the parser reads past
// it, so the file is reported as unreadable there.
void report_nul_byte(std::string_view bytes, std::vector<parser::ParseDiagnostic>& diagnostics) {
  const std::size_t at = bytes.find('\0');
  if (at == std::string_view::npos) return;
  const std::string_view before = bytes.substr(0, at);
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const auto line = static_cast<parser::SpanInt>(1 + std::count(before.begin(), before.end(), '\n'));
  const auto column = static_cast<parser::SpanInt>(at - line_start + 1);
  parser::ParseDiagnostic d;
  d.code = parser::ParseDiagnosticCode::ReadFailure;
  d.message = fmt::format("file contains a NUL byte at line {}, column {}: it is binary data, not script text", line,
                          column);
  d.span = parser::SpanRange::empty_at(parser::Span{line, column, static_cast<parser::SpanInt>(at)});
  diagnostics.push_back(std::move(d));
}

}  // namespace

std::pair<ParsedScriptFile, std::optional<ScriptFileDigest>> read_and_parse_script_file(std::string_view mod_id,
                                                                                        const std::filesystem::path& mod_root,
                                                                                        std::string_view relative_path) {
  std::filesystem::path location = location_of(mod_root, relative_path);
  auto bytes = platform::fs::read_file_text(location);
  if (!bytes) {
    parser::ParsedStatements failed = parser::ParsedStatements::read_failure(bytes.error().os_text());
    return {ParsedScriptFile::make(mod_id, std::move(location),
                                   {parser::AstFile{std::string(relative_path), {}}, std::move(failed.diagnostics)}, false, ""),
            std::nullopt};
  }
  ScriptFileDigest digest{platform::hash::blake3_hex(*bytes), bytes->size()};
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  // Decoded once, for the parser and for the file's kept source.
  text::MaybeOwned decoded = text::decode_paradox_bytes(*bytes);
  parse_cache::CachedParse parsed =
      parse_cache::parse_clausewitz_decoded_cached(relative_path, raw, decoded.view());
  report_nul_byte(*bytes, parsed.diagnostics);
  return {ParsedScriptFile::make(mod_id, std::move(location), {std::move(parsed.file), std::move(parsed.diagnostics)},
                                 parsed.cache_hit, take_source(*bytes, decoded)),
          std::move(digest)};
}

ParsedScriptFile parse_script_file(std::string_view mod_id, const std::filesystem::path& mod_root, std::string_view relative_path) {
  return read_and_parse_script_file(mod_id, mod_root, relative_path).first;
}

}  // namespace kelm::game::eu4::script
