#pragma once
// A dependency override in force: from the project file or from the command line.

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "kelm/project/project_config.h"

namespace kelm::project {

enum class DepOverrideSource { Config, Cli };

struct AppliedDepOverride {
  std::string mod_id;
  std::string dep_id;
  DepOverrideSource source = DepOverrideSource::Config;

  // The entry's mod and dependency; its note is not carried over.
  static AppliedDepOverride config(const DepOverride& entry);

  friend bool operator==(const AppliedDepOverride&, const AppliedDepOverride&) = default;
};

// {"mod_id", "dep_id", "source": "config" | "cli"} in this order.
void to_json(nlohmann::ordered_json& out, const AppliedDepOverride& override_);

}  // namespace kelm::project
