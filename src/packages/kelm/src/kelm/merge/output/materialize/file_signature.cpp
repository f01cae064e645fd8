/*
 * Turns stat data into a comparable signature and reads the file system's current change time by
 * creating an unnamed file. Both go through the same nanosecond conversion, so a signature's times
 * and that clock reading can be compared directly.
 */
#include "kelm/merge/output/materialize/file_signature.h"

#include <fcntl.h>
#include <unistd.h>

#include "kelm/platform/fs/file.h"

namespace kelm::merge::output::materialize {
namespace {

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileSignature signature_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::optional<FileSignature> file_signature(const std::filesystem::path& path) {
  struct stat st {};
  // lstat reports a symbolic link as a link, so the regular file check rejects it.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return signature_of(st);
}

std::optional<std::int64_t> file_system_now_ns(const std::filesystem::path& directory) {
#ifdef O_TMPFILE
  const platform::fs::UniqueFd file(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  struct stat st {};
  // The file has just been created, so its change time is the present moment.
  if (!file.valid() || ::fstat(file.get(), &st) != 0) return std::nullopt;
  return nanoseconds(st.st_ctim);
#else
  (void)directory;
  return std::nullopt;
#endif
}

}  // namespace kelm::merge::output::materialize
