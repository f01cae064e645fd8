/*
 * Plans syntax repairs for a mod folder or a playset, then either shows them or writes them, and
 * puts files back from a backup. A repair run first finds out what kind of input it has and
 * refuses an unclear target, then builds one RepairPlan through plan(). That plan holds the
 * repairable files and the ones that cannot be fixed, and the diff, patch mod and in-place paths
 * work from it. Failures of the libraries become CommandError, while files left unrepaired show
 * only in the exit code.
 */
#include "kelm_cli/cli/handler/check/repair_mode.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <system_error>

#include "kelm_cli/cli/handler/check/check_mode.h"
#include "kelm_cli/cli/handler/input_source.h"
#include "kelm_cli/cli/handler/merge/launcher_stub.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/platform/diff/unified_diff.h"
#include "kelm/project/project.h"
#include "kelm/repair/apply_repairs.h"
#include "kelm/repair/plan_repairs.h"

namespace kelm_cli::cli::handler::check {
namespace {

using kelm::repair::RepairPlan;

// Keeps only the display text of a repair error, which is the form the command layer reports.
CommandError error_of(const kelm::repair::RepairError& error) { return CommandError(error.display()); }

// Shared by the diff and the fix output. Each reason goes on its own line, indented by two spaces
// under its file.
void print_unrepaired(const RepairPlan& plan, std::ostream& out) {
  for (const auto& file : plan.unrepaired) {
    out << "cannot fix " << file.mod_id << ": " << file.path.as_str() << '\n';
    for (const auto& reason : file.reasons) out << "  " << reason << '\n';
  }
}

// Loads the project from the exact path given, whereas find_project below is handed a folder and
// does the looking itself.
std::expected<kelm::project::Project, CommandError> load_project(const std::filesystem::path& path) {
  auto project = kelm::project::Project::load_from_path(path);
  if (!project) return std::unexpected(CommandError(project.error().display()));
  return std::move(*project);
}

std::expected<kelm::project::Project, CommandError> find_project(const std::filesystem::path& dir) {
  auto loaded = kelm::project::Project::try_load(dir);
  if (!loaded) return std::unexpected(CommandError(loaded.error().display()));
  return std::move(loaded->project);
}

// Builds the repair plan without writing a file itself. `directory` may be true only when
// args.playset_path is set, because that branch dereferences it unchecked; run_repair_mode sets
// the flag only after it has tested the path.
std::expected<RepairPlan, CommandError> plan(const arg::CheckArgs& args, const kelm::input::config::Config& config,
                                             bool directory) {
  if (directory) {
    // The folder is read as `kelm check <folder>` reads it: its declared dependencies are found
    // the same way and the user is told where each was loaded from. Repairs stay the folder's own.
    for (const std::string& note : directory_request(*args.playset_path, config).notes)
      std::cerr << "kelm check: " << note << '\n';
    // An explicit --config wins here as it does in the playset branch; without it the project is
    // looked up from the mod folder itself.
    auto project = args.config ? load_project(*args.config) : find_project(*args.playset_path);
    if (!project) return std::unexpected(project.error());
    const auto filter = kelm::input::resolve::content_filter_or_fallback(config.extra_ignore_patterns);
    auto planned = kelm::repair::plan_directory_repairs(*args.playset_path, *project, args.unsafe_fixes, filter);
    if (!planned) return std::unexpected(error_of(planned.error()));
    return std::move(*planned);
  }
  auto source = resolve_input_source(args.playset_path, config);
  if (!source) return std::unexpected(CommandError(source.error()));
  // The project is chosen in order: the --config file, then the input itself if it is a project
  // file, then a lookup in the folder holding the input. For `lists/a.json` that folder is
  // `lists`; a bare `a.json` has an empty parent path, so `.` is used instead.
  std::expected<kelm::project::Project, CommandError> project = args.config ? load_project(*args.config)
                                                                : source->is_project()
                                                                    ? load_project(source->path())
                                                                    : find_project(source->path().has_parent_path()
                                                                                       ? source->path().parent_path()
                                                                                       : std::filesystem::path("."));
  if (!project) return std::unexpected(project.error());
  // The source is moved into the request, so its path must not be read after this line; the
  // project lookup above has to come first.
  kelm::input::request::InputRequest request(std::move(*source), config);
  auto planned = kelm::repair::plan_repairs(request, *project, args.unsafe_fixes);
  if (!planned) return std::unexpected(error_of(planned.error()));
  return std::move(*planned);
}

// Writes the repaired files as a separate mod in `dir`, then either registers it with the launcher
// or tells the user how to do so.
CommandResult write_patch_mod(const RepairPlan& plan, const std::filesystem::path& dir,
                              const kelm::input::config::Config& config, std::ostream& out) {
  if (auto written = kelm::repair::write_patch_mod(plan.files, dir, kPatchModName); !written) {
    return std::unexpected(error_of(written.error()));
  }
  out << fmt::format("wrote the patch mod \"{}\" to {}\n", kPatchModName, dir.string());
  if (config.paradox_data_path) {
    auto stub = merge::install_launcher_stub(dir, *config.paradox_data_path, kPatchModName);
    // The patch mod's files are already written at this point; the error concerns only its
    // launcher entry.
    if (!stub) return std::unexpected(CommandError("the patch mod cannot be listed in the launcher: " + stub.error()));
    out << fmt::format("the launcher lists it through {}; enable it after the mods it fixes\n", stub->string());
  } else {
    std::error_code ec;
    // The printed path goes into a .mod file that is read from elsewhere, so a relative `out`
    // typed in `/work` is shown as `/work/out`. If that cannot be worked out, the path is shown as
    // given.
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    if (ec) absolute = dir;
    out << fmt::format(
        "to enable it, add a .mod file holding name=\"{}\" and path=\"{}\" to the game's mod folder (set "
        "paradox_data_path to have Kelm add it), then load it after the mods it fixes\n",
        kPatchModName, absolute.string());
  }
  return plan.unrepaired.empty() ? 0 : 1;
}

}  // namespace

// Decodes both byte versions of each file to text before comparing them. A file `common/a.txt` of
// mod `m1` gets the labels `a/m1/common/a.txt` and `b/m1/common/a.txt`, so equal paths in
// different mods stay apart.
int print_plan_diff(const RepairPlan& plan, std::ostream& out) {
  for (const auto& file : plan.files) {
    const auto before = kelm::game::eu4::text::decode_paradox_bytes(file.bytes_before);
    const auto after = kelm::game::eu4::text::decode_paradox_bytes(file.bytes_after);
    const std::string label = fmt::format("{}/{}", file.mod_id, file.path.as_str());
    out << kelm::platform::diff::unified_diff(before.view(), after.view(), "a/" + label, "b/" + label);
  }
  print_unrepaired(plan, out);
  return plan.files.empty() && plan.unrepaired.empty() ? 0 : 1;
}

CommandResult run_repair_mode(const arg::CheckArgs& args, const kelm::input::config::Config& config,
                              std::ostream& out) {
  // Stays false when no path was given, which sends plan() down the playset branch.
  bool directory = false;
  if (args.playset_path) {
    auto kind = readable_input(*args.playset_path, true);
    if (!kind) return std::unexpected(CommandError(kind.error()));
    directory = *kind == InputKind::Directory;
  }
  // A bare --fix is accepted only for a single folder that is not a Workshop item. These checks
  // come before planning, so a refused command does no repair work.
  if (args.fix && !args.patch_mod && !args.in_place) {
    if (!directory) {
      return std::unexpected(CommandError(
          "fixing a playset writes either a patch mod (--patch-mod <DIR>) or the mods' own files (--in-place)"));
    }
    if (kelm::repair::is_workshop_item(*args.playset_path)) {
      return std::unexpected(CommandError(fmt::format(
          "{} is a Steam Workshop mod, whose files Steam replaces when it updates; write a patch mod (--patch-mod "
          "<DIR>) or fix its own files with a backup (--in-place)",
          args.playset_path->string())));
    }
  }
  auto planned = plan(args, config, directory);
  if (!planned) return std::unexpected(planned.error());
  // The diff returns before the write steps below, so --diff together with --fix changes no files.
  if (args.diff) return print_plan_diff(*planned, out);

  for (const auto& file : planned->files) {
    out << "fix " << file.mod_id << ": " << file.path.as_str() << '\n';
    for (const auto& note : file.notes) out << "  " << note << '\n';
  }
  print_unrepaired(*planned, out);
  // With no file to repair there is no patch mod and no backup either; the exit code then tells a
  // plan with nothing in it (0) from one holding only unfixable files (1).
  if (planned->files.empty()) return planned->unrepaired.empty() ? 0 : 1;
  // A patch mod takes precedence: when its folder is given, the mods' own files are not rewritten,
  // even if --in-place is set too.
  if (args.patch_mod) return write_patch_mod(*planned, *args.patch_mod, config, out);

  auto repaired = kelm::repair::repair_in_place(planned->files);
  if (!repaired) return std::unexpected(error_of(repaired.error()));
  out << fmt::format("fixed {} file(s); the originals are in {}\n", repaired->written, repaired->backup_dir.string());
  out << fmt::format("undo with: kelm check --restore \"{}\"\n", repaired->backup_dir.string());
  // Tests the source of each planned file, not the input path, since a playset can mix Workshop
  // mods with local ones.
  if (std::ranges::any_of(planned->files, [](const auto& f) { return kelm::repair::is_workshop_item(f.source); })) {
    out << "Steam replaces a Workshop mod's files when the mod updates or its files are verified, which undoes these "
           "fixes\n";
  }
  // A successful write still gives 1 if some files could not be fixed, so scripts can see that
  // work remains.
  return planned->unrepaired.empty() ? 0 : 1;
}

// Files whose content has changed since the fix are listed as left alone. They do not count as a
// failure, so the exit code is 0 once the restore itself succeeds.
CommandResult run_restore_mode(const std::filesystem::path& backup_dir, std::ostream& out) {
  auto report = kelm::repair::restore_backup(backup_dir);
  if (!report) return std::unexpected(error_of(report.error()));
  if (report->relative_to) {
    out << fmt::format("the backup names its files by relative paths; they were taken from {}\n",
                       report->relative_to->string());
  }
  for (const auto& path : report->restored) out << "restored " << path.string() << '\n';
  for (const auto& path : report->left) {
    out << "left " << path.string() << " as it is: it no longer holds the fixed bytes\n";
  }
  return 0;
}

}  // namespace kelm_cli::cli::handler::check
