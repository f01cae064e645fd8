#pragma once
// The gzip member of a snapshot file: written at level 1 through a counting writer that stops
// an archive growing past the decode limit, and read back whole into a 16-byte aligned buffer.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "kelm/platform/archive/writer.h"
#include "kelm/platform/gzip/gzip.h"
#include "kelm/platform/gzip/parallel_deflate.h"

namespace kelm::input::mod_snapshot::store {

// Deflates into an open file descriptor as one gzip member at level 1 with zlib's default header
// (no name, no comment, modification time 0, Unix), in parallel pieces (parallel_deflate.h) that
// a reader can inflate side by side.
class GzipFileSink final : public platform::archive::ByteSink {
 public:
  explicit GzipFileSink(int fd);
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override;
  // Ends the member; nothing may be written afterwards.
  std::expected<void, std::string> finish();

 private:
  platform::gzip::GzipMemberWriter member_;
};

// Counts what passes through and refuses a write that would take the count past `limit`.
class LimitedWriter final : public platform::archive::ByteSink {
 public:
  LimitedWriter(platform::archive::ByteSink& inner, std::uint64_t limit) : inner_(inner), limit_(limit) {}
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override;
  std::uint64_t count() const { return count_; }

 private:
  platform::archive::ByteSink& inner_;
  std::uint64_t count_ = 0;
  std::uint64_t limit_;
};

// Inflates the gzip member that starts at the descriptor's position, which must come to exactly
// `declared` bytes, and checks that nothing follows the member. A member of independent pieces
// is inflated on the thread pool (parallel_inflate.h).
std::expected<platform::gzip::AlignedBytes, std::string> read_gzip_member(int fd, std::uint64_t declared);

// Writes all of `bytes`, retrying interrupted and partial writes.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace kelm::input::mod_snapshot::store
