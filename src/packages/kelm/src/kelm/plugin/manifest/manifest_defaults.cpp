// `Manifest::default_config`: the configuration fields' defaults as one JSON object.

#include <nlohmann/json.hpp>

#include "kelm/plugin/manifest/manifest.h"

namespace kelm::plugin::manifest {

nlohmann::ordered_json Manifest::default_config() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, field] : config)
    std::visit([&](const auto& f) { object[name] = f.default_value; }, field);
  return object;
}

}  // namespace kelm::plugin::manifest
