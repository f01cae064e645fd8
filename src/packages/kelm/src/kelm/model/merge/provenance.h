#pragma once
// The provenance sidecar of a merged mod (".kelm/kelm-provenance.json"): per merged file, its
// content hash and the definitions each contributing mod gave it.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelm/model/game_path/game_path.h"

namespace kelm::model::merge {

// Definition name to the names (or ids) of the mods that contributed it.
using DefinitionSources = std::map<std::string, std::vector<std::string>, std::less<>>;

struct MergeProvenanceFile {
  std::string content_hash;
  DefinitionSources definitions;

  friend bool operator==(const MergeProvenanceFile&, const MergeProvenanceFile&) = default;
};

struct MergeProvenanceArtifact {
  std::uint32_t version = 0;
  std::map<game_path::GamePathBuf, MergeProvenanceFile, std::less<>> files;
  std::map<std::string, std::string, std::less<>> mod_names;

  friend bool operator==(const MergeProvenanceArtifact&, const MergeProvenanceArtifact&) = default;
};

// Per output file, per definition key, the mods recorded as its sources: the report's
// "definition_provenance".
using DefinitionProvenance = std::map<game_path::GamePathBuf, DefinitionSources, std::less<>>;

// {"content_hash", "definitions"}.
void to_json(nlohmann::ordered_json& out, const MergeProvenanceFile& file);
// {"version", "files", "mod_names"}, maps in bytewise key order.
void to_json(nlohmann::ordered_json& out, const MergeProvenanceArtifact& artifact);

}  // namespace kelm::model::merge
