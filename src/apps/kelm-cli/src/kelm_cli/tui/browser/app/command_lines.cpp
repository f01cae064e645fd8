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

namespace {

std::string command_text(const cli::arg::MergeArgs& merge, bool has_playset) {
  const std::vector<std::string> args = merge.command_line();
  // "merge", the playset path when set, "--out", then the placeholder that the user replaces by
  // hand, shown bare.
  const std::size_t placeholder = has_playset ? 3 : 2;
  std::vector<std::string> words{"kelm"};
  for (std::size_t i = 0; i < args.size(); ++i) words.push_back(i == placeholder ? args[i] : shell_word(args[i]));
  return fmt::format("{}", fmt::join(words, " "));
}

}  // namespace

std::string App::cli_command() const { return command_text(merge_args("<OUT>"), playset_path.has_value()); }

std::string App::answer_command() const {
  cli::arg::MergeArgs args = merge_args("<OUT>");
  args.non_interactive = false;
  return command_text(args, playset_path.has_value());
}

std::uint64_t App::open_conflict_units() const {
  const AnalysisView* analysed = analysis();
  return analysed == nullptr ? 0 : analysed->counts.needs_user_choice + analysed->counts.deferred;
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
