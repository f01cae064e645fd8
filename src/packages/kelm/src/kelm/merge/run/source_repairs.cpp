/*
 * Finds the places where the parser repaired contributor files and tells the user about them in
 * the merge report and the review ledger. For each plan entry the ledger says whether the unit was
 * copied, and that decides where its repairs are looked up. The collected records become one note
 * and one report entry each, unless a copied file turns out identical to its source, which gives a
 * single warning instead. The ledger must already hold a unit for each entry, and the copied files
 * must be below the staging root before the recording starts.
 */
#include "kelm/merge/run/source_repairs.h"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "kelm/merge/output/materialize/contributor_copy.h"
#include "kelm/merge/review/review_unit.h"
#include "kelm/platform/fs/file.h"
#include "kelm/util/expected.h"

namespace kelm::merge::run {

using error::MergeError;
using model::document::SourceRepair;
using model::merge::MergePlanEntry;

namespace {

// Copies everything it needs out of the issues, so the records stay usable after the issues are
// gone. Issues with neither a repair nor an isolation are plain diagnostics and are passed over.
void push_repairs(std::vector<UnitSourceRepair>& out, const std::string& unit,
                  const input::resolve::InventoryContributor& contributor,
                  std::span<const model::semantic::ParseIssue* const> issues) {
  for (const auto* issue : issues) {
    if (!issue->repair && !issue->isolation) continue;
    out.push_back({unit, std::string(issue->mod_id.view()), std::string(issue->path.view()),
                   input::resolve::contributor_file(contributor).location, issue->line, issue->column, issue->repair,
                   issue->isolation});
  }
}

// The repairs the parser made when the merge read the contributor's file.
std::vector<const model::semantic::ParseIssue*> tree_repairs(const input::resolve::InputInventory& inventory,
                                                             const input::resolve::InventoryContributor& contributor,
                                                             check::runtime::SharedAst& keep) {
  std::vector<const model::semantic::ParseIssue*> found;
  // Without a verified tree the contributor adds no records; this is not treated as an error.
  auto tree = inventory.semantic_snapshot_inputs.verified_ast(input::resolve::contributor_file(contributor));
  if (!tree || !*tree) return found;
  // The returned pointers lead into this tree's issue list, so the caller's handle has to keep the
  // tree alive for as long as it uses them.
  keep = *tree;
  for (const auto& issue : keep->parse_issues) found.push_back(&issue);
  return found;
}

}  // namespace

// A file target gives exactly one path; the other branch relies on a module target being the only
// alternative, since `std::get` throws on anything else.
std::vector<std::string> unit_input_paths(const MergePlanEntry& entry) {
  std::vector<std::string> paths;
  if (const auto* file = std::get_if<model::merge::MergeFileTarget>(&entry.target.value)) {
    paths.emplace_back(file->path.as_str());
  } else {
    for (const auto& path : std::get<model::merge::MergeModuleTarget>(entry.target.value).input_paths) {
      paths.emplace_back(path.as_str());
    }
  }
  return paths;
}

std::string_view source_repair_action_text(model::document::SourceRepairEdit edit) {
  // Indexed by the enum's numeric value, so the texts must stay in the enum's order. The array
  // size is the enum's count: a new edit without a text here would leave an empty string, not a
  // build error.
  static constexpr std::array<std::string_view, model::document::kSourceRepairEditCount> kTexts{
      "left out an unmatched `}`",
      "left out an unclosed `{`",
      "added a missing `}`",
      "added a missing `{`",
      "ended an unterminated string at the end of its line",
      "left out an assignment with no value",
  };
  return kTexts.at(static_cast<std::size_t>(edit));
}

std::string_view source_repair_reason_text(model::document::SourceRepairEvidence evidence) {
  static constexpr std::array<std::string_view, model::document::kSourceRepairEvidenceCount> kTexts{
      "every one-token repair reads the same",
      "it held nothing",
      "the only one-token repair the schema accepts",
      "the one-token repair that moves the fewest statements",
  };
  // `at` throws for a value past the table, so a bad enum value cannot read beyond it.
  return kTexts.at(static_cast<std::size_t>(evidence));
}

std::expected<std::vector<UnitSourceRepair>, MergeError> collect_unit_source_repairs(
    const input::resolve::InputInventory& inventory, const MergePlanEntry& entry, bool copied) {
  const std::string unit = KELM_TRY(review::review_unit_id(entry));
  std::vector<UnitSourceRepair> records;
  for (const std::string& path : unit_input_paths(entry)) {
    const auto found = inventory.documents.find(path);
    // A path the inventory has no documents for adds nothing, and the other paths are still read.
    if (found == inventory.documents.end()) continue;
    for (const auto& contributor : found->second) {
      // The merge base of a file the game lacks is synthesised, never parsed from anyone's text.
      if (contributor.is_merge_base) continue;
      if (copied) {
        push_repairs(records, unit, contributor, output::recorded_repairs(inventory, contributor.contributor, path));
      } else {
        // Declared outside the call so that the tree lives until `push_repairs` has copied the
        // issues out of it.
        check::runtime::SharedAst tree;
        push_repairs(records, unit, contributor, tree_repairs(inventory, contributor, tree));
      }
    }
  }
  return records;
}

namespace {

// False when the copy is byte for byte the source: its encoding could not take the repairs.
std::expected<bool, MergeError> copy_carries_repairs(const input::resolve::InputInventory& inventory,
                                                     const MergePlanEntry& entry,
                                                     const std::filesystem::path& staging_root) {
  // Only a staged file that was read and differs from its source counts as carrying the repairs. A
  // source that cannot be read is an error and ends the recording.
  const auto staged = platform::fs::read_file_text(entry.output_path().to_physical(staging_root));
  const std::filesystem::path source_path = KELM_TRY(output::contributor_inventory_entry(inventory, entry));
  auto source = platform::fs::read_file_text(source_path);
  if (!source) return std::unexpected(MergeError::from_fs(std::move(source).error()));
  return staged && *staged != *source;
}

}  // namespace

std::expected<void, MergeError> record_source_repairs(std::span<const MergePlanEntry> entries,
                                                      const input::resolve::InputInventory& inventory,
                                                      const std::filesystem::path& staging_root,
                                                      review::ReviewLedger& ledger, model::merge::MergeReport& report) {
  for (const MergePlanEntry& entry : entries) {
    const review::ReviewUnit* unit = KELM_TRY(review::resolved_unit_for_adaptation(ledger, entry));
    const bool copied = unit->disposition == review::ReviewDisposition::Copy;
    std::vector<UnitSourceRepair> records = KELM_TRY(collect_unit_source_repairs(inventory, entry, copied));
    // Drops records that only hold an isolation. The loop below dereferences `repair` on each
    // remaining record and depends on this step.
    std::erase_if(records, [](const UnitSourceRepair& record) { return !record.repair; });
    if (records.empty()) continue;
    // The two files are read and compared only for a copied unit that has repairs; a merged unit
    // goes straight on to its notes.
    if (copied && !KELM_TRY(copy_carries_repairs(inventory, entry, staging_root))) {
      std::string warning = fmt::format("{} is copied unchanged: its repairs cannot be written back in its encoding",
                                        entry.output_path().as_str());
      // The report takes a copy because the same text is moved into the ledger note next.
      report.warnings.push_back(warning);
      KELM_TRY_VOID(review::append_unit_note(ledger, entry, std::move(warning)));
      continue;
    }
    std::vector<std::string> notes;
    for (const UnitSourceRepair& record : records) {
      const std::string repair = fmt::format("{} ({})", source_repair_action_text(record.repair->edit),
                                             source_repair_reason_text(record.repair->evidence));
      notes.push_back(fmt::format("source repair in {}: {}:{}:{}: {}; the source file is unchanged", record.mod_id,
                                  record.path, record.line, record.column, repair));
      report.source_repairs.push_back(
          {record.unit, record.mod_id, record.path, record.line, record.column, *record.repair});
    }
    // All notes of the unit go to the ledger in one call, after the report has its entries.
    KELM_TRY_VOID(review::append_unit_notes(ledger, entry, notes));
  }
  return {};
}

}  // namespace kelm::merge::run
