#pragma once
// What applying one analysed unit reads of the run (inputs, places, settings) and what it
// changes (the report, the review and the output registry). Only the calling thread of the run
// holds these, so nothing here is locked.

#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/output/materialize/materialized_outputs.h"
#include "kelm/merge/output/materialize/unit_output.h"
#include "kelm/merge/review/review_ledger.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::output::materialize {

struct UnitRunOptions {
  bool game_base = true;     // the merge runs against the base game
  bool include_base = false; // --include-base
  bool force = false;        // --force
  bool provenance = false;   // --provenance
  // Bit 0: the conflict handler answers from a conflict's metadata alone (the rule handler).
  unsigned handler_capability = 1;
  model::merge::MergeReportScope scope = model::merge::MergeReportScope::FullProductMerge;
  std::set<std::string, std::less<>> retained_paths;  // retained_path_evaluation only
};

struct UnitRunContext {
  const input::resolve::InputInventory& inventory;
  UnitOutputPlace place;  // the staging root, the prior output and the replaced directories
  const project::ResolutionMap& resolutions;
  const FrozenPayloads& frozen;
  std::span<const transform::PreparedTransformation> transformations;  // their frozen outputs
  UnitRunOptions options;

  const std::filesystem::path& staging_root() const { return place.staging_root; }
  // Outside the retained set of a retained-path evaluation.
  bool omitted_by_scope(std::string_view path) const {
    return options.scope == model::merge::MergeReportScope::RetainedPathEvaluation &&
           !options.retained_paths.contains(path);
  }
};

struct UnitRunRecords {
  model::merge::MergeReport& report;
  review::ReviewLedger& review;
  MaterializedOutputs& outputs;
};

}  // namespace kelm::merge::output::materialize
