#include "kelm/input/mod_snapshot/store/gzip_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kelm/platform/allocator/prefault.h"
#include "kelm/platform/gzip/parallel_inflate.h"

namespace kelm::input::mod_snapshot::store {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

GzipFileSink::GzipFileSink(int fd)
    : member_(platform::gzip::GzipMemberOptions{.level = 1, .os = 3, .independent_pieces = true},
              [fd](std::span<const std::uint8_t> bytes) { return write_all(fd, bytes); }) {}

std::expected<void, std::string> GzipFileSink::write(std::span<const std::uint8_t> bytes) { return member_.write(bytes); }

std::expected<void, std::string> GzipFileSink::finish() { return member_.finish(); }

std::expected<void, std::string> LimitedWriter::write(std::span<const std::uint8_t> bytes) {
  const std::uint64_t after = count_ + bytes.size();  // both far below 2^64
  if (after > limit_) {
    return std::unexpected("uncompressed mod snapshot exceeds the " + std::to_string(limit_) + " byte decode limit");
  }
  if (auto written = inner_.write(bytes); !written) return written;
  count_ = after;
  return {};
}

namespace {

// The rest of the file from the descriptor's position, read into memory that is faulted in on
// all cores first (a plain vector would be zeroed page by page on this thread).
std::expected<platform::gzip::AlignedBytes, std::string> read_rest(int fd) {
  std::size_t expected = 0;
  struct stat status {};
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &status) == 0 && position >= 0 && status.st_size > position) {
    expected = static_cast<std::size_t>(status.st_size - position);
  }
  // One chunk more than the size, so that reaching the end needs no second buffer.
  platform::gzip::AlignedBytes bytes(expected + kReadChunk);
  platform::prefault(bytes.data(), bytes.capacity());
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.capacity()) {  // the file grew while being read
      platform::gzip::AlignedBytes larger(bytes.capacity() * 2);
      std::memcpy(larger.data(), bytes.data(), have);
      bytes = std::move(larger);
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.capacity() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.set_size(have);
  return bytes;
}

}  // namespace

std::expected<platform::gzip::AlignedBytes, std::string> read_gzip_member(int fd, std::uint64_t declared) {
  auto compressed = read_rest(fd);
  if (!compressed) return std::unexpected(compressed.error());
  // A member this program wrote inflates in parallel pieces; anything else, or anything wrong,
  // is inflated whole, which also words the errors.
  if (auto pieces = platform::gzip::inflate_independent_pieces(compressed->view(), declared)) {
    if (pieces->input_used != compressed->size()) return std::unexpected(std::string("trailing bytes after mod snapshot gzip stream"));
    return std::move(pieces->bytes);
  }
  // The buffer is never larger than the declared length, and the gzip layer caps it further by
  // what the compressed bytes can inflate to, so a lying header reserves nothing extra.
  auto inflated = platform::gzip::gzip_inflate_member(compressed->view(), declared, declared);
  if (!inflated) {
    if (inflated.error().past_limit) return std::unexpected(std::string("decompressed mod snapshot exceeds its declared length"));
    return std::unexpected("gzip stream error: " + inflated.error().message);
  }
  if (inflated->bytes.size() != declared) {
    return std::unexpected("decompressed mod snapshot length mismatch: expected " + std::to_string(declared) + ", observed " +
                           std::to_string(inflated->bytes.size()));
  }
  if (inflated->input_used != compressed->size()) return std::unexpected(std::string("trailing bytes after mod snapshot gzip stream"));
  return std::move(inflated->bytes);
}

}  // namespace kelm::input::mod_snapshot::store
