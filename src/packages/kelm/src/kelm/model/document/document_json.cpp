/*
 * Each overload replaces whatever `out` held with a new object and adds the keys in a fixed order,
 * which `ordered_json` keeps. Enumerations go out by name through the text tables, and an
 * isolation writes its nested records through the other overloads.
 */
#include "kelm/model/document/document_json.h"

#include <nlohmann/json.hpp>

#include "kelm/model/document/source_repair_text.h"

namespace kelm::model::document {

void to_json(nlohmann::ordered_json& out, const SourceRepair& repair) {
  out = nlohmann::ordered_json::object();
  out["edit"] = edit_name(repair.edit);
  out["evidence"] = evidence_name(repair.evidence);
}

void to_json(nlohmann::ordered_json& out, const LineRange& range) {
  out = nlohmann::ordered_json::object();
  out["first"] = range.first;
  out["last"] = range.last;
}

void to_json(nlohmann::ordered_json& out, const RepairProposal& proposal) {
  out = nlohmann::ordered_json::object();
  out["edit"] = edit_name(proposal.edit);
  out["line"] = proposal.line;
  out["column"] = proposal.column;
  out["offset"] = proposal.offset;
}

void to_json(nlohmann::ordered_json& out, const Isolation& isolation) {
  out = nlohmann::ordered_json::object();
  out["definition"] = isolation.definition;
  out["end_line"] = isolation.end_line;
  auto proposals = nlohmann::ordered_json::array();
  // The implicit conversion to JSON finds the `RepairProposal` overload above. Since the array
  // exists beforehand, no proposals give `[]` rather than null.
  for (const RepairProposal& proposal : isolation.proposals) proposals.push_back(proposal);
  out["proposals"] = std::move(proposals);
  if (isolation.dropped) out["dropped"] = *isolation.dropped;
}

}  // namespace kelm::model::document
