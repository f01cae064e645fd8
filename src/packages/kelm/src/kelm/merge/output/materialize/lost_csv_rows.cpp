/*
 * Compares three copies of a CSV table, the base game's, the one the game loads and one mod's, to
 * find which of the mod's changes do not take effect. Each copy is split into rows with a key and
 * a normalised text. Texts are compared by how often they occur, while the result names keys. Lost
 * rows are gathered first, because the second pass leaves out keys already named there.
 */
#include "kelm/merge/output/materialize/lost_csv_rows.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>

#include "kelm/game/eu4/script/documents/csv_table.h"

namespace kelm::merge::output::materialize {
namespace {

namespace documents = game::eu4::script::documents;

struct Row {
  std::string key;
  std::string text;  // the trimmed fields, joined: a row the same whatever its spacing or line end
};

// A last line without a line break is still read: `end` becomes the text size and the next start
// ends the loop.
std::vector<Row> rows_of(std::string_view text, bool adjacency, char delimiter) {
  std::vector<Row> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The game skips a line that starts with '#': a comment, not a row.
    if (line.starts_with('#')) continue;
    auto fields = documents::split_csv_line(line, delimiter).fields;
    // Also true for an empty field list, so fields[0] below exists. Lines holding only delimiters
    // are dropped here.
    if (std::ranges::all_of(fields, &std::string::empty)) continue;
    // A row starting A;B;sea has the key "A;B" in an adjacency table and "A" in any other.
    std::string key = adjacency && fields.size() >= 2 ? fmt::format("{};{}", fields[0], fields[1]) : fields[0];
    rows.push_back({std::move(key), fmt::format("{}", fmt::join(fields, ";"))});
  }
  return rows;
}

// Row texts with their counts: a row repeated in one copy and not in another differs.
std::map<std::string, std::size_t> counted(const std::vector<Row>& rows) {
  std::map<std::string, std::size_t> out;
  for (const Row& row : rows) ++out[row.text];
  return out;
}

std::size_t count_of(const std::map<std::string, std::size_t>& rows, const std::string& text) {
  const auto found = rows.find(text);
  return found == rows.end() ? 0 : found->second;
}

void add_once(std::vector<std::string>& keys, std::set<std::string>& seen, const std::string& key) {
  if (seen.insert(key).second) keys.push_back(key);
}

}  // namespace

LostCsvRows lost_csv_rows(std::string_view path, const std::optional<std::string_view>& base_text,
                          std::string_view loaded_text, std::string_view mod_text) {
  const bool adjacency = documents::csv_table_kind(path) == documents::CsvTableKind::Adjacency;
  const char delimiter = documents::csv_delimiter(mod_text);
  // Without a base table the list is empty, so each mod row counts as added and no row can count
  // as removed.
  const auto base_rows = base_text ? rows_of(*base_text, adjacency, delimiter) : std::vector<Row>{};
  const auto mod_rows = rows_of(mod_text, adjacency, delimiter);
  const auto base = counted(base_rows);
  const auto loaded = counted(rows_of(loaded_text, adjacency, delimiter));
  const auto mine = counted(mod_rows);
  LostCsvRows out;
  std::set<std::string> seen_lost, seen_kept;
  for (const Row& row : mod_rows) {
    const std::size_t wanted = count_of(mine, row.text);
    // If the base holds a row once, the mod twice and the loaded copy once, then 2 > 1 and 1 < 2,
    // so the key is reported.
    if (wanted > count_of(base, row.text) && count_of(loaded, row.text) < wanted)
      add_once(out.not_loaded, seen_lost, row.key);
  }
  for (const Row& row : base_rows) {
    const std::size_t left = count_of(mine, row.text);
    if (seen_lost.contains(row.key)) continue;  // a changed row is named once, as not loaded
    // If the base holds a row twice, the mod once and the loaded copy twice, one removal did not
    // take effect and the key is reported.
    if (left < count_of(base, row.text) && count_of(loaded, row.text) > left) add_once(out.still_loaded, seen_kept, row.key);
  }
  return out;
}

}  // namespace kelm::merge::output::materialize
