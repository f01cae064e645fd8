#pragma once
// Output files named on the command line are checked before any analysis runs: a report that
// cannot be written should fail in a moment, not after the whole check or export.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelm_cli::cli::handler {

// Refuses an output file whose folder does not exist or is not a folder, or that names an
// existing folder: "--output ./nodir/x.txt: folder ./nodir does not exist".
std::expected<void, std::string> check_output_file(const std::filesystem::path& path, std::string_view option);

}  // namespace kelm_cli::cli::handler
