#pragma once
// What a CSV table of one mod loses when the game loads another mod's copy: the game reads one
// copy of map/adjacencies.csv (or any table), so rows the other mods added or changed there, and
// rows they removed, are not what the game reads. Rows are told apart by their key: From and To
// for adjacencies, the first field otherwise.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::merge::output::materialize {

struct LostCsvRows {
  std::vector<std::string> not_loaded;    // keys of rows the mod wrote that the loaded copy lacks
  std::vector<std::string> still_loaded;  // keys of base rows the mod removed that the loaded copy keeps

  bool empty() const { return not_loaded.empty() && still_loaded.empty(); }
};

// The rows of `mod_text` (decoded) that differ from `base_text` (none when the base game has no
// table there) and that `loaded_text` does not hold as the mod wrote them, and the base rows the
// mod removed that `loaded_text` still holds. Each key is named once, in the mod's row order.
LostCsvRows lost_csv_rows(std::string_view path, const std::optional<std::string_view>& base_text,
                          std::string_view loaded_text, std::string_view mod_text);

}  // namespace kelm::merge::output::materialize
