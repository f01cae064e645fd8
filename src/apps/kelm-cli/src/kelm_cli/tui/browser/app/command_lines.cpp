// The command lines of the work the browser starts, rebuilt from its options: the merge the
// session runs (and the user can copy as a shell command) and the base-data build.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/merge/analyze/merge_workers.h"
#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/app/selections.h"
#include "kelm_cli/tui/browser/app/shell_words.h"

namespace kelm_cli::tui::browser::app {

cli::arg::MergeArgs App::merge_args(const std::filesystem::path& out) const {
  cli::arg::MergeArgs args;
  args.out = out;
  args.playset_path = playset_path;
  args.exclude = excluded_mod_ids(inspection, exclusions);
  if (workers != kelm::merge::analyze::default_merge_workers()) args.jobs = workers;
  args.force = force;
  args.no_game_base = !use_game_base;
  args.gui_scroll_merge = gui_scroll_merge;
  args.ignore_replace_path = ignore_replace_path;
  args.non_interactive = true;
  return args;
}

std::string App::cli_command() const {
  const std::vector<std::string> args = merge_args("<OUT>").command_line();
  // "merge", the playset path when set, "--out", then the placeholder that the user replaces by
  // hand, shown bare.
  const std::size_t placeholder = playset_path ? 3 : 2;
  std::vector<std::string> words{"kelm"};
  for (std::size_t i = 0; i < args.size(); ++i) words.push_back(i == placeholder ? args[i] : shell_word(args[i]));
  return fmt::format("{}", fmt::join(words, " "));
}

std::optional<cli::arg::DataBuildArgs> App::data_build_args() const {
  if (!inspection || !inspection->game.install_path) return std::nullopt;
  cli::arg::DataBuildArgs args;
  args.game_name = "eu4";
  args.from_game_path = *inspection->game.install_path;
  args.game_version = "auto";
  args.install = true;
  return args;
}

}  // namespace kelm_cli::tui::browser::app
