#pragma once
// One gzip member deflated on the thread pool. The data is cut into fixed 1 MiB pieces; each
// piece is deflated alone, primed with the 32 KiB before it (unless the pieces are to be
// inflated on their own, parallel_inflate.h) and ended on a byte boundary (a sync flush), and
// the pieces are joined in order and closed with an empty final block, the combined CRC-32 and
// the length. Any gzip reader inflates the result as one stream, and since the cut does not
// depend on the number of threads, equal input gives equal bytes on every machine.
//
// Pieces go through zlib, not libdeflate: joining needs a preset dictionary and a block that is
// not marked final, which libdeflate does not offer.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelm::platform::gzip {

using ByteView = std::span<const std::uint8_t>;

// The uncompressed length of every piece but the last.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

struct GzipMemberOptions {
  int level = 6;                 // zlib's 1..9
  std::uint8_t os = 0xFF;        // the header's operating system byte
  // Pieces that refer to nothing before them can be inflated side by side, at the cost of the
  // matches a piece's first bytes would have found in the one before it.
  bool independent_pieces = false;
};

// The whole of `input` as one member, pieces deflated in parallel.
std::expected<std::vector<std::uint8_t>, std::string> deflate_member(ByteView input, GzipMemberOptions options);

// The same member for data that arrives in parts: full pieces are collected in batches, and
// batches are deflated in the background (up to four at a time) while the next one fills.
// `output` receives the member's bytes in order; its first error ends the member.
class GzipMemberWriter {
 public:
  using Output = std::function<std::expected<void, std::string>(ByteView)>;
  GzipMemberWriter(GzipMemberOptions options, Output output);
  ~GzipMemberWriter();
  GzipMemberWriter(const GzipMemberWriter&) = delete;
  GzipMemberWriter& operator=(const GzipMemberWriter&) = delete;

  std::expected<void, std::string> write(ByteView bytes);
  // Ends the member; nothing may be written afterwards.
  std::expected<void, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelm::platform::gzip
