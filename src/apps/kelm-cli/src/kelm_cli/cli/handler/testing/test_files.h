#pragma once
// The files a test run reads from a mod: every ".txt" file below "events" and below "tests",
// found without following links, in a fixed order.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kelm_cli::cli::handler::testing {

// Regular ".txt" files below root/"events", sorted component by component by bytes; empty when
// there is no such directory; "events directory must not be a symlink" for a link.
std::expected<std::vector<std::filesystem::path>, std::string> list_event_files(const std::filesystem::path& root);
// The same below root/"tests".
std::expected<std::vector<std::filesystem::path>, std::string> list_test_files(const std::filesystem::path& root);

}  // namespace kelm_cli::cli::handler::testing
