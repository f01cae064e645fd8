/*
 * Gathers the names that stand for groups of provinces by picking files on their relative path and
 * taking the keys of their top-level blocks. Scalar assignments, bare values and reserved keys
 * contribute nothing.
 */
#include "kelm/game/eu4/script/index/province_group_names.h"

#include <array>
#include <string_view>

#include "kelm/game/eu4/script/extractors/block_helpers.h"

namespace kelm::game::eu4::script::index {

bool defines_province_groups(std::string_view relative_path) {
  static constexpr std::array<std::string_view, 5> kMapFiles = {
      "map/area.txt", "map/region.txt", "map/continent.txt", "map/superregion.txt", "map/provincegroup.txt"};
  // Paths are compared exactly, so they must be relative, use forward slashes and match in case.
  for (const std::string_view file : kMapFiles) {
    if (relative_path == file) return true;
  }
  // A file below common/trade_companies/ or common/colonial_regions/.
  for (const std::string_view folder : {std::string_view("common/trade_companies/"), std::string_view("common/colonial_regions/")})
    if (relative_path.starts_with(folder) && relative_path.size() > folder.size()) return true;
  return false;
}

walker::ProvinceGroupNames collect_province_group_names(std::span<const ParsedScriptFile> files) {
  walker::ProvinceGroupNames names;
  for (const ParsedScriptFile& file : files) {
    // Checking the path first leaves the statements of unrelated files unread.
    if (!defines_province_groups(file.relative_path)) continue;
    for (const parser::AstStatement& statement : file.ast.statements) {
      if (!statement.is_assignment() || !statement.value().is_block()) continue;
      if (extractors::is_reserved_key(statement.key())) continue;
      names.emplace(statement.key());
    }
  }
  return names;
}

}  // namespace kelm::game::eu4::script::index
