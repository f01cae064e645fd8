/*
 * Turns parsed region and superregion statements into groups of a key and its members, in document
 * order. Both functions pass over statements that are not block assignments and drop groups left
 * without members. superregion_regions also filters against the keys of the groups it is given,
 * which region_areas can supply.
 */
#include "kelm/game/eu4/gui/decision/picker/map_tables.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "kelm/game/eu4/gui/statement_texts.h"

namespace kelm::game::eu4::gui::decision::picker {

using script::parser::AstStatement;

namespace {

bool is_block_assignment(const AstStatement& statement) {
  return statement.is_assignment() && statement.value().is_block();
}

}  // namespace

std::vector<GeographyGroup> region_areas(std::span<const AstStatement> region_document) {
  std::vector<GeographyGroup> out;
  for (const AstStatement& region : region_document) {
    if (!is_block_assignment(region)) continue;
    const auto children = region.value().items();
    // The first block named `areas` counts; a second one in the same region is ignored, and a
    // scalar `areas = x` is passed over.
    const auto areas = std::ranges::find_if(
        children, [](const AstStatement& child) { return is_block_assignment(child) && child.key() == "areas"; });
    if (areas == children.end()) continue;
    std::vector<std::string> names = item_texts(areas->value().items());
    if (!names.empty()) out.push_back({std::string(region.key()), std::move(names)});
  }
  return out;
}

std::vector<GeographyGroup> superregion_regions(std::span<const AstStatement> superregion_document,
                                                std::span<const GeographyGroup> regions) {
  // Holds views into the keys of `regions`, so those strings must stay unchanged while the set is
  // in use.
  std::set<std::string_view, std::less<>> known;
  for (const GeographyGroup& region : regions) known.insert(region.key);
  std::vector<GeographyGroup> out;
  for (const AstStatement& superregion : superregion_document) {
    if (!is_block_assignment(superregion)) continue;
    std::vector<std::string> members = item_texts(superregion.value().items());
    // With known regions {a, b} and members {a, c}, only a stays. If `regions` comes from
    // region_areas, a region without areas is unknown here and falls out too.
    std::erase_if(members, [&](const std::string& member) { return !known.contains(member); });
    if (!members.empty()) out.push_back({std::string(superregion.key()), std::move(members)});
  }
  return out;
}

}  // namespace kelm::game::eu4::gui::decision::picker
