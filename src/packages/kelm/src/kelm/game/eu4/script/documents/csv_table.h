#pragma once
// The map tables and other CSV files of the game: delimiter detection, field splitting and the
// column-count rules of the two tables the engine reads by name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::script::documents {

enum class CsvTableKind : std::uint8_t {
  ProvinceDefinition,  // map/definition.csv
  Adjacency,           // map/adjacencies.csv
  Generic,
};

[[nodiscard]] CsvTableKind csv_table_kind(std::string_view relative_path);

// ';' when splitting the first line at ';' gives more pieces than splitting it at ',', else ','.
[[nodiscard]] char csv_delimiter(std::string_view text);

struct CsvLineFields {
  std::vector<std::string> fields;
  // Set when a trailing delimiter's empty field was removed.
  bool dropped_trailing_empty = false;
  bool operator==(const CsvLineFields&) const = default;
};

// The fields of one line, each trimmed; quotes group text (a doubled quote is one quote
// character) and a trailing delimiter adds no column.
[[nodiscard]] CsvLineFields split_csv_line(std::string_view line, char delimiter);

struct CsvScannedRow {
  std::uint64_t line = 0;
  std::string key;  // first non-empty field, else "row_{line}"
  // Set when the row's column count breaks the table's rule.
  bool column_mismatch = false;
  std::uint64_t expected_columns = 0;
  std::uint64_t actual_columns = 0;
};

// Every non-blank line of a decoded table, in order, with its key and column check.
[[nodiscard]] std::vector<CsvScannedRow> scan_csv_table(CsvTableKind kind, std::string_view text);

}  // namespace kelm::game::eu4::script::documents
