#include "kelm/platform/gzip/parallel_inflate.h"

#include <libdeflate.h>
#include <string.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "kelm/platform/allocator/prefault.h"
#include "kelm/platform/gzip/parallel_deflate.h"

namespace kelm::platform::gzip {

namespace {

constexpr std::array<std::uint8_t, 4> kSyncMarker = {0x00, 0x00, 0xFF, 0xFF};
// The fixed part of a member header with no optional fields; the six bytes after it (time,
// extra flags, system) change nothing about the data.
constexpr std::array<std::uint8_t, 4> kPlainHeader = {0x1F, 0x8B, 0x08, 0x00};
constexpr std::size_t kMemberHeaderBytes = 10;
constexpr std::size_t kMemberTrailerBytes = 8;
constexpr std::size_t kScanBytes = std::size_t{1} << 20;
// A piece inflates in steps of this much output, so that a member found not to fit stops early.
constexpr std::size_t kStepBytes = 256 * 1024;

// Where each sync marker in `bytes` ends, in order; scanned in parallel slices.
std::vector<std::size_t> sync_marker_ends(ByteView bytes) {
  const std::size_t slices = (bytes.size() + kScanBytes - 1) / kScanBytes;
  std::vector<std::vector<std::size_t>> found(slices);
  tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t slice) {
    const std::size_t begin = slice * kScanBytes;
    // A marker that starts in this slice may end in the next one.
    const std::size_t end = std::min(bytes.size(), begin + kScanBytes + kSyncMarker.size() - 1);
    std::size_t at = begin;
    while (at < end) {
      const void* hit = ::memmem(bytes.data() + at, end - at, kSyncMarker.data(), kSyncMarker.size());
      if (hit == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
      found[slice].push_back(at + kSyncMarker.size());
      at += kSyncMarker.size();
    }
  });
  std::vector<std::size_t> ends;
  for (const auto& slice : found) ends.insert(ends.end(), slice.begin(), slice.end());
  return ends;
}

struct PieceToInflate {
  ByteView input;              // from the piece's start; the last piece's runs to the input's end
  std::span<std::uint8_t> output;
  bool last = false;
  std::size_t input_used = 0;
  std::uint32_t crc = 0;
};

// Inflates one piece on its own; true when it ends as the member's shape demands. A piece but
// the last must use all of its input and stop at a block boundary on a byte boundary, outside the
// final block; the last must end the stream. Both must fill exactly their share of the output.
bool inflate_piece(PieceToInflate& piece, const std::atomic<bool>& abandoned) {
  if (piece.input.size() > std::numeric_limits<uInt>::max()) return false;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(piece.input.data());
  stream.avail_in = static_cast<uInt>(piece.input.size());
  stream.next_out = piece.output.data();
  std::size_t left = piece.output.size();
  int code = Z_OK;
  while (code == Z_OK && !abandoned.load(std::memory_order_relaxed)) {
    const std::size_t step = std::min(left, kStepBytes);
    stream.avail_out = static_cast<uInt>(step);
    code = inflate(&stream, Z_NO_FLUSH);
    left -= step - stream.avail_out;
    // Room left over means the input ran out or the stream ended; no room left at the end of the
    // output means the call went as far as it could without more output.
    if (stream.avail_out != 0 || left == 0) break;
  }
  // data_type: the bits read but not used, +64 inside the final block, +128 at a block boundary;
  // exactly 128 is a boundary outside the final block with every bit read used.
  const bool at_boundary = stream.data_type == 128;
  piece.input_used = piece.input.size() - stream.avail_in;
  inflateEnd(&stream);
  if (left != 0 || abandoned.load(std::memory_order_relaxed)) return false;
  if (piece.last ? code != Z_STREAM_END : (code != Z_OK || stream.avail_in != 0 || !at_boundary)) return false;
  piece.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, piece.output.data(), piece.output.size()));
  return true;
}

std::uint32_t trailer_word(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

std::optional<InflatedMember> inflate_independent_pieces(ByteView input, std::uint64_t size) {
  const std::uint64_t count = (size + kPieceBytes - 1) / kPieceBytes;
  // Deflate's best ratio bounds what the input can hold, as for a whole-member inflate.
  const std::uint64_t reachable = static_cast<std::uint64_t>(input.size()) * 1032 + 1024;
  if (count < 2 || size > reachable || input.size() < kMemberHeaderBytes + kMemberTrailerBytes ||
      !std::equal(kPlainHeader.begin(), kPlainHeader.end(), input.begin())) {
    return std::nullopt;
  }
  const ByteView stream = input.subspan(kMemberHeaderBytes);
  const std::vector<std::size_t> ends = sync_marker_ends(stream);
  if (ends.size() < count - 1) return std::nullopt;

  AlignedBytes out(static_cast<std::size_t>(size));
  // Each piece faults in its own part of the output as it fills it.
  platform::prefer_large_pages(out.data(), out.capacity());
  std::vector<PieceToInflate> pieces(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    const std::size_t end = i + 1 == pieces.size() ? stream.size() : ends[i];
    const std::size_t at = i * kPieceBytes;
    pieces[i].input = stream.subspan(begin, end - begin);
    pieces[i].output = {out.data() + at, std::min<std::size_t>(kPieceBytes, static_cast<std::size_t>(size) - at)};
    pieces[i].last = i + 1 == pieces.size();
  }
  std::atomic<bool> abandoned{false};
  tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
    if (!inflate_piece(pieces[i], abandoned)) abandoned.store(true, std::memory_order_relaxed);
  });
  if (abandoned.load()) return std::nullopt;

  const PieceToInflate& last = pieces.back();
  const std::size_t trailer = static_cast<std::size_t>(last.input.data() - stream.data()) + last.input_used;
  if (stream.size() - trailer < kMemberTrailerBytes) return std::nullopt;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const PieceToInflate& piece : pieces) crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.output.size()));
  if (trailer_word(stream.data() + trailer) != crc || trailer_word(stream.data() + trailer + 4) != static_cast<std::uint32_t>(size)) {
    return std::nullopt;
  }
  out.set_size(static_cast<std::size_t>(size));
  return InflatedMember{std::move(out), kMemberHeaderBytes + trailer + kMemberTrailerBytes};
}

}  // namespace kelm::platform::gzip
