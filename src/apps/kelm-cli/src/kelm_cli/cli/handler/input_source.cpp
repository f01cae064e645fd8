/*
 * Decides which input a command works on and checks it before any analysis starts. An explicit
 * path wins and is opened once to prove it readable; otherwise the launcher's playset file in the
 * configured data directory is taken if it exists. Each failure comes back as a text ready to show
 * the user.
 */
#include "kelm_cli/cli/handler/input_source.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <system_error>

#include "kelm/platform/fs/file.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_cli::cli::handler {

using kelm::input::request::InputSource;

std::expected<InputKind, std::string> readable_input(const std::filesystem::path& path, bool directory_allowed) {
  namespace pfs = kelm::platform::fs;
  const auto failed = [&](const pfs::FsError& error) {
    return std::unexpected(fmt::format("{}: {}", kelm::util::to_lossy_utf8(path.native()), error.os_text()));
  };
  // Symbolic links are followed, so a link to a playset file is as good as the file.
  auto fd = pfs::open_read(path, pfs::Links::Follow, !directory_allowed);
  if (!fd) return failed(fd.error());
  struct stat st{};
  // The status is taken from the open descriptor, not the path, so it describes the very file that
  // was opened even if the path changes meanwhile.
  if (::fstat(fd->get(), &st) != 0) return failed(pfs::FsError{pfs::FsOp::Stat, path, {}, errno});
  // Whatever is not a directory is reported as File.
  return S_ISDIR(st.st_mode) ? InputKind::Directory : InputKind::File;
}

std::string missing_input_hint() {
  return "no <PLAYSET_PATH> given and `paradox_data_path` is not configured; either pass a path explicitly or run "
         "`kelm config set paradox-data-path <dir>` so kelm can default to the launcher's `dlc_load.json` in that "
         "directory";
}

std::expected<InputSource, std::string> resolve_input_source(const std::optional<std::filesystem::path>& playset_path,
                                                             const kelm::input::config::Config& config) {
  if (playset_path) {
    // Only the check matters here: the kind is dropped, and the source is built from the path, not
    // from the opened file.
    if (auto readable = readable_input(*playset_path, false); !readable) return std::unexpected(readable.error());
    return InputSource::from_path(*playset_path);
  }
  if (!config.paradox_data_path) return std::unexpected(missing_input_hint());
  std::filesystem::path dlc_load = *config.paradox_data_path / "dlc_load.json";
  std::error_code ec;
  // The error_code overload does not throw, so a file whose status cannot be read ends in the same
  // message as an absent one.
  if (std::filesystem::is_regular_file(dlc_load, ec)) return InputSource{InputSource::Playset{std::move(dlc_load)}};
  return std::unexpected(fmt::format(
      "no <PLAYSET_PATH> given and `{}` does not exist; pass an explicit playset path or launch the Paradox launcher "
      "once to write `dlc_load.json`",
      kelm::util::to_lossy_utf8(dlc_load.native())));
}

}  // namespace kelm_cli::cli::handler
