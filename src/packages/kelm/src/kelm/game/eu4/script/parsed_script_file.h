#pragma once
// One Clausewitz script file of a mod or of the base game after it was read, decoded, parsed and
// classified: the unit that the statement walker indexes, that documents carry and that
// definition modules are built from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "kelm/model/semantic/parse_issue.h"

namespace kelm::game::eu4::script {

struct ParsedScriptFile {
  std::string mod_id;
  std::optional<std::filesystem::path> path;  // the file read from disk; absent for synthetic files
  std::string relative_path;                  // always equal to ast.path
  // Points into the process-wide family table, which outlives every file.
  const content::ContentFamilyDescriptor* content_family = nullptr;
  content::ScriptFileKind file_kind{"other"};
  std::string module_name;
  parser::AstFile ast;
  std::string source;  // decoded text; empty when the file could not be read
  std::vector<model::semantic::ParseIssue> parse_issues;
  bool parse_cache_hit = false;

  // Classifies a parsed file: its family by its path, the family's file kind (else "other"),
  // its module name, and one issue per diagnostic in order.
  static ParsedScriptFile make(std::string_view mod_id, std::optional<std::filesystem::path> path,
                               std::pair<parser::AstFile, std::vector<parser::ParseDiagnostic>> parsed, bool parse_cache_hit,
                               std::string source);
};

// What reading a file yields beside the parsed file.
struct ScriptFileDigest {
  std::string content_hash;  // BLAKE3 of the raw bytes, 64 lowercase hex digits
  std::uint64_t size_bytes = 0;

  friend bool operator==(const ScriptFileDigest&, const ScriptFileDigest&) = default;
};

// The kind a file at this path gets from `ParsedScriptFile::make`.
[[nodiscard]] content::ScriptFileKind classify_script_file(std::string_view relative_path);

}  // namespace kelm::game::eu4::script
