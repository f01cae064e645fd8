#pragma once
// The trace sidecar of a merged mod (".kelm/kelm-merge-trace.json"): the report's merge trace
// written on its own, and read back by graph exports.

#include <expected>
#include <string>
#include <string_view>

#include "kelm/merge/output/sources_artifact.h"
#include "kelm/model/merge/merge_trace.h"

namespace kelm::merge::output {

// Pretty-printed, keys in bytewise order; the JSON writer's error on text that is not UTF-8.
std::expected<std::string, std::string> merge_trace_sidecar_text(const model::merge::MergeTrace& trace);

// Accepts what the writer produces (members of a record in any order, unknown members ignored,
// duplicate keys refused); errors name the file and definition at fault.
std::expected<model::merge::MergeTrace, SidecarReadError> read_merge_trace(std::string_view text);

}  // namespace kelm::merge::output
