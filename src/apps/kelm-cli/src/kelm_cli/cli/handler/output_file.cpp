#include "kelm_cli/cli/handler/output_file.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm_cli/cli/arg/text.h"

namespace kelm_cli::cli::handler {

std::expected<void, std::string> check_output_file(const std::filesystem::path& path, std::string_view option) {
  const std::string shown = arg::display_path(path);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return std::unexpected(fmt::format("{} {}: is a folder; name a file to write", option, shown));
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const auto status = std::filesystem::status(folder, ec);
  if (status.type() == std::filesystem::file_type::not_found)
    return std::unexpected(fmt::format("{} {}: folder {} does not exist", option, shown, arg::display_path(folder)));
  if (ec) {
    return std::unexpected(
        fmt::format("{} {}: cannot read folder {}: {}", option, shown, arg::display_path(folder), ec.message()));
  }
  if (status.type() != std::filesystem::file_type::directory)
    return std::unexpected(fmt::format("{} {}: {} is not a folder", option, shown, arg::display_path(folder)));
  return {};
}

}  // namespace kelm_cli::cli::handler
