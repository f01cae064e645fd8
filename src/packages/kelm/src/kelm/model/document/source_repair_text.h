#pragma once
// Names and description texts of source repairs. The serialised names appear in JSON (check
// output, merge reports); the descriptions make the editor's diagnostic texts.

#include <string>
#include <string_view>

#include "kelm/model/document/source_repair.h"

namespace kelm::model::document {

// "removed_closing_brace", ..., "removed_empty_assignment".
std::string_view edit_name(SourceRepairEdit edit);
// "only_reading", "nothing_lost", "only_schema_valid", "smallest_change".
std::string_view evidence_name(SourceRepairEvidence evidence);

// E.g. "added a missing `}`".
std::string_view edit_description(SourceRepairEdit edit);
// E.g. "it held nothing".
std::string_view evidence_description(SourceRepairEvidence evidence);

// The edit's description, " (", the evidence's description and ")".
std::string description(const SourceRepair& repair);

}  // namespace kelm::model::document
