/*
 * Asks the file system for its current time by creating an unnamed file in the directory and
 * returning its change time; without O_TMPFILE, or when a step fails, there is none.
 */
#include "kelm/merge/output/materialize/file_system_now.h"

#include <fcntl.h>

#include "kelm/platform/fs/file.h"

namespace kelm::merge::output::materialize {

std::optional<platform::fs::FileTime> file_system_now(const std::filesystem::path& directory) {
#ifdef O_TMPFILE
  const platform::fs::UniqueFd file(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!file.valid()) return std::nullopt;
  const auto identity = platform::fs::file_identity(file.get(), directory);
  if (!identity) return std::nullopt;
  return identity->changed;
#else
  (void)directory;
  return std::nullopt;
#endif
}

}  // namespace kelm::merge::output::materialize
