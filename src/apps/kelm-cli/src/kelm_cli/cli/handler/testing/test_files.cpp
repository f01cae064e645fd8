/*
 * Lists the ".txt" files below one named directory of a mod, the shared work behind the events and
 * tests lists. The directory itself is examined first, then walked recursively, and the result is
 * sorted because directory iteration has no set order.
 */
#include "kelm_cli/cli/handler/testing/test_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "kelm/platform/fs/error.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;

std::expected<std::vector<fs::path>, std::string> list_txt_files(const fs::path& root, const char* name) {
  const fs::path dir = root / name;
  struct stat st{};
  // lstat reports a link as a link, where stat would follow it. A missing directory is an empty
  // list, not an error.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::vector<fs::path>{};
    return std::unexpected(kelm::platform::fs::os_error_text(errno));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("{} directory must not be a symlink", name));
  if (!S_ISDIR(st.st_mode)) return std::vector<fs::path>{};

  std::vector<fs::path> files;
  std::error_code ec;
  // The iterator does not enter linked directories; linked files are left out below.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    // The extension must match exactly: "a.TXT" is left out, and so is a file named just ".txt",
    // which has no extension.
    if (status.type() == fs::file_type::regular && it->path().extension() == ".txt") files.push_back(it->path());
  }
  // An error anywhere in the walk discards the files found so far.
  if (ec) return std::unexpected(kelm::platform::fs::os_error_text(ec.value()));
  // Paths compare component by component, each by its bytes: "a/x.txt" before "a.txt".
  std::ranges::stable_sort(files);
  return files;
}

}  // namespace

std::expected<std::vector<fs::path>, std::string> list_event_files(const fs::path& root) {
  return list_txt_files(root, "events");
}

std::expected<std::vector<fs::path>, std::string> list_test_files(const fs::path& root) {
  return list_txt_files(root, "tests");
}

}  // namespace kelm_cli::cli::handler::testing
