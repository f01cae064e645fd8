/*
 * Builds a CSV document record from a path, from bytes already read or from decoded text. Each
 * entry point hands on to the next: the file is read, its bytes are decoded, and the text is
 * scanned into rows. Scanned rows become row records, and column mismatches become issues.
 * Failures are reported as issues inside the document, so callers must look at them even when
 * there are no rows.
 */
#include "kelm/game/eu4/script/documents/csv_document.h"

#include <fmt/format.h>

#include "kelm/game/eu4/script/documents/csv_table.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/file.h"

namespace kelm::game::eu4::script::documents {
namespace {

// The column is fixed at 1 because these issues concern a whole line or file, not a place within a
// line.
model::semantic::ParseIssue issue_at(std::string_view mod_id, std::string_view path, std::uint64_t line, std::string message) {
  return model::semantic::parse_issue_at(mod_id, path, line, 1, std::move(message));
}

}  // namespace

CsvDocument parse_csv_document(std::string_view mod_id, std::string_view relative_path, std::string_view text) {
  CsvDocument doc{std::string(mod_id), std::string(relative_path), {}, {}};
  // Every row shares one copy of the two texts.
  const model::semantic::Text row_mod_id(mod_id);
  const model::semantic::Text row_path(relative_path);
  for (CsvScannedRow& row : scan_csv_table(csv_table_kind(relative_path), text)) {
    // A mismatch does not drop the row: it adds an issue, and the row is still recorded below with
    // its key.
    if (row.column_mismatch) {
      doc.issues.push_back(issue_at(mod_id, relative_path, row.line,
                                    fmt::format("inconsistent csv column count: expected {}, got {}", row.expected_columns,
                                                row.actual_columns)));
    }
    doc.rows.push_back(model::semantic::CsvRow{
        .key = std::move(row.key), .mod_id = row_mod_id, .path = row_path, .line = row.line, .column = 1});
  }
  return doc;
}

CsvDocument load_csv_document(std::string_view mod_id, const std::filesystem::path& path, std::string_view relative_path) {
  return csv_document_from_read(mod_id, relative_path, platform::fs::read_file(path));
}

CsvDocument csv_document_from_read(std::string_view mod_id, std::string_view relative_path, const FileRead& bytes) {
  if (!bytes) {
    CsvDocument doc{std::string(mod_id), std::string(relative_path), {}, {}};
    doc.issues.push_back(issue_at(mod_id, relative_path, 1, fmt::format("unable to read csv file: {}", bytes.error().os_text())));
    return doc;
  }
  // The decoded text is kept in a local so that the view passed on stays valid for the whole
  // parse.
  const text::MaybeOwned decoded = text::decode_paradox_bytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return parse_csv_document(mod_id, relative_path, decoded.view());
}

}  // namespace kelm::game::eu4::script::documents
