#pragma once
// Telling the user which parser repairs of contributor files a merged output relies on: one
// report entry and one review note per repair, or a warning when a copied file could not carry
// its repairs in its own encoding.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/review/review_ledger.h"
#include "kelm/model/document/isolation.h"
#include "kelm/model/document/source_repair.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::run {

// One repaired or isolated place of a contributor's file.
struct UnitSourceRepair {
  std::string unit;  // the review id
  std::string mod_id;
  std::string path;
  std::filesystem::path source;  // the contributor's file on disk
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::optional<model::document::SourceRepair> repair;
  std::optional<model::document::Isolation> isolation;  // a definition left out, in whole or in part

  friend bool operator==(const UnitSourceRepair&, const UnitSourceRepair&) = default;
};

// The file target's path, or every input path of the module target, in target order.
std::vector<std::string> unit_input_paths(const model::merge::MergePlanEntry& entry);

std::string_view source_repair_action_text(model::document::SourceRepairEdit edit);
std::string_view source_repair_reason_text(model::document::SourceRepairEvidence evidence);

// The repairs of every contributor of the unit's paths, in path, contributor and repair order:
// a copied unit's from the mods' recorded repairs (what the copy re-applied), any other unit's
// from the contributors' verified syntax trees (what the merge read).
std::expected<std::vector<UnitSourceRepair>, error::MergeError> collect_unit_source_repairs(
    const input::resolve::InputInventory& inventory, const model::merge::MergePlanEntry& entry, bool copied);

std::expected<void, error::MergeError> record_source_repairs(std::span<const model::merge::MergePlanEntry> entries,
                                                             const input::resolve::InputInventory& inventory,
                                                             const std::filesystem::path& staging_root,
                                                             review::ReviewLedger& ledger,
                                                             model::merge::MergeReport& report);

}  // namespace kelm::merge::run
