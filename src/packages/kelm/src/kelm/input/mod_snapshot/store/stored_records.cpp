/*
 * Converts a mod's cached data into the plain record that a snapshot archive holds, and back. On
 * the way out typed game paths become strings; on the way back each string has to pass as a game
 * path again and the list has to be strictly sorted before any data is returned. Both directions
 * share one helper for the index tables and move instead of copying, so the source is spent
 * afterwards.
 */
#include "kelm/input/mod_snapshot/store/stored_records.h"

#include <utility>

namespace kelm::input::mod_snapshot::store {

namespace {

// One template serves both directions because the two index types name their tables alike. A table
// missing from this list still compiles, but would come out empty on the other side.
template <typename From, typename To>
void move_tables(From& from, To& to) {
  to.documents = std::move(from.documents);
  to.scopes = std::move(from.scopes);
  to.symbol_definitions = std::move(from.symbol_definitions);
  to.symbol_references = std::move(from.symbol_references);
  to.alias_usages = std::move(from.alias_usages);
  to.key_usages = std::move(from.key_usages);
  to.scalar_assignments = std::move(from.scalar_assignments);
  to.localisation_definitions = std::move(from.localisation_definitions);
  to.localisation_duplicates = std::move(from.localisation_duplicates);
  to.ui_definitions = std::move(from.ui_definitions);
  to.resource_references = std::move(from.resource_references);
  to.json_properties = std::move(from.json_properties);
  to.csv_rows = std::move(from.csv_rows);
  to.parse_issues = std::move(from.parse_issues);
}

}  // namespace

StoredCachedModData StoredCachedModData::from_cached_mod_data(std::string cache_version, std::string snapshot_key,
                                                              std::string semantic_version, std::string game,
                                                              CachedModData data) {
  StoredCachedModData stored;
  stored.cache_version = std::move(cache_version);
  stored.snapshot_key = std::move(snapshot_key);
  stored.semantic_version = std::move(semantic_version);
  stored.game = std::move(game);
  move_tables(data.semantic_index, stored.semantic_index);
  stored.inventory_paths.reserve(data.inventory_paths.size());
  for (model::game_path::GamePathBuf& path : data.inventory_paths) stored.inventory_paths.push_back(std::move(path).into_string());
  stored.input_identities = std::move(data.input_identities);
  return stored;
}

// Consumes the record: after an error some path strings are already moved out, so the record must
// not be used again. The four leading texts are neither checked nor returned.
std::expected<CachedModData, std::string> StoredCachedModData::into_cached_mod_data() && {
  CachedModData data;
  data.inventory_paths.reserve(inventory_paths.size());
  for (std::string& text : inventory_paths) {
    auto path = model::game_path::GamePathBuf::try_from(std::move(text));
    if (!path) return std::unexpected("mod snapshot inventory path is invalid: " + path.error().display());
    data.inventory_paths.push_back(std::move(*path));
  }
  // The lambda names its reference return type so that comparing neighbours copies no strings.
  if (auto sorted = validate_strictly_sorted(data.inventory_paths, [](const auto& p) -> const std::string& { return p.str(); }); !sorted) {
    return std::unexpected(sorted.error());
  }
  move_tables(semantic_index, data.semantic_index);
  data.input_identities = std::move(input_identities);
  return data;
}

// With 3 documents and 2 identities the error reads "mod snapshot input identity count 2 does not
// match document count 3".
std::expected<void, std::string> validate_identity_count(std::size_t documents, std::size_t identities) {
  if (documents == identities) return {};
  return std::unexpected("mod snapshot input identity count " + std::to_string(identities) + " does not match document count " +
                         std::to_string(documents));
}

}  // namespace kelm::input::mod_snapshot::store
