#pragma once
// A plug-in's effective configuration: its declared fields' defaults with the selection's
// values over them, every value checked against its field.

#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kelm/plugin/manifest/manifest.h"

namespace kelm::plugin::deployment {

// One member per declared field, in name order. Fails with "{id}: configuration must be a JSON
// object", "{id}: unknown configuration field {name}" or "{id}: invalid configuration field
// {name}".
std::expected<nlohmann::ordered_json, std::string> effective_config(const manifest::Manifest& manifest,
                                                                    const nlohmann::json& config);

}  // namespace kelm::plugin::deployment
