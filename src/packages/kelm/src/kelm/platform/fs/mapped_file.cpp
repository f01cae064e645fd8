#include "kelm/platform/fs/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "kelm/platform/fs/file.h"

namespace kelm::platform::fs {

namespace {

constexpr std::size_t kReadAlignment = 16;

// Reads exactly `size` bytes from the start of `fd` into aligned memory.
std::expected<std::uint8_t*, FsError> read_aligned(const UniqueFd& fd, const std::filesystem::path& path,
                                                   std::size_t size) {
  const std::size_t rounded = (size + kReadAlignment - 1) / kReadAlignment * kReadAlignment;
  auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(kReadAlignment, rounded == 0 ? kReadAlignment : rounded));
  if (data == nullptr) throw std::bad_alloc();
  if (auto read = read_exactly_at(fd, {data, size}, 0, path); !read) {
    std::free(data);
    return std::unexpected(std::move(read.error()));
  }
  return data;
}

}  // namespace

std::expected<std::shared_ptr<const MappedFile>, FsError> MappedFile::open(const std::filesystem::path& path,
                                                                           Mode mode) {
  auto fd = open_read(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(fs_error(FsOp::Stat, path, errno));
  std::shared_ptr<MappedFile> file(new MappedFile());
  file->size_ = static_cast<std::size_t>(st.st_size);
  if (file->size_ == 0) return file;
  if (mode == Mode::MapOrRead) {
    // Callers read the whole file, so its pages are mapped at once rather than fault by fault.
    void* at = ::mmap(nullptr, file->size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd->get(), 0);
    if (at != MAP_FAILED) {
      file->data_ = static_cast<const std::uint8_t*>(at);
      file->mapped_ = true;
      return file;
    }
  }
  auto data = read_aligned(*fd, path, file->size_);
  if (!data) return std::unexpected(std::move(data.error()));
  file->data_ = *data;
  return file;
}

void MappedFile::release_resident_pages() const {
  if (mapped_) ::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_DONTNEED);
}

std::expected<void, FsError> map_file_over(std::span<const std::uint8_t> pages, const UniqueFd& fd,
                                           std::uint64_t offset, const std::filesystem::path& path) {
  if (pages.empty()) return {};
  // One call replaces the old pages by the new: a reader faulting on them meanwhile waits for
  // the new mapping rather than finding a hole.
  void* at = ::mmap(const_cast<std::uint8_t*>(pages.data()), pages.size(), PROT_READ, MAP_PRIVATE | MAP_FIXED,
                    fd.get(), static_cast<off_t>(offset));
  if (at == MAP_FAILED) return std::unexpected(fs_error(FsOp::Read, path, errno));
  return {};
}

MappedFile::~MappedFile() {
  if (data_ == nullptr) return;
  if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  else std::free(const_cast<std::uint8_t*>(data_));
}

}  // namespace kelm::platform::fs
