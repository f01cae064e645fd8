#pragma once
// Repair and restore modes of `check`: plan the syntax repairs, show them as a diff or write
// them (in place with backups, or as a patch mod), and put backed-up files back.

#include <filesystem>
#include <ostream>

#include "kelm_cli/cli/arg/check_args.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm/input/config/config.h"
#include "kelm/repair/repair_plan.h"

namespace kelm_cli::cli::handler::check {

inline constexpr std::string_view kPatchModName = "Kelm syntax fixes";

// `--fix` or `--diff`. Every plan line is printed before anything is written.
CommandResult run_repair_mode(const arg::CheckArgs& args, const kelm::input::config::Config& config,
                              std::ostream& out);

// `--restore`.
CommandResult run_restore_mode(const std::filesystem::path& backup_dir, std::ostream& out);

// The diff of every planned file and the "cannot fix" lines; 1 when the plan holds anything.
int print_plan_diff(const kelm::repair::RepairPlan& plan, std::ostream& out);

}  // namespace kelm_cli::cli::handler::check
