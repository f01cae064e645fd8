#pragma once
// The culture hierarchy of a set of culture files: which groups and cultures exist, where each
// is defined, and whether the files have the shape the game accepts (group blocks at the top
// level holding group fields and culture blocks, culture blocks holding culture fields).

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::cultures {

struct CultureDefinition {
  std::string name;
  std::string group;
  model::game_path::GamePathBuf relative_path;
  script::parser::SpanRange key_span;
  script::parser::AstValue value;  // the culture's block, copied

  friend bool operator==(const CultureDefinition&, const CultureDefinition&) = default;
};

struct CultureCatalog {
  std::map<std::string, CultureDefinition> cultures;
  std::map<std::string, CultureLocation> groups;  // located at the group's key
  // The group fields of each group in document order, malformed ones included; a group without
  // fields has no entry.
  std::map<std::string, std::vector<std::pair<std::string, script::parser::AstValue>>> group_metadata;

  friend bool operator==(const CultureCatalog&, const CultureCatalog&) = default;
};

// A document of the hierarchy: its relative path (the one findings name) and its tree.
using CultureDocument = std::pair<model::game_path::GamePathBuf, script::parser::AstFile>;

// The seven fields a group block may hold (every culture field but "primary").
bool is_group_metadata_key(std::string_view key);
// The eight fields a culture block may hold.
bool is_culture_metadata_key(std::string_view key);

// "common", "cultures" (exact bytes) and at least one further component.
bool is_culture_document_path(model::game_path::GamePath path);

// Appends "malformed culture metadata `{key}`" at the value's span when the value does not have
// the shape the key requires (a key that is no metadata key never has one).
void check_metadata_value(const model::game_path::GamePathBuf& relative_path, std::string_view key,
                          const script::parser::AstValue& value, std::vector<CultureFinding>& findings);

// The catalogue of the documents lying under common/cultures, or every finding of every
// document when there is one.
std::expected<CultureCatalog, std::vector<CultureFinding>> parse_culture_hierarchy(
    std::span<const CultureDocument> documents);

// The same walk over one document, keeping what it records whatever it found; without
// `copy_values` every culture and group field value is left empty.
CultureCatalog culture_catalog_of(const model::game_path::GamePathBuf& relative_path,
                                  std::span<const script::parser::AstStatement> statements, bool copy_values = true);

}  // namespace kelm::game::eu4::cultures
