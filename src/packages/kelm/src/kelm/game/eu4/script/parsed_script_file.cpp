/*
 * Builds the classified form of a parsed script file. The path carried by the syntax tree is the
 * key to everything: it is looked up in the family registry, and the family found gives the file
 * kind and the module name, with path-based fallbacks when there is none. `classify_script_file`
 * uses the same lookup without needing a parse.
 */
#include "kelm/game/eu4/script/parsed_script_file.h"

#include <algorithm>

#include "kelm/game/eu4/content/families/registry.h"

namespace kelm::game::eu4::script {
namespace {

// Null means either that the text is not a valid game path or that no family claims it; callers
// treat both alike.
const content::ContentFamilyDescriptor* family_of(std::string_view relative_path) {
  const auto path = model::game_path::GamePath::parse(relative_path);
  if (!path) return nullptr;
  return content::families::eu4().family_for_path(*path);
}

// The parent directories joined with "."; "other" for a file at the root.
std::string fallback_module_name(std::string_view relative_path) {
  // "common/ideas/a.txt" has its last slash at 12 and gives "common.ideas"; "a.txt" and "/a.txt"
  // have no parent directory to name and give "other".
  const std::size_t slash = relative_path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "other";
  std::string name(relative_path.substr(0, slash));
  std::ranges::replace(name, '/', '.');
  return name;
}

}  // namespace

ParsedScriptFile ParsedScriptFile::make(std::string_view mod_id, std::optional<std::filesystem::path> path,
                                        std::pair<parser::AstFile, std::vector<parser::ParseDiagnostic>> parsed,
                                        bool parse_cache_hit, std::string source) {
  ParsedScriptFile file;
  file.mod_id = std::string(mod_id);
  file.path = std::move(path);
  // Copied, not moved, because the tree keeps its own path and is moved into the file only at the
  // end.
  file.relative_path = parsed.first.path;
  file.content_family = family_of(file.relative_path);
  if (file.content_family != nullptr) {
    file.file_kind = file.content_family->script_file_kind;
    // A non-null family proves that `family_of` parsed this same path, so the result can be
    // dereferenced unchecked.
    file.module_name = content::module_name_for_descriptor(*model::game_path::GamePath::parse(file.relative_path),
                                                           *file.content_family);
    // Hyphens are replaced only in names derived from a family; a fallback name keeps those of its
    // directories.
    std::ranges::replace(file.module_name, '-', '_');
  } else {
    file.module_name = fallback_module_name(file.relative_path);
  }
  file.parse_issues.reserve(parsed.second.size());
  for (parser::ParseDiagnostic& d : parsed.second) {
    file.parse_issues.push_back(model::semantic::ParseIssue{.mod_id = file.mod_id,
                                                            .path = file.relative_path,
                                                            .line = d.span.start.line,
                                                            .column = d.span.start.column,
                                                            .message = std::move(d.message),
                                                            .repair = d.repair,
                                                            .isolation = std::move(d.isolation)});
  }
  file.ast = std::move(parsed.first);
  file.source = std::move(source);
  file.parse_cache_hit = parse_cache_hit;
  return file;
}

// Without a family the answer is "other", which must stay equal to the default of
// `ParsedScriptFile::file_kind`.
content::ScriptFileKind classify_script_file(std::string_view relative_path) {
  const auto* family = family_of(relative_path);
  return family != nullptr ? family->script_file_kind : content::ScriptFileKind("other");
}

}  // namespace kelm::game::eu4::script
