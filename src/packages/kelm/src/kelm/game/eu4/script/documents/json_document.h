#pragma once
// Loading one JSON document: a property record for every object member, keyed by its path from
// the root ("$.a[0].b").

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kelm/game/eu4/script/documents/csv_document.h"
#include "kelm/model/semantic/parse_issue.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::documents {

struct JsonDocument {
  std::string mod_id;
  std::string relative_path;
  std::vector<model::semantic::JsonProperty> properties;
  std::vector<model::semantic::ParseIssue> issues;
};

// Appends the properties below `path`: each object member (in ascending byte order of the
// names) as "{path}.{name}" followed by its own properties; array elements add none of their
// own but are walked as "{path}[{index}]". Iterative, so deep documents cannot exhaust the stack.
void flatten_json_properties(const nlohmann::json& value, std::string_view path, std::string_view mod_id,
                             std::string_view relative_path, std::vector<model::semantic::JsonProperty>& out);

// Properties of UTF-8 text; a syntax error is one issue at its line and column.
[[nodiscard]] JsonDocument parse_json_document(std::string_view mod_id, std::string_view relative_path, std::string_view text);

// Parses bytes already read (which must be UTF-8); a read failure is one issue at line 1.
[[nodiscard]] JsonDocument json_document_from_read(std::string_view mod_id, std::string_view relative_path, const FileRead& bytes);

// Reads the file (which must be UTF-8) and parses it; a read failure is one issue at line 1.
[[nodiscard]] JsonDocument load_json_document(std::string_view mod_id, const std::filesystem::path& path,
                                              std::string_view relative_path);

}  // namespace kelm::game::eu4::script::documents
