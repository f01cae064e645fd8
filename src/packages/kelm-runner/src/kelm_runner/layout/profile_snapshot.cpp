/*
 * Records the contents of a fixed set of files in a user directory and later writes back those
 * that differ. Contents are held in memory as optional byte strings, in an array parallel to the
 * list of file names, and none stands for a file that could not be read. Restoring reads each file
 * again by the same helper, so both sides are compared on equal terms.
 */
#include "kelm_runner/layout/profile_snapshot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "kelm_runner/layout/user_file.h"
#include "kelm/platform/fs/file.h"

namespace kelm_runner::layout {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_bytes(const fs::path& path) {
  auto bytes = kelm::platform::fs::read_file(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Puts one file back as it was; the text of the failure, if any.
std::optional<std::string> put_back(const fs::path& path, const std::optional<std::string>& recorded) {
  if (recorded) {
    auto written = write_user_file(path, *recorded);
    if (!written) return written.error().display();
    return std::nullopt;
  }
  // A file that is already gone is the wanted state, so ENOENT is no failure.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return kelm::platform::fs::fs_error(kelm::platform::fs::FsOp::Remove, path, errno).display();
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProfileSnapshot> ProfileSnapshot::take(const std::optional<fs::path>& user_dir) {
  std::error_code ec;
  // The overload with an error code does not throw; a failed query counts as no directory.
  if (!user_dir || !fs::is_directory(*user_dir, ec)) return std::nullopt;
  ProfileSnapshot snapshot(*user_dir);
  for (std::size_t i = 0; i < kProfileFiles.size(); ++i) snapshot.files_[i] = read_bytes(*user_dir / kProfileFiles[i]);
  return snapshot;
}

bool ProfileSnapshot::restore() const {
  bool intact = true;
  for (std::size_t i = 0; i < kProfileFiles.size(); ++i) {
    const fs::path path = dir_ / kProfileFiles[i];
    // Two empty optionals compare equal, so a file absent both times is left alone.
    if (read_bytes(path) == files_[i]) continue;
    intact = false;
    if (auto failure = put_back(path, files_[i])) {
      std::fputs(fmt::format("warning: could not restore {}: {}\n", path.string(), *failure).c_str(), stderr);
    }
  }
  return intact;
}

bool restore_profile(const std::optional<ProfileSnapshot>& snapshot) { return !snapshot || snapshot->restore(); }

}  // namespace kelm_runner::layout
