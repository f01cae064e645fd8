#pragma once
// JSON forms of the repair and isolation records, as check output and merge reports write them
// (objects keep the key order shown).

#include <nlohmann/json_fwd.hpp>

#include "kelm/model/document/isolation.h"
#include "kelm/model/document/source_repair.h"

namespace kelm::model::document {

// {"edit", "evidence"} with the serialised names.
void to_json(nlohmann::ordered_json& out, const SourceRepair& repair);
// {"first", "last"}.
void to_json(nlohmann::ordered_json& out, const LineRange& range);
// {"edit", "line", "column", "offset"}, "edit" as the serialised edit name.
void to_json(nlohmann::ordered_json& out, const RepairProposal& proposal);
// {"definition", "end_line", "proposals", "dropped"}; "dropped" is left out when absent.
void to_json(nlohmann::ordered_json& out, const Isolation& isolation);

}  // namespace kelm::model::document
