/*
 * Writes the playset findings as ordered JSON objects, whose keys keep the order of the
 * assignments. Empty strings and zero counts are written too, so a reader finds the same keys in
 * each finding of a kind.
 */
#include "kelm/model/merge/report_findings.h"

#include <nlohmann/json.hpp>

namespace kelm::model::merge {

void to_json(nlohmann::ordered_json& out, const VersionMismatchFinding& finding) {
  out = nlohmann::ordered_json::object();
  out["tag"] = finding.tag;
  // Stored by name, so the output does not depend on the enum's numbers.
  out["severity"] = analysis::severity_name(finding.severity);
  out["mod_id"] = finding.mod_id;
  out["mod_display_name"] = finding.mod_display_name;
  out["supported_version"] = finding.supported_version;
  out["game_version"] = finding.game_version;
  out["message"] = finding.message;
}

void to_json(nlohmann::ordered_json& out, const DepMisuseEvidence& evidence) {
  out = nlohmann::ordered_json::object();
  out["semantic_refs_to_dep"] = evidence.semantic_refs_to_dep;
  out["false_remove_count"] = evidence.false_remove_count;
}

void to_json(nlohmann::ordered_json& out, const DepMisuseFinding& finding) {
  out = nlohmann::ordered_json::object();
  out["mod_id"] = finding.mod_id;
  out["mod_display_name"] = finding.mod_display_name;
  out["suspicious_dep_id"] = finding.suspicious_dep_id;
  out["suspicious_dep_display_name"] = finding.suspicious_dep_display_name;
  // Converted by the evidence overload above, giving a nested object with the two counts.
  out["evidence"] = finding.evidence;
}

}  // namespace kelm::model::merge
