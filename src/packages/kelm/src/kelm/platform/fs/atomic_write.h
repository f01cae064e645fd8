#pragma once
// Replacing a file so that readers see either the old file or the complete new one: the bytes
// go to a fresh temporary file beside the target, which is then renamed over it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/process/leftovers.h"

namespace kelm::platform::fs {

// Builds a temporary path beside `target` from a process-wide attempt counter.
using TempNamer = std::function<std::filesystem::path(const std::filesystem::path& target, std::uint64_t counter)>;

// "<target file name>.<pid>.<counter>.tmp" in the target's directory.
std::filesystem::path default_temp_path(const std::filesystem::path& target, std::uint64_t counter);

// Next value of the process-wide counter used for temporary names (atomic, from 0).
std::uint64_t next_temp_counter();

struct AtomicWriteOptions {
  // Flush the file before the rename and the directory after it, so the new content
  // survives a crash. Off: a reader still never sees a partial file.
  bool durable = false;
  // Attempts at a fresh temporary name when the name is already taken.
  unsigned max_attempts = 1000;
  unsigned mode = 0666;  // before the umask, for a new target
  // When the target exists, give the new file its permission bits (a replaced 0600 file
  // stays private).
  bool keep_existing_mode = true;
  TempNamer temp_namer;  // empty: default_temp_path
};

// A temporary file being written; `commit` renames it over the target, destruction without
// commit removes it.
class AtomicFile {
 public:
  static std::expected<AtomicFile, FsError> create(const std::filesystem::path& target,
                                                   AtomicWriteOptions options = {});
  AtomicFile(AtomicFile&&) noexcept;
  AtomicFile& operator=(AtomicFile&&) noexcept;
  ~AtomicFile();

  std::expected<void, FsError> write(std::span<const std::uint8_t> bytes);
  std::expected<void, FsError> write(std::string_view text);
  std::expected<void, FsError> commit();
  void abandon();

  const std::filesystem::path& temp_path() const { return temp_; }
  int fd() const { return fd_.get(); }

 private:
  AtomicFile() = default;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
  process::Leftover leftover_;  // the temporary file, removed should an interrupt end the process
  bool durable_ = false;
  bool done_ = false;
};

// Replaces `target` by a file holding exactly `bytes`. The target's directory must exist.
// On failure no temporary file is left behind.
std::expected<void, FsError> write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                              const AtomicWriteOptions& options = {});
std::expected<void, FsError> write_atomically(const std::filesystem::path& target, std::string_view text,
                                              const AtomicWriteOptions& options = {});

// Creates a fresh, empty directory beside `target` ("<name>.<pid>.<counter>.staging") for
// building a directory that will replace or join it; returns its path.
std::expected<std::filesystem::path, FsError> create_staging_dir(const std::filesystem::path& target,
                                                                 unsigned max_attempts = 1000);

// Flushes a directory's entries (after a rename into it) to stable storage.
std::expected<void, FsError> sync_dir(const std::filesystem::path& dir);

// Flushes the whole file system that holds `path` (syncfs), e.g. every file of a tree before
// the tree is switched into place.
std::expected<void, FsError> sync_file_system(const std::filesystem::path& path);

}  // namespace kelm::platform::fs
