/*
 * Puts a plan entry's winning file into the staging directory. The inventory first yields the
 * winner's source path, which also proves that the entry has a winner, and then the target's
 * parent directories are made. The full copy tries three sources in turn: a reviewed replacement,
 * the source with its repairs applied, and the source itself; the plain copy goes straight to the
 * last. The bool they return is true just for a copy-on-write clone, and failures go back to the
 * caller as a MergeError.
 */
#include "kelm/merge/output/materialize/contributor_copy.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parser/repair_text_edit.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/output/materialize/replacement_bytes.h"
#include "kelm/merge/output/staged_text_file.h"
#include "kelm/platform/fs/clone.h"
#include "kelm/platform/fs/file.h"

namespace kelm::merge::output {

namespace {

namespace fs = std::filesystem;
using error::MergeError;
using error::MergeErrorSubject;
using model::merge::MergePlanEntry;

// The source file with its recorded repairs applied, in the encoding it had; none when a
// record or a diagnostic of today's parse lacks a repair, or an edit cannot be placed.
std::expected<std::optional<std::string>, MergeError> repaired_bytes(const input::resolve::InputInventory& inventory,
                                                                     const model::merge::MergePlanContributor& winner,
                                                                     std::string_view game_path,
                                                                     const fs::path& source) {
  const auto records = recorded_repairs(inventory, winner.mod_id, game_path);
  // The empty test has to be explicit, since all_of holds for an empty list; a file without
  // records goes on to the plain copy without being read or parsed here.
  if (records.empty() || !std::ranges::all_of(records, [](const auto* issue) { return issue->repair.has_value(); })) {
    return std::nullopt;
  }
  auto bytes = platform::fs::read_file_text(source);
  if (!bytes) return std::unexpected(MergeError::from_fs(std::move(bytes).error()));
  const auto text = game::eu4::text::decode_paradox_bytes(*bytes);
  // The records only decide whether a repair is tried. The edits come from this fresh parse, so
  // their positions fit the bytes just read.
  const auto [file, diagnostics] = game::eu4::script::parse_cache::parse_clausewitz_for_path(game_path, text.view());
  if (!std::ranges::all_of(diagnostics, &game::eu4::script::parser::ParseDiagnostic::has_repair)) return std::nullopt;
  const auto edits = game::eu4::script::parser::repair_text_edits(text.view(), diagnostics);
  if (!edits || edits->empty()) return std::nullopt;
  // The edits were computed on the decoded text but are applied to the original bytes, which keeps
  // the file's encoding.
  return game::eu4::text::edit_paradox_bytes(*bytes, *edits);
}

std::expected<bool, MergeError> clone_or_copy(const fs::path& source, const fs::path& target) {
  // A C string ends at its first NUL, so a path of "a", NUL, "b" would reach the system calls as
  // "a", which is another file.
  if (source.native().find('\0') != std::string::npos) {
    return std::unexpected(MergeError::from_io(platform::fs::IoError::invalid_data("source path contains a NUL byte")));
  }
  if (target.native().find('\0') != std::string::npos) {
    return std::unexpected(MergeError::from_io(platform::fs::IoError::invalid_data("target path contains a NUL byte")));
  }
  // A link left at the target would have the copy written through it, outside the root.
  std::error_code ec;
  // symlink_status looks at the link itself, not at what it leads to. A target that does not exist
  // yet is no symlink, so the unlink is skipped and the copy goes on.
  if (fs::is_symlink(fs::symlink_status(target, ec)) && ::unlink(target.c_str()) != 0) {
    return std::unexpected(MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Remove, target, errno)));
  }
  auto copied = platform::fs::clone_file(source, target, {.replace = true});
  if (!copied) return std::unexpected(MergeError::from_fs(std::move(copied).error()));
  return *copied == platform::fs::CopyMethod::Clone;
}

// Directories that already exist are no error, so entries can share a parent.
std::expected<void, MergeError> create_parent(const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (!ec) return {};
  return std::unexpected(
      MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Create, target.parent_path(), ec.value())));
}

}  // namespace

