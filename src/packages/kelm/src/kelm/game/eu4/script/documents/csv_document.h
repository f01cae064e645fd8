#pragma once
// Loading one CSV document: a row record per non-blank line and an issue per line whose column
// count breaks its table's rule.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/model/semantic/parse_issue.h"
#include "kelm/platform/fs/error.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::documents {

struct CsvDocument {
  std::string mod_id;
  std::string relative_path;
  std::vector<model::semantic::CsvRow> rows;
  std::vector<model::semantic::ParseIssue> issues;
};

// The rows and issues of decoded table text.
[[nodiscard]] CsvDocument parse_csv_document(std::string_view mod_id, std::string_view relative_path, std::string_view text);

// The outcome of reading a file's bytes.
using FileRead = std::expected<std::vector<std::uint8_t>, platform::fs::FsError>;

// Decodes and parses bytes already read; a read failure is one issue at line 1.
[[nodiscard]] CsvDocument csv_document_from_read(std::string_view mod_id, std::string_view relative_path, const FileRead& bytes);

// Reads, decodes and parses the file; a read failure is one issue at line 1.
[[nodiscard]] CsvDocument load_csv_document(std::string_view mod_id, const std::filesystem::path& path,
                                            std::string_view relative_path);

}  // namespace kelm::game::eu4::script::documents
