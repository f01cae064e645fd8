/*
 * Checks units that are already resolved in the ledger and takes back merged output that should
 * not stand. report_unreadable_definitions notes the definitions that were read without their
 * damaged parts, and withhold_transformations keeps or withdraws the units tied together by
 * transformations as one group. Both change the staged outputs, the ledger and the report through
 * withhold_applied_unit, and an error ends the pass with the changes made to earlier units in
 * place. warn_unclaimed_withheld only adds warnings, for withheld transformations that affect no
 * plan entry.
 */
#include "kelm/merge/run/completion_passes.h"

#include <algorithm>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/platform/fs/file.h"
#include "kelm/merge/review/unit_tally.h"
#include "kelm/merge/transform/transformation_output.h"
#include "kelm/merge/resolution/persisted_resolution.h"
#include "kelm/project/repairs/source_repair.h"
#include "kelm/game/eu4/script/parser/text_fixes.h"
#include "kelm/util/expected.h"

namespace kelm::merge::run {

using error::MergeError;

namespace {

// Needs a record whose isolation is set. Without a `dropped` range the mod's whole version of the
// definition is missing from the result; with one, just those lines are missing and the rest was
// read.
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
  // Needs at least one proposal, which unreadable_definition_message checks before calling.
  const auto& first = record.isolation->proposals.front();
  // The source is read again because the entry is built from the file's text and the offset of the
  // edit in it. A failure here costs the message its suggested entry and nothing more.
  const auto bytes = platform::fs::read_file_text(record.source);
  if (!bytes) return {};
  auto entry = kelm::project::repairs::proposed_repair_entry(record.mod_id, record.path, *bytes, first.edit,
                                                       static_cast<std::size_t>(first.offset));
  if (!entry) return {};
  return fmt::format("; to apply the first after review, add to kelm.toml:\n{}",
                     kelm::project::repairs::repairs_toml(std::span(&*entry, 1)));
}

// Whether the unit's output was written from what the merge read of its inputs. That holds
// whatever the unit's verdict: a safe merge and a merge whose conflicting definitions keep the
// playset's version are written from the same reading, so a definition read without its
// unreadable lines is in both. A copy writes the file as the mod ships it, and a unit in whose
// place the playset's own files stand writes nothing of the merge.
bool merged_output_stands(const review::ReviewUnit& unit, const model::merge::MergePlanEntry& entry,
                         const output::materialize::MaterializedOutputs& outputs) {
  return unit.disposition != review::ReviewDisposition::Copy &&
         !outputs.playset_fallbacks.contains(entry.output_path().as_str());
}

}  // namespace

std::string unreadable_definition_message(const UnitSourceRepair& record) {
  std::string candidates;
  std::string toml;
  // Every candidate is described, but the project-file entry covers the first alone. Without
  // proposals the message is just what was left out.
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
      // Only isolations add a message, so messages.size() is the number of unreadable definitions
      // in the reason and the warning below.
      if (!record.isolation) continue;
      messages.push_back(unreadable_definition_message(record));
      // Recorded whatever happens to the unit afterwards, withheld or not.
      report.isolated_definitions.push_back(
          {record.unit, record.mod_id, record.path, record.line, record.column, *record.isolation});
    }
    if (messages.empty()) continue;
    // Settled before anything is withheld, since withhold_applied_unit is handed the outputs and
    // the ledger to change. Three cases follow: merged output is withheld without --force, kept
    // with a warning under --force, and a copy or a unit on the playset's files just gets its
    // notes.
    const bool written_from_damage = merged_output_stands(*unit, entry, outputs);
    if (written_from_damage && !force) {
      const std::string reason = fmt::format(
          "{} definition(s) could not be read with confidence; review them, or merge with --force to keep each "
          "without its unreadable part, or as the mod's parent has it",
          messages.size());
      KELM_TRY_VOID(
          output::materialize::withhold_applied_unit(entry, reason, inventory, staging_root, outputs, ledger, report));
    } else if (written_from_damage) {
      // Formatted before it joins `messages`, or it would count itself as one more definition. The
      // report gets a copy first because the string is then moved into the notes.
      std::string warning = fmt::format("--force kept {} with {} definition(s) that could not be read with confidence",
                                        entry.output_path().as_str(), messages.size());
      report.warnings.push_back(warning);
      messages.push_back(std::move(warning));
    }
    // Reached in all three cases, so a copied unit carries the messages too.
    KELM_TRY_VOID(review::append_unit_notes(ledger, entry, messages));
  }
  return {};
}

