#pragma once
// One script file of a mod or of the base game after it was read, decoded, parsed and
// classified into its content family, file kind and module name: the unit the statement walker
// indexes and that merging, checking and the editor services receive.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/eu4/content/content_family_descriptor.h"
#include "game/eu4/script/parser/ast.h"
#include "game/eu4/script/parser/diagnostic.h"
#include "model/semantic/parse_issue.h"

namespace kelm::game::eu4::script {

using content::ContentFamilyDescriptor;
using content::ScriptFileKind;

// The file kind of a path that no content family claims.
inline constexpr std::string_view kOtherFileKind = "other";

// What reading a file yields beside the parsed file.
struct ScriptFileDigest {
  std::string content_hash;      // BLAKE3 of the raw bytes, 64 lowercase hex digits
  std::uint64_t size_bytes = 0;  // raw bytes read

  friend bool operator==(const ScriptFileDigest&, const ScriptFileDigest&) = default;
};

// The pair the parse entry points return.
using ParsedAst = std::pair<parser::AstFile, std::vector<parser::ParseDiagnostic>>;

struct ParsedScriptFile {
  std::string mod_id;
  std::optional<std::filesystem::path> path;  // the file read from disk; absent for synthetic files
  std::string relative_path;                  // game path text, always the `ast`'s path
  const ContentFamilyDescriptor* content_family = nullptr;  // into the process-wide table
  ScriptFileKind file_kind;                   // the family's kind, else "other"
  std::string module_name;                    // dotted
  parser::AstFile ast;
  std::string source;  // decoded text; empty when the file could not be read
  std::vector<model::semantic::ParseIssue> parse_issues;  // one per diagnostic, parser order
  bool parse_cache_hit = false;

  // Classifies an already parsed file: family, kind and module name from the tree's path, one
  // parse issue per diagnostic. Takes over the path, the parse result and the source.
  static ParsedScriptFile create(std::string_view mod_id, std::optional<std::filesystem::path> path,
                                 ParsedAst parsed, bool parse_cache_hit, std::string source);
};

// The first family of the process-wide table whose matcher accepts `relative_path`; null when
// none does. Makes sure the base scopes are initialised first.
const ContentFamilyDescriptor* content_family_for_path(std::string_view relative_path);

// The file kind that `ParsedScriptFile::create` gives a file at `relative_path`.
ScriptFileKind classify_script_file(std::string_view relative_path);

// The dotted module name of a file at `relative_path` in `family` (null: no family). With a
// family, every '-' becomes '_'; without one, the parent directories joined with ".", or
// "other" for a file at the root.
std::string script_module_name(std::string_view relative_path, const ContentFamilyDescriptor* family);

// Reads `relative_path` under `mod_root`, digests the raw bytes (BLAKE3), decodes them, parses
// them through the parse cache and classifies the file. Never fails: an unreadable file becomes
// one `read_failure` parse issue on an empty tree with an empty source, and no digest.
std::pair<ParsedScriptFile, std::optional<ScriptFileDigest>> read_and_parse_script_file(
    std::string_view mod_id, const std::filesystem::path& mod_root, std::string_view relative_path);

// `read_and_parse_script_file` without the digest.
ParsedScriptFile parse_script_file(std::string_view mod_id, const std::filesystem::path& mod_root,
                                   std::string_view relative_path);

}  // namespace kelm::game::eu4::script
