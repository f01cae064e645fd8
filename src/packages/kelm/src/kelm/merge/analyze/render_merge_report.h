#pragma once
// The human-readable merge report: status, the run's counters, the validation of the merged
// output, the deferred conflicts, and advice about the playset's mods (dependency declarations
// nothing uses, `supported_version` mismatches, mods flagged both ways).

#include <set>
#include <string>

#include "kelm/merge/analyze/merge_report.h"

namespace kelm::game::eu4::analysis::report {

// The report's lines joined by line feeds, without a final one.
std::string render_merge_report_text(const model::merge::MergeReport& report);

// The mods with both a stale vanilla target and a version mismatch, in byte order.
std::set<std::string> cross_tagged_mod_ids(const model::merge::MergeReport& report);

}  // namespace kelm::game::eu4::analysis::report
