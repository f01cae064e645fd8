#pragma once
// The input of an analysing command: the path given on the command line, or else the launcher's
// current playset in the configured Paradox data directory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kelm/input/config/config.h"
#include "kelm/input/request/input_request.h"

namespace kelm_cli::cli::handler {

enum class InputKind { File, Directory };

// Opens the input named on the command line, so that a path that does not exist or cannot be
// read ends the command with "{path}: {system error text}" before any stage runs, rather than
// becoming a finding of a check that then succeeds. A directory passes only where
// `directory_allowed` (a mod directory); elsewhere it fails as "Is a directory".
std::expected<InputKind, std::string> readable_input(const std::filesystem::path& path, bool directory_allowed);

// The source of a given path, a playset or project file that must be readable (readable_input);
// without a path, the launcher's `dlc_load.json`, which fails only when no such file is at hand
// (it is neither opened nor created here).
std::expected<kelm::input::request::InputSource, std::string> resolve_input_source(
    const std::optional<std::filesystem::path>& playset_path, const kelm::input::config::Config& config);

// The advice given when there is neither an input path nor a configured Paradox data directory.
std::string missing_input_hint();

}  // namespace kelm_cli::cli::handler
