#include "kelm_cli/cli/handler/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "kelm_cli/cli/arg/text.h"
#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/output_file.h"

namespace kelm_cli::cli::handler {
namespace {

std::filesystem::path folder_of(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Why nothing can be made in the existing folder `folder`; nothing when it can. Asked of the
// system for the user the program runs as, a read-only file system included.
std::expected<void, std::string> writable(const std::filesystem::path& folder) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  return std::unexpected(fmt::format("folder {} cannot be written: {}", arg::display_path(folder),
                                     kelm::platform::fs::os_error_text(errno)));
}

// The folder's state as the checks word it; nothing when it is a folder that exists and can be
// written.
std::expected<void, std::string> usable_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto status = std::filesystem::status(folder, ec);
  if (status.type() == std::filesystem::file_type::not_found)
    return std::unexpected(fmt::format("folder {} does not exist", arg::display_path(folder)));
  if (ec) return std::unexpected(fmt::format("cannot read folder {}: {}", arg::display_path(folder), ec.message()));
  if (status.type() != std::filesystem::file_type::directory)
    return std::unexpected(fmt::format("{} is not a folder", arg::display_path(folder)));
  return writable(folder);
}

}  // namespace

std::expected<void, std::string> check_output_file(const std::filesystem::path& path, std::string_view option) {
  const std::string shown = fmt::format("{} {}", option, arg::display_path(path));
  std::error_code ec;
  const auto target = std::filesystem::is_symlink(path, ec) ? kelm::platform::fs::final_link_target(path)
                                                             : std::expected<std::filesystem::path, kelm::platform::fs::FsError>(path);
  if (!target) return std::unexpected(fmt::format("{}: {}", shown, target.error().os_text()));
  // Through a link, the user is told where it leads: that is the file that would be written.
  const std::string leads = *target == path ? std::string() : fmt::format("it leads to {}; ", arg::display_path(*target));
  if (std::filesystem::is_directory(*target, ec))
    return std::unexpected(fmt::format("{}: {}{} a folder; name a file to write", shown, leads, leads.empty() ? "is" : "that is"));
  const std::filesystem::path folder = folder_of(*target);
  const auto usable = usable_folder(folder);
  if (!usable) return std::unexpected(fmt::format("{}: {}{}", shown, leads, usable.error()));
  return {};
}

std::expected<void, std::string> check_output_folder(const std::filesystem::path& path, std::string_view option) {
  std::filesystem::path out = path;
  while (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  // The parent is made at the commit when it is missing: what must be writable is the nearest
  // folder that exists.
  std::filesystem::path folder = folder_of(out);
  std::error_code ec;
  while (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec)) && folder.has_relative_path() &&
         folder != folder.parent_path())
    folder = folder_of(folder);
  const auto usable = usable_folder(folder);
  if (!usable) return std::unexpected(fmt::format("{} {}: {}", option, arg::display_path(path), usable.error()));
  return {};
}

}  // namespace kelm_cli::cli::handler
