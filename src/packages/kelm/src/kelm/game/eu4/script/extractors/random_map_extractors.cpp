/*
 * Records the names, tiles and scenarios of random-map scripts from their top-level entries. The
 * name and tile extractors take part of their result from the stem of the current file, and give
 * up when there is none. Both set a flag in the walk context once the file's own reference is
 * recorded, so later entries under the same context add only their contents. The scenario
 * extractor needs neither stem nor flag.
 */
#include "kelm/game/eu4/script/extractors/random_map_extractors.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/script/extractors/dedicated_helpers.h"

namespace kelm::game::eu4::script::extractors {
namespace {

// The match is exact and case-sensitive. The returned views point to string literals, so they
// outlive the call.
std::optional<std::string_view> random_name_table(std::string_view stem) {
  if (stem == "RandomLandNames") return "random_land_names";
  if (stem == "RandomSeaNames") return "random_sea_names";
  if (stem == "RandomLakeNames") return "random_lake_names";
  return std::nullopt;
}

// An optional "+" and ASCII digits with a value of at most 65535: one component of a colour.
bool is_colour_component(std::string_view text) {
  // Only one sign is dropped: "+5" passes, while "+" alone is left empty and "++5" fails at its
  // second plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after every digit keeps value small enough that a long run of digits cannot wrap
    // around: "65535" passes and "65536" stops here.
    if (value > UINT16_MAX) return false;
  }
  return true;
}

}  // namespace

void RandomMapNamesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                      parser::Span position, const parser::AstValue& value) const {
  if (key != "random_names" || !is_top_level(index, scope)) return;
  const auto stem = context_file_stem(context);
  const auto table = stem ? random_name_table(*stem) : std::nullopt;
  if (!table) return;
  if (!context.random_name_table_recorded) {
    record_resource_reference(index, context, position, "random_name_table", *table);
    context.random_name_table_recorded = true;
  }
  for (const std::string& item : scalar_item_texts(value)) {
    // The first colon splits the item: "a:b:c" gives token "a" and category "b:c". Without a
    // colon, npos makes substr return the whole item as the token.
    const std::size_t colon = item.find(':');
    record_resource_reference(index, context, position, "random_name_token", std::string_view(item).substr(0, colon));
    if (colon != std::string::npos) {
      record_resource_reference(index, context, position, "random_name_category", std::string_view(item).substr(colon + 1));
    }
  }
}

void RandomMapTilesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                      parser::Span position, const parser::AstValue& value) const {
  if (!is_top_level(index, scope)) return;
  const auto stem = context_file_stem(context);
  if (!stem) return;
  // This comes before any test of the key, so the first top-level entry records the tile, whatever
  // it holds.
  if (!context.tile_definition_recorded) {
    record_resource_reference(index, context, position, "tile_definition", *stem);
    context.tile_definition_recorded = true;
  }
  const std::vector<std::string> items = scalar_item_texts(value);
  if (key == "size") {
    if (!items.empty()) record_resource_reference(index, context, position, "tile_size", fmt::format("{}", fmt::join(items, ",")));
    // Returning even for an empty size keeps a size of three numbers from being taken for a
    // colour.
    return;
  }
  // Items 10, 20 and 30 under a key record that key as the group and "10,20,30" as the colour.
  if (items.size() == 3 && std::ranges::all_of(items, is_colour_component)) {
    record_resource_reference(index, context, position, "tile_color_group", key);
    record_resource_reference(index, context, position, "tile_color_rgb", fmt::format("{}", fmt::join(items, ",")));
  }
}

void RandomMapScenariosExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                          parser::Span position, const parser::AstValue& value) const {
  // Scenario names are free: no keyword test here.
  if (!value.is_block() || !is_top_level(index, scope)) return;
  record_resource_reference(index, context, position, "random_map_scenario", key);
  for (const std::string_view setting : {"culture_group", "religion", "technology_group", "government", "graphical_culture"}) {
    record_first_if(index, context, position, value, setting, any_text);
  }
  record_each(index, context, position, "scenario_name_key", values_of_key(value, "names"));
}

}  // namespace kelm::game::eu4::script::extractors
