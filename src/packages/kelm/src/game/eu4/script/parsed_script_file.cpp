/*
 * Turns a path under a mod root into a classified, parsed script record. Reading yields raw bytes,
 * which feed three separate steps: the digest, the decoded source text and the parse through the
 * byte-keyed cache. Both outcomes, a parsed file and a failed read, end in `create`, which derives
 * family, kind and module name from the path held in the tree. The family is a pointer into the
 * shared registry table, so records refer to it and do not own it.
 */
#include "game/eu4/script/parsed_script_file.h"

#include <algorithm>

#include "game/eu4/content/families/registry.h"
#include "game/eu4/script/parse_cache/cached_parse.h"
#include "game/eu4/script/parser/parsed_statements.h"
#include "game/eu4/text/paradox_text.h"
#include "model/game_path/game_path.h"
#include "platform/fs/file.h"
#include "platform/hash/blake3.h"

namespace kelm::game::eu4::script {

namespace {

// Flattens a diagnostic for reports: just the start of its span is carried over as line and
// column, and the texts are copied so that the issue outlives the parse result.
model::semantic::ParseIssue issue_of(const parser::ParseDiagnostic& diagnostic, std::string_view mod_id,
                                     std::string_view relative_path) {
  model::semantic::ParseIssue issue;
  issue.mod_id = std::string(mod_id);
  issue.path = std::string(relative_path);
  issue.line = diagnostic.span.start.line;
  issue.column = diagnostic.span.start.column;
  issue.message = diagnostic.message;
  issue.repair = diagnostic.repair;
  issue.isolation = diagnostic.isolation;
  return issue;
}

// One shared "other" text: copies share it like the kinds of the family table.
const ScriptFileKind& other_kind() {
  static const ScriptFileKind kind{kOtherFileKind};
  return kind;
}

// Parses a file's raw bytes through the byte-keyed parse cache: the parse result and whether it
// came from the cache.
std::pair<ParsedAst, bool> parse_through_cache(std::string_view relative_path, std::string_view raw_bytes) {
  // Views the same memory as unsigned bytes without copying, so `raw_bytes` must stay alive until
  // the parse returns.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw_bytes.data()), raw_bytes.size());
  parse_cache::CachedParse cached = parse_cache::parse_clausewitz_bytes_cached(relative_path, bytes);
  return {ParsedAst{std::move(cached.file), std::move(cached.diagnostics)}, cached.cache_hit};
}

}  // namespace

const ContentFamilyDescriptor* content_family_for_path(std::string_view relative_path) {
  // `eu4()` initialises the base scopes before the table is read. A text that is not a valid game
  // path lies in no family.
  const auto& registry = content::families::eu4();
  // A path that does not parse gives null here, the same answer as a valid path that no family
  // matches.
  const auto path = model::game_path::GamePath::parse(relative_path);
  return path ? registry.family_for_path(*path) : nullptr;
}

ScriptFileKind classify_script_file(std::string_view relative_path) {
  const ContentFamilyDescriptor* family = content_family_for_path(relative_path);
  return family != nullptr ? family->script_file_kind : other_kind();
}

// The family's naming applies when there is a family and the path is valid; otherwise the name
// comes from the directories.
std::string script_module_name(std::string_view relative_path, const ContentFamilyDescriptor* family) {
  const auto path = model::game_path::GamePath::parse(relative_path);
  if (family != nullptr && path) {
    std::string name = content::module_name_for_descriptor(*path, *family);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
  }
  // "common/ideas/a.txt" has its last slash at 12, so "common/ideas" is kept and becomes
  // "common.ideas". A '-' stays as it is on this branch. Both "a.txt" and "/a.txt" give "other",
  // since no directory name precedes their last slash.
  const std::size_t last_slash = relative_path.rfind('/');
  if (last_slash == std::string_view::npos || last_slash == 0) return "other";
  std::string name(relative_path.substr(0, last_slash));
  std::replace(name.begin(), name.end(), '/', '.');
  return name;
}

ParsedScriptFile ParsedScriptFile::create(std::string_view mod_id, std::optional<std::filesystem::path> path,
                                          ParsedAst parsed, bool parse_cache_hit, std::string source) {
  ParsedScriptFile file;
  file.mod_id = std::string(mod_id);
  file.path = std::move(path);
  // Copied before the tree is moved into `file.ast` below, because the family lookup, the module
  // name and each issue read this path.
  file.relative_path = parsed.first.path;
  file.content_family = content_family_for_path(file.relative_path);
  file.file_kind = file.content_family != nullptr ? file.content_family->script_file_kind : other_kind();
  file.module_name = script_module_name(file.relative_path, file.content_family);
  file.parse_issues.reserve(parsed.second.size());
  for (const parser::ParseDiagnostic& diagnostic : parsed.second) {
    file.parse_issues.push_back(issue_of(diagnostic, file.mod_id, file.relative_path));
  }
  file.ast = std::move(parsed.first);
  file.source = std::move(source);
  file.parse_cache_hit = parse_cache_hit;
  return file;
}

std::pair<ParsedScriptFile, std::optional<ScriptFileDigest>> read_and_parse_script_file(
    std::string_view mod_id, const std::filesystem::path& mod_root, std::string_view relative_path) {
  std::filesystem::path location = mod_root;
  // Appends the path segment by segment. For "a/b.txt" (size 7) the slashes are found at 1 and, by
  // the `min`, at 7; `start` then becomes 8 and the loop ends. Empty segments are skipped, so a
  // leading '/' adds nothing, whereas appending an absolute path with `/=` would discard
  // `mod_root`.
  for (std::size_t start = 0; start <= relative_path.size();) {
    const std::size_t slash = std::min(relative_path.find('/', start), relative_path.size());
    if (slash > start) location /= std::string(relative_path.substr(start, slash - start));
    start = slash + 1;
  }

  auto bytes = platform::fs::read_file_text(location);
  if (!bytes) {
    // The read error travels as an ordinary diagnostic, so `create` turns it into a parse issue
    // like any other.
    parser::ParsedStatements failure = parser::ParsedStatements::read_failure(bytes.error().os_text());
    ParsedAst parsed{parser::AstFile{std::string(relative_path), {}}, std::move(failure.diagnostics)};
    return {ParsedScriptFile::create(mod_id, std::move(location), std::move(parsed), false, std::string()),
            std::nullopt};
  }

  // A view into `bytes`, which must outlive the hashing, decoding and parsing below.
  const std::string_view raw = *bytes;
  ScriptFileDigest digest;
  // Hash and size describe the undecoded bytes, so they match the file on disk and not `source`.
  digest.content_hash = platform::hash::Blake3Hasher().update(raw).finalize_hex();
  digest.size_bytes = raw.size();
  std::string source = text::decode_paradox_bytes(raw).into_string();
  auto [parsed, hit] = parse_through_cache(relative_path, raw);
  return {ParsedScriptFile::create(mod_id, std::move(location), std::move(parsed), hit, std::move(source)),
          std::move(digest)};
}

// The digest is still computed and then dropped, so this costs as much as the full call.
ParsedScriptFile parse_script_file(std::string_view mod_id, const std::filesystem::path& mod_root,
                                   std::string_view relative_path) {
  return read_and_parse_script_file(mod_id, mod_root, relative_path).first;
}

}  // namespace kelm::game::eu4::script
