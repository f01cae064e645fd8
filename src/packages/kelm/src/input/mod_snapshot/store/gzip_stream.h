#pragma once
// The gzip member of a snapshot file: written at level 1 through a counting writer that stops
// an archive growing past the decode limit, and read back into a 16-byte aligned buffer that
// grows only as the data arrives.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "platform/archive/aligned_buffer.h"
#include "platform/archive/writer.h"

namespace kelm::input::mod_snapshot::store {

// Deflates into an open file descriptor as one gzip member at level 1 with zlib's default header
// (no name, no comment, modification time 0). The data is cut into pieces that are deflated in
// parallel, each primed with the 32 KiB before it and ended on a byte boundary (a sync flush),
// then written in order and closed with an empty final block, the combined CRC and the length:
// a single standard member that any gzip reader inflates.
class GzipFileSink final : public platform::archive::ByteSink {
 public:
  explicit GzipFileSink(int fd);
  ~GzipFileSink() override;
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override;
  // Ends the member; nothing may be written afterwards.
  std::expected<void, std::string> finish();

 private:
  std::expected<void, std::string> deflate_batch();
  struct State;
  std::unique_ptr<State> state_;
  int fd_;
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

// Inflates the gzip member that starts at the descriptor's position into `out`, which must come
// to exactly `declared` bytes, and checks that nothing follows the member.
std::expected<void, std::string> read_gzip_member(int fd, std::uint64_t declared, platform::archive::AlignedBuffer& out);

// Writes all of `bytes`, retrying interrupted and partial writes.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace kelm::input::mod_snapshot::store
