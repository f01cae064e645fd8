#include "merge/run/unreadable_definitions.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/fs/file.h"
#include "project/repairs/source_repair.h"
#include "repair/text_fixes.h"
#include "util/expected.h"

namespace kelm::merge::run {

using error::MergeError;

namespace {

std::string what_was_left_out(const UnitSourceRepair& record) {
  const model::document::Isolation& isolation = *record.isolation;
  if (!isolation.dropped) {
    return fmt::format(
        "definition `{}` in {}: {}:{}-{} has a syntax error with no trustworthy repair, so {}'s version of it is not "
        "in the result",
        isolation.definition, record.mod_id, record.path, record.line, isolation.end_line, record.mod_id);
  }
  return fmt::format(
      "lines {}-{} of definition `{}` in {}: {} have a syntax error with no trustworthy repair, so {}'s version of the "
      "definition is read without them",
      isolation.dropped->first, isolation.dropped->last, isolation.definition, record.mod_id, record.path,
      record.mod_id);
}

// The project-file entry of the first candidate; empty when the file cannot be read or the
// repair places no text edit.
std::string first_repair_toml(const UnitSourceRepair& record) {
  const auto& first = record.isolation->proposals.front();
  const auto bytes = platform::fs::read_file_text(record.source);
  if (!bytes) return {};
  auto entry = kelm::project::repairs::proposed_repair_entry(record.mod_id, record.path, *bytes, first.edit,
                                                       static_cast<std::size_t>(first.offset));
  if (!entry) return {};
  return fmt::format("; to apply the first after review, add to kelm.toml:\n{}",
                     kelm::project::repairs::repairs_toml(std::span(&*entry, 1)));
}

}  // namespace

std::string unreadable_definition_message(const UnitSourceRepair& record) {
  std::string candidates;
  std::string toml;
  if (!record.isolation->proposals.empty()) {
    candidates = fmt::format("; repairs that could be meant: {}",
                             fmt::join(kelm::repair::describe_repairs(record.isolation->proposals), ", "));
    toml = first_repair_toml(record);
  }
  return fmt::format("{}{}{}", what_was_left_out(record), candidates, toml);
}

std::expected<void, MergeError> report_unreadable_definitions(
    const input::resolve::InputInventory& inventory, std::span<const model::merge::MergePlanEntry> entries, bool force,
    const std::filesystem::path& staging_root, output::materialize::MaterializedOutputs& outputs,
    review::ReviewLedger& ledger, model::merge::MergeReport& report) {
  for (const auto& entry : entries) {
    const review::ReviewUnit* unit = KELM_TRY(review::resolved_unit_for_adaptation(ledger, entry));
    const review::ReviewDisposition disposition = unit->disposition;
    const auto records =
        KELM_TRY(collect_unit_source_repairs(inventory, entry, disposition == review::ReviewDisposition::Copy));
    std::vector<std::string> messages;
    for (const UnitSourceRepair& record : records) {
      if (!record.isolation) continue;
      messages.push_back(unreadable_definition_message(record));
      report.isolated_definitions.push_back(
          {record.unit, record.mod_id, record.path, record.line, record.column, *record.isolation});
    }
    if (messages.empty()) continue;
    if (disposition == review::ReviewDisposition::Safe && !force) {
      const std::string reason = fmt::format(
          "{} definition(s) could not be read with confidence; review them, or merge with --force to keep each "
          "without its unreadable part, or as the mod's parent has it",
          messages.size());
      KELM_TRY_VOID(output::materialize::withhold_applied_unit(entry, reason, staging_root, outputs, ledger, report));
    } else if (disposition == review::ReviewDisposition::Safe) {
      std::string warning = fmt::format("--force kept {} with {} definition(s) that could not be read with confidence",
                                        entry.output_path().as_str(), messages.size());
      report.warnings.push_back(warning);
      messages.push_back(std::move(warning));
    }
    KELM_TRY_VOID(review::append_unit_notes(ledger, entry, messages));
  }
  return {};
}

}  // namespace kelm::merge::run
