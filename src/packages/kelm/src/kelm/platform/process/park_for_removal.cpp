#include "kelm/platform/process/park_for_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/remove_tree.h"

namespace kelm::platform::process {
namespace {

constexpr const char* kRemovalFolder = "removing";

// The removal folder, opened without following a link, created when missing; invalid unless it
// is a directory of this user that only this user can write to.
platform::fs::UniqueFd open_removal_folder(const std::filesystem::path& root) {
  if (!root.is_absolute()) return {};
  const platform::fs::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.valid()) return {};
  (void)::mkdirat(root_fd.get(), kRemovalFolder, 0700);
  platform::fs::UniqueFd folder(::openat(root_fd.get(), kRemovalFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder.valid() || ::fstat(folder.get(), &st) != 0) return {};
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {};
  return folder;
}

// A name no other parking of this process or another one takes.
std::string parked_name(const std::filesystem::path& path) {
  static std::atomic<unsigned> next{0};
  return std::to_string(::getpid()) + '-' + std::to_string(next.fetch_add(1)) + '-' + path.filename().string();
}

}  // namespace

std::optional<std::filesystem::path> park_for_removal(const std::filesystem::path& path) {
  struct stat tree {};
  if (::lstat(path.c_str(), &tree) != 0) return std::nullopt;
  const std::filesystem::path root = cache_store::default_kelm_cache_dir();
  const platform::fs::UniqueFd folder = open_removal_folder(root);
  struct stat st {};
  if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || st.st_dev != tree.st_dev) return std::nullopt;
  const std::string name = parked_name(path);
  // renameat never follows `path` itself: a link put in its place moves as a link.
  if (::renameat(AT_FDCWD, path.c_str(), folder.get(), name.c_str()) != 0) return std::nullopt;
  return root / kRemovalFolder / name;
}

std::vector<std::filesystem::path> stale_parked_trees(std::chrono::seconds age) {
  const std::filesystem::path root = cache_store::default_kelm_cache_dir();
  const platform::fs::UniqueFd folder = open_removal_folder(root);
  if (!folder.valid()) return {};
  const auto names = platform::fs::directory_entry_names(folder.get(), root / kRemovalFolder);
  if (!names) return {};
  const auto before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
  std::vector<std::filesystem::path> out;
  for (const std::string& name : *names) {
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_mtime < before)
      out.push_back(root / kRemovalFolder / name);
  }
  return out;
}

}  // namespace kelm::platform::process
