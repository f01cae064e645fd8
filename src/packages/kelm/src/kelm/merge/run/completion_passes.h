#pragma once
// The passes that take applied units back for review once every unit is in: transformations
// whose related units are not all safe, and definitions that no repair could be trusted for.

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/materialized_outputs.h"
#include "kelm/merge/review/review_ledger.h"
#include "kelm/merge/run/source_repairs.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::run {

// Warns of the transformations that affect nothing, and takes back every unit of each group of
// transformations whose units are not all safe or whose output would not validate.
std::expected<void, error::MergeError> withhold_transformations(
    std::span<const transform::PreparedTransformation> transformations, const model::merge::MergePlanResult& plan,
    const std::filesystem::path& staging_root, const input::resolve::InputInventory& inventory,
    output::materialize::MaterializedOutputs& outputs, review::ReviewLedger& ledger, model::merge::MergeReport& report);

// The review messages of each withheld transformation that claims no unit, as warnings: no
// unit's notes carry them, yet the user must learn what the transformation waits on.
void warn_unclaimed_withheld(std::span<const transform::PreparedTransformation> withheld,
                             const model::merge::MergePlanResult& plan, model::merge::MergeReport& report);

// A definition no repair could be trusted for gets a message naming what was left out, the
// repairs that could be meant and the project-file entry of the first.
// The message of one record that carries an isolation.
std::string unreadable_definition_message(const UnitSourceRepair& record);

// A unit whose output was written from a reading that left lines out is taken back, safe or
// not: the playset's own files stand in its place. `force` keeps that output, with a warning.
std::expected<void, error::MergeError> report_unreadable_definitions(
    const input::resolve::InputInventory& inventory, std::span<const model::merge::MergePlanEntry> entries, bool force,
    const std::filesystem::path& staging_root, output::materialize::MaterializedOutputs& outputs,
    review::ReviewLedger& ledger, model::merge::MergeReport& report);

}  // namespace kelm::merge::run