// Searches the records filed under the output path for the first that agrees with the winner in
// mod, precedence and base-game flag; that record's root joined with the output path is the
// source. An entry without a winner, a path without records and a winner without a matching record
// are validation errors.
std::expected<fs::path, MergeError> contributor_inventory_entry(const input::resolve::InputInventory& inventory,
                                                                const MergePlanEntry& entry) {
  const std::string output(entry.output_path().as_str());
  if (!entry.winner) {
    return std::unexpected(
        MergeError::validation(MergeErrorSubject::game(output), fmt::format("merge plan entry {} is missing a winner", output)));
  }
  const auto& winner = *entry.winner;
  const auto found = inventory.documents.find(output);
  if (found == inventory.documents.end()) {
    return std::unexpected(MergeError::validation(MergeErrorSubject::game(output),
                                                  fmt::format("input is missing contributor inventory for {}", output)));
  }
  for (const auto& record : found->second) {
    if (record.contributor == winner.mod_id && record.precedence == winner.precedence &&
        record.is_base_game == winner.is_base_game) {
      return entry.output_path().to_physical(record.root);
    }
  }
  return std::unexpected(MergeError::validation(
      MergeErrorSubject::game(output),
      fmt::format("winner {}{} at precedence {} (source {}) is missing from input inventory for {}", winner.mod_id,
                  winner.is_base_game ? " (base game)" : "", winner.precedence, winner.source_path, output)));
}

// The pointers lead into the inventory's snapshots, so the result must not outlive them.
std::vector<const model::semantic::ParseIssue*> recorded_repairs(const input::resolve::InputInventory& inventory,
                                                                 std::string_view mod_id, std::string_view game_path) {
  std::vector<const model::semantic::ParseIssue*> found;
  // Mods and snapshots are matched by index; the shorter list sets the bound, and a mod without a
  // snapshot is skipped.
  for (std::size_t i = 0; i < inventory.mods.size() && i < inventory.mod_snapshots.size(); ++i) {
    if (inventory.mods[i].steam_id_text != mod_id || !inventory.mod_snapshots[i]) continue;
    for (const auto& issue : inventory.mod_snapshots[i]->semantic_index.parse_issues) {
      if (issue.path == game_path && issue.mod_id == mod_id) found.push_back(&issue);
    }
  }
  return found;
}

std::expected<bool, MergeError> copy_contributor_file(const input::resolve::InputInventory& inventory,
                                                      const MergePlanEntry& entry, const fs::path& staging_root) {
  auto source = contributor_inventory_entry(inventory, entry);
  if (!source) return std::unexpected(std::move(source).error());
  const auto game_path = entry.output_path();
  const fs::path target = game_path.to_physical(staging_root);
  if (auto made = create_parent(target); !made) return std::unexpected(std::move(made).error());
  // The lookup above has refused an entry without a winner, so the dereference holds.
  const auto& winner = *entry.winner;
  if (auto replacement = reviewed_replacement_bytes(inventory.semantic_snapshot_inputs, winner.mod_id, game_path.as_str())) {
    if (auto staged = stage_text_file(target, *replacement); !staged) return std::unexpected(std::move(staged).error());
    return false;
  }
  auto repaired = repaired_bytes(inventory, winner, game_path.as_str(), *source);
  if (!repaired) return std::unexpected(std::move(repaired).error());
  // An empty optional is not a failure: there is nothing to repair, or the repair cannot be done
  // in full, and the file is copied as it is.
  if (*repaired) {
    if (auto staged = stage_text_file(target, **repaired); !staged) return std::unexpected(std::move(staged).error());
    return false;
  }
  return clone_or_copy(*source, target);
}

// Skips replacement and repair even when the inventory holds them, so the result can differ from
// copy_contributor_file's for the same entry.
std::expected<bool, MergeError> copy_original_file(const input::resolve::InputInventory& inventory,
                                                   const MergePlanEntry& entry, const fs::path& staging_root) {
  auto source = contributor_inventory_entry(inventory, entry);
  if (!source) return std::unexpected(std::move(source).error());
  const fs::path target = entry.output_path().to_physical(staging_root);
  if (auto made = create_parent(target); !made) return std::unexpected(std::move(made).error());
  return clone_or_copy(*source, target);
}

}  // namespace kelm::merge::output
