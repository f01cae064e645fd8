#pragma once
// The report's final account of what the output holds, once every unit is applied and the
// copies are pruned: the counts, and no trace or provenance of files that are not there.

#include <set>
#include <string>

#include "kelm/merge/output/materialize/materialized_outputs.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::run {

using PathSet = std::set<std::string, std::less<>>;

// What the cross-file pruning left of the staged copies, and what it deleted.
struct PruneResult {
  PathSet remaining;
  PathSet removed;
};

// The files of the output: everything written or copied, less what the pruning deleted.
PathSet output_files(const output::materialize::MaterializedOutputs& outputs, const PruneResult& pruning);

// Sets the output counters, drops records of files not in the output, and returns the replaced
// namespaces of the module outputs that are in it.
PathSet complete_report_outputs(const model::merge::MergePlanResult& plan,
                                output::materialize::MaterializedOutputs& outputs, const PruneResult& pruning,
                                model::merge::MergeReport& report);

}  // namespace kelm::merge::run
