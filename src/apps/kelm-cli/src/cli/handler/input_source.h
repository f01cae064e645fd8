#pragma once
// The input of an analysing command: the path given on the command line, or else the launcher's
// current playset in the configured Paradox data directory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "input/config/config.h"
#include "input/request/input_request.h"

namespace kelm_cli::cli::handler {

// Fails, with the text to show, only when no path is given and no `dlc_load.json` file is at
// hand; the file itself is neither opened nor created.
std::expected<kelm::input::request::InputSource, std::string> resolve_input_source(
    const std::optional<std::filesystem::path>& playset_path, const kelm::input::config::Config& config);

}  // namespace kelm_cli::cli::handler
