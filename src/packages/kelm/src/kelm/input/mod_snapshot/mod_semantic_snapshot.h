/*
 * ParsedModDocuments is what a build produces; its data, like data read from disk, becomes a
 * ModSemanticSnapshot through restore_mod_data.
 */
#pragma once
// One mod's semantic snapshot as callers receive it, and what parsing a mod's documents gives.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/documents/text_document.h"
#include "kelm/input/mod_snapshot/document_input_identity.h"
#include "kelm/input/mod_snapshot/store/cached_mod_data.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::input::mod_snapshot {

using game::eu4::script::documents::DocumentParseStats;
using model::game_path::GamePathBuf;
using store::CachedModData;

struct ModSemanticSnapshot {
  model::semantic::SemanticIndex semantic_index;
  std::vector<GamePathBuf> inventory_paths;  // all content files, strictly increasing
  std::optional<std::string> snapshot_key;
  // Holds an entry for each indexed document, while the identities below may lack some.
  std::map<GamePathBuf, bool> parse_ok_by_path;
  std::map<GamePathBuf, DocumentInputIdentity> input_identity_by_path;
  std::uint64_t document_count = 0;
  // Issues of the Clausewitz family only, not of all four.
  std::uint64_t script_issue_count = 0;
  DocumentParseStats parse_stats;
  bool from_disk_cache = false;

  // Compares from_disk_cache too, so a built snapshot and its twin restored from disk are unequal.
  friend bool operator==(const ModSemanticSnapshot&, const ModSemanticSnapshot&) = default;
};

struct ParsedModDocuments {
  // Its input_identities run parallel to the documents of its index.
  CachedModData data;
  DocumentParseStats parse_stats;
  std::uint64_t parse_cache_hits = 0;
  std::uint64_t parse_cache_misses = 0;
  std::uint64_t semantic_elapsed_ms = 0;
};

}  // namespace kelm::input::mod_snapshot
