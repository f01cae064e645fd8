#pragma once
// The question asked before a merge replaces an output directory that already holds files.

#include <expected>
#include <filesystem>
#include <string>

#include "kelm_cli/cli/handler/merge/terminal_question.h"

namespace kelm_cli::cli::handler::merge {

// True when the user allowed the replacement; without a terminal it refuses (and says so). An
// interrupt while waiting refuses silently. Terminal input or output failures are returned.
std::expected<bool, std::string> confirm_replace_output(const std::filesystem::path& out, const Terminal& terminal);
std::expected<bool, std::string> confirm_replace_output(const std::filesystem::path& out);

}  // namespace kelm_cli::cli::handler::merge
