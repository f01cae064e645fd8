/*
 * Turns the answer to one yes/no question into permission to replace an output directory. The
 * caller must already have found the directory to exist and hold files, since nothing here looks
 * at the disk.
 */
#include "kelm_cli/cli/handler/merge/replace_output.h"

#include <fmt/format.h>

#include "kelm_cli/cli/arg/text.h"

namespace kelm_cli::cli::handler::merge {

std::expected<bool, std::string> confirm_replace_output(const std::filesystem::path& out, const Terminal& terminal) {
  const std::string shown = arg::display_path(out);
  // Asking without a terminal could take a line of piped input as consent, so the refusal comes
  // before `ask` is reached.
  if (!terminal.interactive) {
    tell(terminal, fmt::format("[kelm] --out {} already exists and is non-empty; refusing to overwrite without a "
                               "separate interactive confirmation. Delete it manually or run from a TTY.",
                               shown));
    return false;
  }
  const auto answer =
      ask(terminal, fmt::format("[kelm] --out {} already exists and is non-empty. Replace it with the analyzed merge? "
                                "[y/N] ",
                                shown));
  if (!answer) return std::unexpected(answer.error());
  if (*answer == Answer::Yes) return true;
  if (*answer == Answer::No) tell(terminal, "[kelm] aborted; output directory not modified");
  // No and Interrupted both end here, so the caller cannot tell them apart by the result.
  return false;
}

std::expected<bool, std::string> confirm_replace_output(const std::filesystem::path& out) {
  return confirm_replace_output(out, Terminal::standard());
}

}  // namespace kelm_cli::cli::handler::merge
