/*
 * Builds override records from project file entries and writes them as JSON.
 */
#include "kelm/project/applied_dep_override.h"

#include <nlohmann/json.hpp>

namespace kelm::project {

AppliedDepOverride AppliedDepOverride::config(const DepOverride& entry) {
  return {entry.mod, entry.dep, DepOverrideSource::Config};
}

void to_json(nlohmann::ordered_json& out, const AppliedDepOverride& override_) {
  // Starts from an empty object, dropping what `out` held; keys keep insertion order.
  out = nlohmann::ordered_json::object();
  out["mod_id"] = override_.mod_id;
  out["dep_id"] = override_.dep_id;
  out["source"] = override_.source == DepOverrideSource::Config ? "config" : "cli";
}

}  // namespace kelm::project
