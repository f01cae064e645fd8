#pragma once
// Output files and folders named on the command line are checked before any analysis runs: a
// report or a merge that cannot be written should fail in a moment, not after the whole check,
// export or merge.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelm_cli::cli::handler {

// Refuses an output file whose folder does not exist, is not a folder or cannot be written, or
// that names an existing folder: "--output ./nodir/x.txt: folder ./nodir does not exist". A
// symbolic link is judged by the file it leads to, which is what gets written.
std::expected<void, std::string> check_output_file(const std::filesystem::path& path, std::string_view option);

// Refuses an output folder beside which nothing can be made: the nearest folder that exists at or
// above its parent must be a folder that can be written ("--out ./m: folder . cannot be written:
// Permission denied").
std::expected<void, std::string> check_output_folder(const std::filesystem::path& path, std::string_view option);

}  // namespace kelm_cli::cli::handler
