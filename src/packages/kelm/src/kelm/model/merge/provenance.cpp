/*
 * Writes the provenance records as ordered JSON, the artifact's form nesting one file form per
 * path. Keys appear in the order they are assigned, so moving an assignment changes the output.
 */
#include "kelm/model/merge/provenance.h"

#include <nlohmann/json.hpp>

namespace kelm::model::merge {

void to_json(nlohmann::ordered_json& out, const MergeProvenanceFile& file) {
  out = nlohmann::ordered_json::object();
  out["content_hash"] = file.content_hash;
  auto& definitions = out["definitions"] = nlohmann::ordered_json::object();
  for (const auto& [key, mods] : file.definitions) definitions[key] = mods;
}

void to_json(nlohmann::ordered_json& out, const MergeProvenanceArtifact& artifact) {
  out = nlohmann::ordered_json::object();
  out["version"] = artifact.version;
  // Must be filled before "mod_names" is inserted, since growing the object can move its members
  // and invalidate this reference.
  auto& files = out["files"] = nlohmann::ordered_json::object();
  for (const auto& [path, file] : artifact.files) files[path.str()] = file;
  auto& names = out["mod_names"] = nlohmann::ordered_json::object();
  for (const auto& [mod, name] : artifact.mod_names) names[mod] = name;
}

}  // namespace kelm::model::merge