namespace {

using model::merge::MergePlanEntry;

const input::resolve::InventoryContributor* last_contributor(const input::resolve::InputInventory& inventory,
                                                             std::string_view path) {
  // A path the inventory does not know and one without contributors both give null, and the
  // callers skip such a path. The pointer refers into the inventory and is good only as long as
  // that is.
  const auto found = inventory.documents.find(std::string(path));
  if (found == inventory.documents.end() || found->second.empty()) return nullptr;
  return &found->second.back();
}

std::vector<std::string> parse_into(transform::EmittedTransformationOutput& collector, std::string_view path,
                                    std::string_view content) {
  // A path that is no valid game path becomes a problem of its own, and its content never reaches
  // the collector.
  const auto game_path = model::game_path::GamePathBuf::parse(path);
  if (!game_path) return {fmt::format("{}: {}", path, game_path.error().display())};
  return transform::parse_emitted_transformation(collector, *game_path, content);
}

// What the group's transformations would see of the output: the staged files, the contributor's
// text of a file that only the flush copies later, and the original files of a unit with no
// output. Returns the problems that count against the group.
std::expected<std::vector<std::string>, MergeError> fallback_view_problems(
    const transform::TransformationGroup& group, const model::merge::MergePlanResult& plan,
    const std::filesystem::path& staging_root, const input::resolve::InputInventory& inventory,
    const output::materialize::MaterializedOutputs& outputs, review::ReviewLedger& ledger) {
  // One collector serves the whole group, so the validators see the text of its units together
  // rather than file by file.
  transform::EmittedTransformationOutput collector;
  std::vector<std::string> problems;
  for (const std::size_t index : group.entries) {
    const MergePlanEntry& entry = plan.paths[index];
    const review::ReviewUnit* unit = KELM_TRY(review::resolved_unit_for_adaptation(ledger, entry));
    if (unit->output_paths.empty()) {
      for (const std::string& path : unit_input_paths(entry)) {
        const auto* contributor = last_contributor(inventory, path);
        if (contributor == nullptr) continue;
        const auto text = platform::fs::read_file_text(input::resolve::contributor_file(*contributor).location);
        // A file that cannot be read is an error that ends the pass, not a problem held against
        // the group.
        if (!text) {
          return std::unexpected(MergeError::validation(error::MergeErrorSubject::game(path),
                                                        "cannot read original transformation fallback"));
        }
        (void)parse_into(collector, path, *text);
      }
      continue;
    }
    for (const std::string& path : unit->output_paths) {
      // A queued file is not yet in the staging folder, so reading it there like the others would
      // fail or give the wrong text.
      const bool queued = std::ranges::any_of(outputs.copy_through_queue, [&](const MergePlanEntry& queued_entry) {
        return queued_entry.output_path().as_str() == path;
      });
      if (queued) {
        const auto* contributor = last_contributor(inventory, path);
        if (contributor == nullptr) continue;
        // The snapshot's text is preferred, and the disk is read only when the snapshot has none
        // for this contributor and path.
        std::optional<std::string> text = inventory.semantic_snapshot_inputs.source_text(contributor->contributor, path);
        if (!text) {
          auto read = platform::fs::read_file_text(input::resolve::contributor_file(*contributor).location);
          if (!read) return std::unexpected(MergeError::from_fs(std::move(read).error()));
          text = std::move(*read);
        }
        (void)parse_into(collector, path, *text);
        continue;
      }
      // A valid game path is mapped to its physical place under the staging root; one that does
      // not parse is joined to the root as written.
      const auto game_path = model::game_path::GamePath::parse(path);
      const auto staged = game_path ? platform::fs::read_file_text(game_path->to_physical(staging_root))
                                    : platform::fs::read_file_text(staging_root / path);
      if (!staged) return std::unexpected(MergeError::from_fs(staged.error()));
      // Staged text is the merge's own work, so here parse problems do count and can withdraw the
      // group.
      auto found = parse_into(collector, path, *staged);
      problems.insert(problems.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  // Runs after the loop because a validator may need the output of several units. A transformation
  // without a validation adds nothing.
  for (const auto* transformation : group.transformations) {
    if (!transformation->validation) continue;
    auto found = transformation->validation->validate_emitted(collector);
    problems.insert(problems.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return problems;
}

// A related unit the transformation waits on, with what releases it: its open conflicts decided
// in the dialog, or the kelm.toml entry that keeps the version the playset loads for each.
std::string awaited_unit(const review::ReviewUnit& unit) {
  // Searched from the back because review_contributors sorts by rising precedence: with the base
  // game at 0, one mod at 1 and another at 2, the mod at 2 is found.
  const auto last = std::ranges::find_if(unit.contributors.rbegin(), unit.contributors.rend(),
                                         [](const review::ReviewContributor& c) { return !c.is_base_game; });
  // The advice fits only open conflicts that some mod contributes to. A unit that waits for
  // another reason, or has just the base game behind it, is named by its path alone.
  if (unit.disposition != review::ReviewDisposition::NeedsUserChoice || last == unit.contributors.rend())
    return unit.path;
  return fmt::format(
      "{} (its open conflicts: answer them in the conflict dialog, `kelm merge` at a terminal, or keep the version "
      "the playset loads, {}'s, by adding to kelm.toml:\n{})",
      unit.path, last->mod_id, resolution::persisted_resolution::file_choice_text(unit.path, last->mod_id));
}

}  // namespace

std::expected<void, MergeError> withhold_transformations(
    std::span<const transform::PreparedTransformation> transformations, const model::merge::MergePlanResult& plan,
    const std::filesystem::path& staging_root, const input::resolve::InputInventory& inventory,
    output::materialize::MaterializedOutputs& outputs, review::ReviewLedger& ledger, model::merge::MergeReport& report) {
  const std::vector<transform::TransformationGroup> groups = transform::group_transformations_by_entries(transformations, plan);
  // The grouping leaves out every transformation that touches no entry.
  for (const auto& transformation : transformations) {
    // Groups hold the addresses of the elements in `transformations`, so the loop has to go by
    // reference. A copy would match no group, and each transformation would look as if it touched
    // nothing.
    const bool affects_nothing = std::ranges::none_of(groups, [&](const transform::TransformationGroup& group) {
      return std::ranges::find(group.transformations, &transformation) != group.transformations.end();
    });
    // With no entry there is no unit whose notes could carry the review text, so it goes to the
    // report's warnings.
    if (affects_nothing) report.warnings.insert(report.warnings.end(), transformation.review.begin(), transformation.review.end());
  }
  for (const auto& group : groups) {
    if (group.entries.empty()) continue;
    std::vector<std::string> reasons;
    for (const std::size_t index : group.entries) {
      const review::ReviewUnit* unit = KELM_TRY(review::resolved_unit_for_adaptation(ledger, plan.paths[index]));
      // The loop goes on after the first hit, so the message names all the units the group waits
      // on.
      if (unit->disposition != review::ReviewDisposition::Safe && unit->disposition != review::ReviewDisposition::Copy) {
        reasons.push_back(awaited_unit(*unit));
      }
    }
    // The staged files are read and validated only when no unit is waiting. With one waiting the
    // group is withheld anyway, and the reading would be wasted. A group that yields no reason
    // from either check keeps its output.
    if (reasons.empty()) {
      reasons = KELM_TRY(fallback_view_problems(group, plan, staging_root, inventory, outputs, ledger));
      if (reasons.empty()) continue;
    }
    // The fixed beginning has to come first: tally_units recognises a withheld unit by it in the
    // summary or the notes.
    const std::string message =
        fmt::format("{}{}", review::kWithheldTransformationReason, fmt::join(reasons, ", "));
    // The whole group goes, its safe and copied units included, since a transformation spread over
    // several files must not be left half applied. If one of three units has an open conflict, all
    // three are withheld with the same message.
    for (const std::size_t index : group.entries) {
      KELM_TRY_VOID(
          output::materialize::withhold_applied_unit(plan.paths[index], message, inventory, staging_root, outputs,
                                                     ledger, report));
    }
    // One warning for the group, however many units it took back.
    report.warnings.push_back(message);
  }
  return {};
}

void warn_unclaimed_withheld(std::span<const transform::PreparedTransformation> withheld,
                             const model::merge::MergePlanResult& plan, model::merge::MergeReport& report) {
  for (const auto& transformation : withheld) {
    // Asks the plan directly, without grouping, and one affected entry is enough. A transformation
    // that affects an entry is passed over and gets no warning from here.
    const bool claims_a_unit = std::ranges::any_of(plan.paths, [&](const MergePlanEntry& entry) {
      return transform::transformation_affects(transformation, entry);
    });
    if (claims_a_unit) continue;
    report.warnings.insert(report.warnings.end(), transformation.review.begin(), transformation.review.end());
  }
}

}  // namespace kelm::merge::run
