/*
 * Rebuilds the command line from a parsed MergeArgs, writing only what was set, so defaults stay
 * unspoken. Each option and its value become separate words, which is why paths with spaces need
 * no quoting.
 */
#include "kelm_cli/cli/arg/merge_args.h"

#include "kelm_cli/cli/arg/text.h"

namespace kelm_cli::cli::arg {

std::vector<std::string> MergeArgs::command_line() const {
  std::vector<std::string> words{"merge"};
  if (playset_path) words.push_back(display_path(*playset_path));
  words.push_back("--out");
  words.push_back(display_path(out));
  // A new boolean option has to be added here as well, or the rebuilt command silently loses it.
  const std::pair<bool, const char*> flags[] = {
      {force, "--force"},
      {no_game_base, "--no-game-base"},
      {include_base, "--include-base"},
      {gui_scroll_merge, "--gui-scroll-merge"},
      {ignore_replace_path, "--ignore-replace-path"},
      {provenance, "--provenance"},
      {confirm, "--confirm"},
      {non_interactive, "--non-interactive"},
      {review_all, "--review-all"},
      {cli_prompt, "--cli-prompt"},
  };
  for (const auto& [set, text] : flags) {
    if (set) words.emplace_back(text);
  }
  // Joins the edge in the form parse_ignore_dep_arg accepts: mod `a` and dep `b` become `a:b`.
  for (const IgnoreDepArg& edge : ignore_dep) {
    words.emplace_back("--ignore-dep");
    words.push_back(edge.mod + ":" + edge.dep);
  }
  if (config) {
    words.emplace_back("--config");
    words.push_back(display_path(*config));
  }
  if (jobs) {
    words.emplace_back("--jobs");
    words.push_back(std::to_string(*jobs));
  }
  if (review_json) {
    words.emplace_back("--review-json");
    words.push_back(display_path(*review_json));
  }
  for (const std::string& mod : exclude) {
    words.emplace_back("--exclude");
    words.push_back(mod);
  }
  return words;
}

}  // namespace kelm_cli::cli::arg
