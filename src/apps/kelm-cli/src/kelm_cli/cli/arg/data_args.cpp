/*
 * Turns a build's arguments back into command-line words, the fixed seven first and then those of
 * the options that are set.
 */
#include "kelm_cli/cli/arg/data_args.h"

#include "kelm_cli/cli/arg/text.h"

namespace kelm_cli::cli::arg {

std::vector<std::string> DataBuildArgs::command_line() const {
  std::vector<std::string> words{"data", "build", game_name, "--from-game-path", display_path(from_game_path),
                                 "--game-version", game_version};
  if (install) words.emplace_back("--install");
  // The option and its value are separate words, so a path with spaces stays one word.
  if (output_dir) {
    words.emplace_back("--output-dir");
    words.push_back(display_path(*output_dir));
  }
  if (release_asset) words.emplace_back("--release-asset");
  if (profile_out) {
    words.emplace_back("--profile-out");
    words.push_back(display_path(*profile_out));
  }
  return words;
}

}  // namespace kelm_cli::cli::arg
