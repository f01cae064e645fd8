/*
 * Splits CSV text into lines and fields and yields one scanned row per non-blank line, with its
 * line number, key and any column mismatch. The first line decides the delimiter for the whole
 * text, and the path decides which column rule applies. Fields are split first and adjusted to the
 * rule afterwards, because a delimiter at the end of a line means different things in different
 * tables.
 */
#include "kelm/game/eu4/script/documents/csv_table.h"

#include "kelm/util/white_space.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

namespace kelm::game::eu4::script::documents {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines cut at '\n' with one '\r' before it removed; a final line without '\n' counts, and an
// empty text has none.
template <typename Fn>
void for_each_csv_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      fn(text.substr(start));
      return;
    }
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    start = lf + 1;
  }
}

}  // namespace

CsvTableKind csv_table_kind(std::string_view relative_path) {
  // The comparison is exact, so a path in other letter case gets the generic rule.
  if (relative_path == "map/definition.csv") return CsvTableKind::ProvinceDefinition;
  if (relative_path == "map/adjacencies.csv") return CsvTableKind::Adjacency;
  return CsvTableKind::Generic;
}

char csv_delimiter(std::string_view text) {
  std::optional<std::string_view> first;
  for_each_csv_line(text, [&](std::string_view line) {
    if (!first) first = line;
  });
  // Only the first line is counted, even if it is blank, and a tie goes to the comma: one
  // semicolon and one comma give ','.
  if (!first) return ',';
  const auto semicolons = std::ranges::count(*first, ';');
  const auto commas = std::ranges::count(*first, ',');
  return semicolons > commas ? ';' : ',';
}

CsvLineFields split_csv_line(std::string_view line, char delimiter) {
  CsvLineFields out;
  std::vector<std::string>& fields = out.fields;
  std::string field;
  // Trimming happens after the quotes are removed, so white space at the edges of a quoted field
  // is lost too.
  const auto store = [&] {
    fields.emplace_back(util::trim_unicode_white_space(field));
    field.clear();
  };
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A quote may open anywhere in a field, and a doubled quote inside quotes stands for one:
    // "b;c" in quotes is one field when ';' is the delimiter.
    if (c == '"') {
      if (!quoted) {
        quoted = true;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else {
        // A closing quote: what follows is read unquoted again.
        quoted = false;
      }
    } else if (c == delimiter && !quoted) {
      store();
    } else {
      field.push_back(c);
    }
  }
  store();
  const std::string_view trimmed_end = util::trim_unicode_white_space_end(line);
  // One empty field after a final delimiter is dropped: "a;b;" gives a and b, while "a;;" keeps a
  // and one empty field. The check on the last field matters when a quote is left open, as the
  // final delimiter is then part of the text.
  if (!trimmed_end.empty() && trimmed_end.back() == delimiter && fields.back().empty()) {
    fields.pop_back();
    out.dropped_trailing_empty = true;
  }
  return out;
}

std::vector<CsvScannedRow> scan_csv_table(CsvTableKind kind, std::string_view text) {
  std::vector<CsvScannedRow> rows;
  const char delimiter = csv_delimiter(text);
  std::uint64_t number = 0;
  std::optional<std::size_t> generic_expected;
  for_each_csv_line(text, [&](std::string_view line) {
    // Blank lines are counted before they are skipped, so row numbers match the lines of the text.
    ++number;
    if (number == 1) {
      while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    }
    if (util::trim_unicode_white_space(line).empty()) return;
    auto [fields, dropped_trailing_empty] = split_csv_line(line, delimiter);

    CsvScannedRow row;
    row.line = number;
    std::size_t expected = fields.size();
    switch (kind) {
      case CsvTableKind::ProvinceDefinition:
        expected = 6;
        // A row of five fields gets an empty sixth and passes; the first line is not padded, so
        // five fields there count as a mismatch.
        if (number != 1 && fields.size() == 5) fields.emplace_back();
        break;
      case CsvTableKind::Adjacency:
        expected = 9;
        // The game reads `...;-1;` as eight fields and an empty comment: the trailing delimiter
        // there opens the ninth column rather than ending the line.
        if (dropped_trailing_empty && fields.size() == 8) fields.emplace_back();
        break;
      case CsvTableKind::Generic:
        // The first non-blank line sets the width that all later lines are held to.
        if (!generic_expected) generic_expected = fields.size();
        expected = *generic_expected;
        break;
    }
    if (fields.size() != expected) {
      row.column_mismatch = true;
      row.expected_columns = expected;
      row.actual_columns = fields.size();
    }
    const auto key = std::ranges::find_if(fields, [](const std::string& f) { return !f.empty(); });
    row.key = key != fields.end() ? std::move(*key) : fmt::format("row_{}", number);
    rows.push_back(std::move(row));
  });
  return rows;
}

}  // namespace kelm::game::eu4::script::documents
