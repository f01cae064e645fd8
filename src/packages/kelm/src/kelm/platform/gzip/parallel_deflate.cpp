#include "kelm/platform/gzip/parallel_deflate.h"

#include <libdeflate.h>
#include <tbb/task_arena.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

namespace kelm::platform::gzip {

// Named rather than anonymous: the writer's state, which has external linkage, holds these.
namespace deflate_pieces_detail {

constexpr std::size_t kDictionaryBytes = 32 * 1024;

struct Piece {
  ByteView input;
  ByteView dictionary;  // the bytes just before `input`, at most 32 KiB
  // Room for deflate's worst case, left uninitialised: the output fills about a quarter of it.
  std::unique_ptr<std::uint8_t[]> room;
  std::size_t output_size = 0;
  uLong crc = 0;
  std::string error;

  ByteView output() const { return {room.get(), output_size}; }
};

std::string zlib_text(const z_stream& stream, int code) {
  return std::string("gzip stream error: ") + (stream.msg != nullptr ? stream.msg : zError(code));
}

ByteView dictionary_before(ByteView bytes) { return bytes.last(std::min(bytes.size(), kDictionaryBytes)); }

// Raw deflate of one piece, ended on a byte boundary so that pieces can be joined.
void deflate_piece(Piece& piece, int level) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    piece.error = "gzip stream could not be opened";
    return;
  }
  if (!piece.dictionary.empty()) {
    deflateSetDictionary(&s, piece.dictionary.data(), static_cast<uInt>(piece.dictionary.size()));
  }
  const std::size_t room = deflateBound(&s, piece.input.size()) + 64;
  piece.room.reset(new std::uint8_t[room]);
  s.next_in = const_cast<Bytef*>(piece.input.data());
  s.avail_in = static_cast<uInt>(piece.input.size());
  s.next_out = piece.room.get();
  s.avail_out = static_cast<uInt>(room);
  const int code = deflate(&s, Z_SYNC_FLUSH);
  if (code != Z_OK || s.avail_in != 0) piece.error = zlib_text(s, code);
  piece.output_size = s.total_out;
  piece.crc = libdeflate_crc32(0, piece.input.data(), piece.input.size());
  deflateEnd(&s);
}

void deflate_pieces(std::span<Piece> pieces, int level) {
  tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) { deflate_piece(pieces[i], level); }, tbb::simple_partitioner());
}

// No name, comment or time; the extra flags byte follows zlib's rule for the level.
std::array<std::uint8_t, 10> member_header(const GzipMemberOptions& options) {
  const std::uint8_t extra = options.level == 9 ? 2 : (options.level < 2 ? 4 : 0);
  return {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, extra, options.os};
}

// The running CRC and length of the member, and its end.
struct MemberTotals {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t length = 0;

  std::expected<void, std::string> append(const Piece& piece, const GzipMemberWriter::Output& output) {
    if (!piece.error.empty()) return std::unexpected(piece.error);
    if (auto written = output(piece.output()); !written) return written;
    crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.input.size()));
    length += piece.input.size();
    return {};
  }

  // An empty final block with fixed codes, then the CRC-32 and the length modulo 2^32.
  std::array<std::uint8_t, 10> trailer() const {
    std::array<std::uint8_t, 10> bytes{0x03, 0x00};
    const auto crc32_value = static_cast<std::uint32_t>(crc);
    const auto length32 = static_cast<std::uint32_t>(length);
    std::memcpy(bytes.data() + 2, &crc32_value, 4);
    std::memcpy(bytes.data() + 6, &length32, 4);
    return bytes;
  }
};

}  // namespace deflate_pieces_detail

using namespace deflate_pieces_detail;

std::expected<std::vector<std::uint8_t>, std::string> deflate_member(ByteView input, GzipMemberOptions options) {
  std::vector<Piece> pieces((input.size() + kPieceBytes - 1) / kPieceBytes);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t start = i * kPieceBytes;
    pieces[i].input = input.subspan(start, std::min(kPieceBytes, input.size() - start));
    if (!options.independent_pieces) pieces[i].dictionary = dictionary_before(input.first(start));
  }
  deflate_pieces(pieces, options.level);

  const auto header = member_header(options);
  std::vector<std::uint8_t> out(header.begin(), header.end());
  std::size_t total = header.size() + 10;
  for (const Piece& piece : pieces) total += piece.output_size;
  out.reserve(total);
  auto append = [&](ByteView bytes) -> std::expected<void, std::string> {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  };
  MemberTotals totals;
  for (const Piece& piece : pieces) {
    if (auto appended = totals.append(piece, append); !appended) return std::unexpected(appended.error());
  }
  (void)append(totals.trailer());
  return out;
}

