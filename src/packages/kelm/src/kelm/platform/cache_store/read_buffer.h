#pragma once
// Reading whole cache files into a buffer that is reused from one read to the next. Hot cache
// paths read thousands of files per run; a fresh zero-filled vector per file costs more than
// the read itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "kelm/platform/fs/file.h"

namespace kelm::platform::cache_store {

class ReadBuffer {
 public:
  // Reads the whole regular file at `path` (links followed; FIFOs and devices refused without
  // waiting). The view stays valid until the next read or `release`. Nullopt on any failure.
  std::optional<std::span<const std::uint8_t>> read_file(const std::filesystem::path& path);

  // The same, keeping the file open so that its owner can act on exactly the file it read
  // (for example refresh its modification time) without looking the path up again.
  struct OpenRead {
    std::span<const std::uint8_t> bytes;
    platform::fs::UniqueFd fd;
  };
  std::optional<OpenRead> read_file_keep_open(const std::filesystem::path& path);
  // The same for `relative_path` under the open directory `dir_fd`: the lookup walks only the
  // components below that directory.
  std::optional<OpenRead> read_file_keep_open_at(int dir_fd, const char* relative_path);

  // Frees the storage when it has grown past `keep_bytes`, so one huge file does not pin memory.
  void release_if_larger_than(std::size_t keep_bytes);

 private:
  std::optional<OpenRead> read_open(platform::fs::UniqueFd fd);
  void reserve(std::size_t n);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

}  // namespace kelm::platform::cache_store
