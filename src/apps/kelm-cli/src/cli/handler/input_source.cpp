/*
 * Resolves a command's input in a fixed order: a given path, then `dlc_load.json` under the
 * configured data directory. Each way to fail has its own message telling the user what to pass or
 * set.
 */
#include "cli/handler/input_source.h"

#include <fmt/format.h>

#include <system_error>

#include "util/utf8_validate.h"

namespace kelm_cli::cli::handler {

using kelm::input::request::InputSource;

std::expected<InputSource, std::string> resolve_input_source(const std::optional<std::filesystem::path>& playset_path,
                                                             const kelm::input::config::Config& config) {
  // A given path wins before the configuration is looked at, so `paradox_data_path` may be unset
  // then.
  if (playset_path) return InputSource::from_path(*playset_path);
  if (!config.paradox_data_path) {
    return std::unexpected(std::string(
        "no <PLAYSET_PATH> given and `paradox_data_path` is not configured; either pass a path explicitly or run "
        "`kelm config set --paradox-data-path <dir>` so kelm can default to the launcher's `dlc_load.json` in that "
        "directory"));
  }
  std::filesystem::path dlc_load = *config.paradox_data_path / "dlc_load.json";
  // With an error code the lookup does not throw; a failed lookup gives false and ends in the same
  // message as a missing file.
  std::error_code ec;
  if (std::filesystem::is_regular_file(dlc_load, ec)) return InputSource{InputSource::Playset{std::move(dlc_load)}};
  return std::unexpected(fmt::format(
      "no <PLAYSET_PATH> given and `{}` does not exist; pass an explicit playset path or launch the Paradox launcher "
      "once to write `dlc_load.json`",
      kelm::util::to_lossy_utf8(dlc_load.native())));
}

}  // namespace kelm_cli::cli::handler
