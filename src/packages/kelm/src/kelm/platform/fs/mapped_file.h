#pragma once
// A whole file's bytes, read-only, for reading in place: mapped where the file system can map
// it, read into aligned memory where it cannot. The bytes live as long as any holder of the
// shared handle; a file that is later replaced by a rename does not change them, so callers
// only map files that are never rewritten in place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"

namespace kelm::platform::fs {

class MappedFile {
 public:
  enum class Mode { MapOrRead, ReadOnly };

  // The bytes of the regular file at `path`; `ReadOnly` skips the mapping, as a file system
  // that refuses mappings does.
  static std::expected<std::shared_ptr<const MappedFile>, FsError> open(const std::filesystem::path& path,
                                                                        Mode mode = Mode::MapOrRead);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Page-aligned when mapped, 16-byte aligned when read.
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  bool mapped() const { return mapped_; }
  // Lets go of the resident pages of a mapped file once a pass over all of it is done; they stay
  // in the page cache, and a later read maps back only what it touches. Nothing for a read file.
  void release_resident_pages() const;

 private:
  MappedFile() = default;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

// Backs `pages` with the bytes of the open file `fd` from `offset` on, read-only, in place of
// the memory they had: the caller's own private mapping, starting on a page boundary, that
// already holds exactly those bytes (checked through the same descriptor, so that a file
// replaced meanwhile under the same name cannot slip in). `path` only names the file in errors. Readers of `pages` on other threads see the same bytes
// throughout. Their resident memory is then the file's cached pages, which the system can drop
// and read back, rather than memory of the process's own.
std::expected<void, FsError> map_file_over(std::span<const std::uint8_t> pages, const UniqueFd& fd,
                                           std::uint64_t offset, const std::filesystem::path& path);

}  // namespace kelm::platform::fs
