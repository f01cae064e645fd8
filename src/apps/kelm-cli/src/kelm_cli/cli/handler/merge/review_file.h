#pragma once
// The review file of `--review-json`: where it may go (never inside the merge output or an
// input, never over a file that is not an earlier review) and how it is written.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "kelm/merge/analyze/analyzed_merge.h"

namespace kelm_cli::cli::handler::merge {

// The canonical form of a path that need not exist; "cannot make an empty path absolute" for
// an empty one, else the system's error.
std::expected<std::filesystem::path, std::string> canonical_prefix(const std::filesystem::path& path);

// The canonical review path, when `review` lies outside `out` and holds nothing or an earlier
// review; else why not.
std::expected<std::filesystem::path, std::string> check_review_json_target(const std::filesystem::path& review,
                                                                           const std::filesystem::path& out);

// The analysed merge's review document, kept out of its input roots.
std::expected<void, std::string> write_review_json(const kelm::merge::analyze::AnalyzedMerge& merge,
                                                   const std::filesystem::path& review,
                                                   const std::filesystem::path& out);

// Checks the path again, keeps it out of every read-only input root, then replaces the file by
// `document` (the review JSON without its final line break) and a line break, and says so on
// standard error.
std::expected<void, std::string> write_review_file(std::string_view document,
                                                   std::span<const std::filesystem::path> input_roots,
                                                   const std::filesystem::path& review,
                                                   const std::filesystem::path& out);

// The analysed merge's review document, kept out of its input roots.
std::expected<void, std::string> write_review_json(const kelm::merge::analyze::AnalyzedMerge& merge,
                                                   const std::filesystem::path& review,
                                                   const std::filesystem::path& out);

}  // namespace kelm_cli::cli::handler::merge
