#pragma once
// Playset problems that checking detects and merge reports carry: mods that target another
// game version, and declared dependencies a mod does not visibly use.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

#include "kelm/model/analysis/finding.h"

namespace kelm::model::merge {

struct VersionMismatchFinding {
  std::string tag;  // "version_mismatch"
  analysis::Severity severity = analysis::Severity::Warning;
  std::string mod_id;
  std::string mod_display_name;
  std::string supported_version;
  std::string game_version;
  std::string message;

  friend bool operator==(const VersionMismatchFinding&, const VersionMismatchFinding&) = default;
};

struct DepMisuseEvidence {
  std::uint32_t semantic_refs_to_dep = 0;
  std::uint32_t false_remove_count = 0;

  friend bool operator==(const DepMisuseEvidence&, const DepMisuseEvidence&) = default;
};

struct DepMisuseFinding {
  std::string mod_id;
  std::string mod_display_name;
  std::string suspicious_dep_id;
  std::string suspicious_dep_display_name;
  DepMisuseEvidence evidence;

  friend bool operator==(const DepMisuseFinding&, const DepMisuseFinding&) = default;
};

// The merge report's forms: every field in declaration order, the severity as "Error",
// "Warning" or "Info".
void to_json(nlohmann::ordered_json& out, const VersionMismatchFinding& finding);
void to_json(nlohmann::ordered_json& out, const DepMisuseEvidence& evidence);
void to_json(nlohmann::ordered_json& out, const DepMisuseFinding& finding);

}  // namespace kelm::model::merge
