#pragma once
// The run's record of what it put into the staging root, and the small operations the unit
// strategies, the module staging and the completion passes share on it and on the report:
// registering an output, the deferral record of a unit, deleting a unit's outputs, taking an
// applied unit back, and rolling the report back to a checkpoint.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/unit_analysis.h"
#include "kelm/merge/review/review_ledger.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::input::resolve {
struct InputInventory;
}

namespace kelm::merge::output::materialize {

struct MaterializedOutputs {
  // Entries whose winning file the copy-through flush copies later, in queueing order.
  std::vector<model::merge::MergePlanEntry> copy_through_queue;
  std::set<std::string, std::less<>> written;
  // A path counts towards the report's generated files when it first enters this set.
  std::set<std::string, std::less<>> generated;
  std::map<std::string, model::merge::DefinitionSources, std::less<>> provenance;  // by output path
  std::map<std::string, ProvenanceLocalisationMap, std::less<>> tooltips;         // by output path
  // Winners of copied and overlaid paths already staged ahead of their turn, by output path:
  // whether the copy was cloned. Their apply and the flush do not copy them again.
  std::map<std::string, bool, std::less<>> copied_ahead;
  // Units, by primary output path, in whose place the playset's own files stand: nothing the
  // merge read of their inputs is in the output.
  std::set<std::string, std::less<>> playset_fallbacks;
};

// Records `path` as written and generated.
void register_generated_output(std::string_view path, MaterializedOutputs& outputs, model::merge::MergeReport& report);

// Lists the output's merged values in the report's conflict resolutions under `path`.
void record_merged_values(std::string_view path, std::vector<model::merge::MergeReportConflictResolution> values,
                          model::merge::MergeReport& report);

// The deferral record of the entry; its kind is the one kind its leaf conflicts agree on.
model::merge::MergeReportConflictResolution conflict_resolution_record(
    const model::merge::MergePlanEntry& entry, std::string reason, model::merge::DeferredUnitReason reason_class,
    std::vector<model::merge::LeafConflictDetail> leaf_conflicts);

// The internal error of an analysis that does not fit the entry's planned strategy.
error::MergeError strategy_mismatch_error(const model::merge::MergePlanEntry& entry);

// Deletes every output file of the target below the staging root; a missing file is fine.
std::expected<void, error::MergeError> remove_unit_outputs(const model::merge::MergePlanTarget& target,
                                                           const std::filesystem::path& staging_root,
                                                           std::set<std::string, std::less<>>& written);

// Takes back a unit that was already applied: its files, registrations and counts go, and a
// unit that was safe or copied becomes a deferral that needs the user's choice. In its place
// stand the files the playset loads at its paths (as the mods ship them), named in the reason.
std::expected<void, error::MergeError> withhold_applied_unit(const model::merge::MergePlanEntry& entry,
                                                             std::string_view reason,
                                                             const input::resolve::InputInventory& inventory,
                                                             const std::filesystem::path& staging_root,
                                                             MaterializedOutputs& outputs, review::ReviewLedger& review,
                                                             model::merge::MergeReport& report);

// The report as it stood before a unit that may still be rolled back.
struct ReportCheckpoint {
  std::size_t stale_vanilla_targets = 0;
  std::size_t handler_resolutions = 0;
  std::size_t warnings = 0;
  std::vector<model::merge::DepMisuseFinding> dep_misuse;
};
ReportCheckpoint report_checkpoint(const model::merge::MergeReport& report);
void rollback_report(const ReportCheckpoint& checkpoint, model::merge::MergeReport& report);

// Adds each count to the dependency-misuse finding of the same mod and dependency (saturating);
// a count without a finding is dropped.
void add_stage_counts(std::vector<model::merge::DepMisuseFinding>& findings,
                      const std::vector<DependencyPairCount>& counts);

}  // namespace kelm::merge::output::materialize
