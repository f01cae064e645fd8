/*
 * Turns stored or freshly parsed data into the snapshot callers receive: it settles the parameter
 * contracts, then builds the maps by path and moves the lists over. Inconsistent document paths
 * end it with an error.
 */
#include "kelm/input/mod_snapshot/restore_mod_data.h"

#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"

namespace kelm::input::mod_snapshot {

using model::semantic::SymbolKind;

std::expected<ModSemanticSnapshot, std::string> restore_mod_data(CachedModData data, DocumentParseStats stats,
                                                                 std::uint64_t clausewitz_issue_count, bool from_disk_cache,
                                                                 std::optional<std::string> snapshot_key) {
  // Only scripted effects may carry a contract. One that is already there is kept; a missing one
  // is looked up by name.
  for (model::semantic::SymbolDefinition& definition : data.semantic_index.symbol_definitions) {
    if (definition.kind != SymbolKind::ScriptedEffect) {
      definition.param_contract.reset();
    } else if (!definition.param_contract) {
      definition.param_contract = game::eu4::analysis::param_contracts::lookup_param_contract(definition.name);
    }
  }

  ModSemanticSnapshot snapshot;
  // Refers into data, so the loop and the count must come before the index is moved.
  const auto& documents = data.semantic_index.documents;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    auto path = GamePathBuf::parse(documents[i].path);
    if (!path) return std::unexpected("mod snapshot document path is invalid: " + path.error().display());
    // The path is copied here because the identity map may still need it below.
    if (!snapshot.parse_ok_by_path.emplace(*path, documents[i].parse_ok).second) {
      return std::unexpected("mod snapshot lists more than one document at game path `" + documents[i].path.str() + "`");
    }
    // A short list or an empty entry is no error; the document just has no identity in the map.
    if (i < data.input_identities.size() && data.input_identities[i]) {
      snapshot.input_identity_by_path.emplace(std::move(*path), std::move(*data.input_identities[i]));
    }
  }
  snapshot.document_count = documents.size();
  snapshot.semantic_index = std::move(data.semantic_index);
  snapshot.inventory_paths = std::move(data.inventory_paths);
  snapshot.script_issue_count = clausewitz_issue_count;
  snapshot.parse_stats = stats;
  snapshot.from_disk_cache = from_disk_cache;
  snapshot.snapshot_key = std::move(snapshot_key);
  return snapshot;
}

}  // namespace kelm::input::mod_snapshot
