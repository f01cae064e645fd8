#pragma once
// Loading a definition module: all files of one content family whose top-level assignments each
// define one entry, from the base game and the mods, combined into one list of definitions in
// the game's load order.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/span.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::script::definition_module {

struct DefinitionModuleInput {
  model::game_path::GamePathBuf path;
  ParsedScriptFile file;
  std::uint64_t position = 0;  // the contributor's place in the load order; lower loads first
};

struct DefinitionSite {
  std::string path;
  std::uint64_t statement_ordinal = 0;  // among the file's top-level statements, comments included
  parser::SpanRange span;

  friend bool operator==(const DefinitionSite&, const DefinitionSite&) = default;
};

struct ReplacedDefinition {
  std::string key;
  DefinitionSite previous;
  DefinitionSite replacement;

  friend bool operator==(const ReplacedDefinition&, const ReplacedDefinition&) = default;
};

struct DefinitionModule {
  std::string output_path;
  std::vector<parser::AstStatement> definitions;  // surviving assignments in load order
  std::vector<ReplacedDefinition> replaced;        // in the order the replacements happened
  std::map<std::string, DefinitionSite> sites;     // key -> site of its last definition
};

struct InputPathMismatch {
  model::game_path::GamePathBuf input_path;
  std::string file_relative_path;
};
struct OutsideReplacementPrefix {
  model::game_path::GamePathBuf path;
  std::string replacement_prefix;
};
struct DuplicateInputPath {
  model::game_path::GamePathBuf path;
};
struct ParseIssues {
  model::game_path::GamePathBuf path;
  std::uint64_t issue_count = 0;
};
struct UnsupportedTopLevelStatement {
  model::game_path::GamePathBuf path;
  std::uint64_t statement_ordinal = 0;
  std::string kind;  // always "Item"
};
struct MissingDefinitionKey {
  model::game_path::GamePathBuf path;
  std::uint64_t statement_ordinal = 0;
};

struct DefinitionModuleError {
  std::variant<InputPathMismatch, OutsideReplacementPrefix, DuplicateInputPath, ParseIssues,
               UnsupportedTopLevelStatement, MissingDefinitionKey>
      error;

  // The debug form, the variant name with its fields in braces:
  // `ParseIssues { path: "common/x.txt", issue_count: 1 }`.
  std::string display() const;
};

// Checks the inputs, orders them by position and then path, and collects their top-level
// assignments. The first problem met ends loading; no partial module is returned.
[[nodiscard]] std::expected<DefinitionModule, DefinitionModuleError> load_definition_module(
    std::vector<DefinitionModuleInput> inputs, const content::DefinitionModulePolicy& policy);

}  // namespace kelm::game::eu4::script::definition_module