struct GzipMemberWriter::State {
  // One batch of pieces: the buffers that hold them and, once launched, their deflate.
  struct Batch {
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<Piece> pieces;
    std::vector<std::uint8_t> dictionary;  // the bytes before the batch's first piece
    tbb::task_group group;
  };
  // Batches deflating while the next fills. With more than one, the pool still has a batch to
  // work on while the oldest is waited for and written out; a writer that produces its bytes in
  // bursts (an archive's long record lists) runs ahead by a few batches rather than waiting.
  static constexpr std::size_t kBatchesInFlight = 4;

  GzipMemberOptions options;
  Output output;
  std::size_t batch_pieces = 16;
  std::unique_ptr<Batch> filling = std::make_unique<Batch>();
  std::deque<std::unique_ptr<Batch>> flight;  // oldest first
  // Piece buffers of landed batches, filled again rather than freed: fresh ones would be
  // faulted in page by page on the thread that fills them.
  std::vector<std::vector<std::uint8_t>> spare;
  MemberTotals totals;
  bool header_written = false;
  std::string error;

  // Waits for the oldest batch in flight and writes its pieces out.
  std::expected<void, std::string> land_oldest() {
    const std::unique_ptr<Batch> batch = std::move(flight.front());
    flight.pop_front();
    batch->group.wait();
    for (const Piece& piece : batch->pieces) {
      if (!error.empty()) break;
      if (auto appended = totals.append(piece, output); !appended) error = appended.error();
    }
    for (auto& buffer : batch->buffers) {
      buffer.clear();
      spare.push_back(std::move(buffer));
    }
    if (!error.empty()) return std::unexpected(error);
    return {};
  }

  std::expected<void, std::string> land_all() {
    while (!flight.empty()) {
      if (auto landed = land_oldest(); !landed) return landed;
    }
    return {};
  }

  std::vector<std::uint8_t> take_buffer() {
    if (spare.empty()) {
      std::vector<std::uint8_t> fresh;
      fresh.reserve(kPieceBytes);
      return fresh;
    }
    std::vector<std::uint8_t> reused = std::move(spare.back());
    spare.pop_back();
    return reused;
  }

  void wait_all() {
    for (const auto& batch : flight) batch->group.wait();
  }

  // Starts deflating the filled batch, then lands batches beyond the ones allowed in flight.
  std::expected<void, std::string> launch() {
    if (!header_written) {
      header_written = true;
      if (auto written = output(member_header(options)); !written) error = written.error();
    }
    if (!error.empty()) return std::unexpected(error);
    std::unique_ptr<Batch> batch = std::exchange(filling, std::make_unique<Batch>());
    // The next batch is primed with the end of this one (a batch is launched before the member
    // ends only when its pieces are full, so its last piece holds the whole 32 KiB).
    const ByteView last = batch->buffers.empty() ? ByteView{} : ByteView(batch->buffers.back());
    const ByteView tail = dictionary_before(last);
    filling->dictionary.assign(tail.begin(), tail.end());
    batch->pieces = std::vector<Piece>(batch->buffers.size());
    for (std::size_t i = 0; i < batch->buffers.size(); ++i) {
      batch->pieces[i].input = batch->buffers[i];
      if (options.independent_pieces) continue;
      batch->pieces[i].dictionary = i == 0 ? ByteView(batch->dictionary) : dictionary_before(batch->buffers[i - 1]);
    }
    Batch& launched = *batch;
    flight.push_back(std::move(batch));
    launched.group.run([&launched, level = options.level] { deflate_pieces(launched.pieces, level); });
    while (flight.size() > kBatchesInFlight) {
      if (auto landed = land_oldest(); !landed) return landed;
    }
    return {};
  }
};

GzipMemberWriter::GzipMemberWriter(GzipMemberOptions options, Output output) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->output = std::move(output);
  state_->batch_pieces = std::max<std::size_t>(4, 2 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
}

GzipMemberWriter::~GzipMemberWriter() { state_->wait_all(); }

std::expected<void, std::string> GzipMemberWriter::write(ByteView bytes) {
  State& st = *state_;
  if (!st.error.empty()) return std::unexpected(st.error);
  while (!bytes.empty()) {
    if (st.filling->buffers.empty() || st.filling->buffers.back().size() == kPieceBytes) {
      if (st.filling->buffers.size() == st.batch_pieces) {
        if (auto launched = st.launch(); !launched) return launched;  // a new batch fills from here
      }
      st.filling->buffers.push_back(st.take_buffer());
    }
    std::vector<std::uint8_t>& piece = st.filling->buffers.back();
    const std::size_t take = std::min(bytes.size(), kPieceBytes - piece.size());
    piece.insert(piece.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
  }
  return {};
}

std::expected<void, std::string> GzipMemberWriter::finish() {
  State& st = *state_;
  if (!st.error.empty()) return std::unexpected(st.error);
  if (!st.filling->buffers.empty() || !st.header_written) {
    if (auto launched = st.launch(); !launched) return launched;
  }
  if (auto landed = st.land_all(); !landed) return landed;
  return st.output(st.totals.trailer());
}

}  // namespace kelm::platform::gzip
