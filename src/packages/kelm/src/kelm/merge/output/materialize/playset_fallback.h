#pragma once
// What a unit writes when its merge cannot be written: the files the playset itself loads at the
// unit's paths. A merged mod that loaded less than the playset would lose the user's data, so a
// failed merge, an unsupported input or a conflict whose definitions cannot be told apart never
// leaves its paths empty.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/unit_run_context.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::output::materialize {

struct PlaysetCopy {
  std::string path;
  std::string mod_id;
  bool several_mods = false;  // two or more mods provide the path: their changes were not merged
};

// How a playset file is written: as a copy of the unit would write it (reviewed replacement or
// recorded repairs applied), or as the mod ships it. A unit held back for a transformation takes
// the original, since the transformation's rewrites may already stand in the run's store.
enum class PlaysetCopyForm : std::uint8_t { AsCopied, Original };

// Copies the highest-precedence contributor's file of each of the unit's paths (a file's own
// path, a module's input paths) that a mod provides, and registers each copy as an output; the
// unit is recorded among the registry's playset fallbacks.
std::expected<std::vector<PlaysetCopy>, error::MergeError> copy_playset_files(const UnitRunContext& context,
                                                                              UnitRunRecords& records,
                                                                              const model::merge::MergePlanEntry& entry);
std::expected<std::vector<PlaysetCopy>, error::MergeError> copy_playset_files(
    const input::resolve::InputInventory& inventory, const std::filesystem::path& staging_root,
    MaterializedOutputs& outputs, model::merge::MergeReport& report, const model::merge::MergePlanEntry& entry,
    PlaysetCopyForm form);

// The report's record of copies whose path two or more mods provide, with `reason` and `reason_class`:
// a record per path, naming the whole file, so that what the copy drops of the other mods is listed.
void record_playset_copies(const std::vector<PlaysetCopy>& copies, std::string_view reason,
                           model::merge::DeferredUnitReason reason_class, model::merge::MergeReport& report);

// The unit's own record at `unit_path` (the last one there) takes the copies: its reason gains
// `playset_copies_note` and its fallbacks name the whole of it as the copying mods', so that a reader
// of the report knows the unit's definitions are the playset's.
void note_playset_copies_on_unit(const std::vector<PlaysetCopy>& copies, std::string_view unit_path,
                                 model::merge::MergeReport& report);

// "x (mod), y (base game)": the definitions that kept the playset's version, with its source.
std::string conflict_fallbacks_text(const std::vector<model::merge::ConflictFallback>& fallbacks);

// "fell back to the playset's files: a (mod), b (mod)"; empty without copies.
std::string playset_copies_note(const std::vector<PlaysetCopy>& copies);

}  // namespace kelm::merge::output::materialize
