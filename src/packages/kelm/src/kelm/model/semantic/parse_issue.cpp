/*
 * Judges whether a file's issues leave it cleanly parsed, and writes an issue as ordered JSON.
 */
#include "kelm/model/semantic/parse_issue.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "kelm/model/document/document_json.h"

namespace kelm::model::semantic {

// An empty list counts as clean, and one unrepaired issue is enough to fail.
bool parse_ok(std::span<const ParseIssue> issues) {
  return std::none_of(issues.begin(), issues.end(),
                      [](const ParseIssue& issue) { return issue.is_unrepaired(); });
}

void to_json(nlohmann::ordered_json& out, const ParseIssue& issue) {
  out = nlohmann::ordered_json::object();
  out["mod_id"] = issue.mod_id;
  out["path"] = issue.path;
  out["line"] = issue.line;
  out["column"] = issue.column;
  out["message"] = issue.message;
  // The explicit conversion gives both branches one JSON type, so nullptr becomes null and the key
  // stays present.
  out["repair"] = issue.repair ? nlohmann::ordered_json(*issue.repair) : nullptr;
  out["isolation"] = issue.isolation ? nlohmann::ordered_json(*issue.isolation) : nullptr;
}

}  // namespace kelm::model::semantic
