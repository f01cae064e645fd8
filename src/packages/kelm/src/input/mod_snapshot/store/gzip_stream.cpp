/*
 * Writes and reads the gzip member of a snapshot through zlib. The sink collects input into 1 MiB
 * pieces, deflates a batch of them in parallel, then writes the results in order while it combines
 * their checksums; finish() flushes what is left and adds the trailer, so it must be called once
 * after the last write. The reader inflates in small steps, checks the size against the declared
 * length as it goes, and accepts nothing after the member.
 */
#include "input/mod_snapshot/store/gzip_stream.h"

#include <unistd.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>


namespace kelm::input::mod_snapshot::store {

namespace {

constexpr std::size_t kReadChunk = 8 * 1024;
constexpr std::size_t kInflateChunk = 64 * 1024;
constexpr std::size_t kInitialCapacity = 1024 * 1024;

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// zlib leaves `msg` null for some failures, so the general text for the code stands in.
std::string zlib_text(const z_stream& stream, int code) {
  return std::string("gzip stream error: ") + (stream.msg != nullptr ? stream.msg : zError(code));
}

}  // namespace

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    // A write may take only part of the data; the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

struct DeflatePiece {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
  uLong crc = 0;
  std::string error;
};

}  // namespace

struct GzipFileSink::State {
  static constexpr std::size_t kPieceBytes = 1 << 20;
  // Deflate can refer back at most 32 KiB, so a longer dictionary would gain nothing.
  static constexpr std::size_t kDictionaryBytes = 32 * 1024;

  std::vector<DeflatePiece> batch;  // full pieces waiting, then the one being filled
  std::vector<std::uint8_t> dictionary;  // the last bytes before the batch
  std::size_t batch_pieces = 16;
  uLong crc = 0;
  std::uint64_t total = 0;
  bool header_written = false;
};

namespace {

// Raw deflate of one piece, ended on a byte boundary so that pieces can be joined.
void deflate_piece(DeflatePiece& piece, std::span<const std::uint8_t> dictionary) {
  z_stream s{};
  // Negative window bits ask for raw deflate with a 32 KiB window and no header or trailer. The
  // sink writes those itself, once for the whole member.
  if (deflateInit2(&s, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    piece.error = "gzip stream could not be opened";
    return;
  }
  // The dictionary has to be set before the first deflate call. A reader needs no such step,
  // because when it reaches this piece those bytes are already in its window.
  if (!dictionary.empty()) deflateSetDictionary(&s, dictionary.data(), static_cast<uInt>(dictionary.size()));
  // The piece is deflated in a single call, so the output must have room for the worst case; the
  // extra 64 bytes leave space for the flush marker.
  piece.output.resize(deflateBound(&s, piece.input.size()) + 64);
  s.next_in = piece.input.data();
  s.avail_in = static_cast<uInt>(piece.input.size());
  s.next_out = piece.output.data();
  s.avail_out = static_cast<uInt>(piece.output.size());
  const int code = deflate(&s, Z_SYNC_FLUSH);
  if (code != Z_OK || s.avail_in != 0) piece.error = zlib_text(s, code);
  piece.output.resize(s.total_out);
  // The checksum covers the uncompressed bytes of this piece alone and is joined to the running
  // one later.
  piece.crc = crc32(0L, piece.input.data(), static_cast<uInt>(piece.input.size()));
  deflateEnd(&s);
}

}  // namespace

GzipFileSink::GzipFileSink(int fd) : state_(std::make_unique<State>()), fd_(fd) {
  state_->crc = crc32(0L, Z_NULL, 0);
  // Two pieces per thread, but at least 4: with 8 threads a batch holds 16 pieces, about 16 MiB of
  // input.
  state_->batch_pieces = std::max<std::size_t>(4, 2 * static_cast<std::size_t>(tbb::info::default_concurrency()));
}

GzipFileSink::~GzipFileSink() = default;

std::expected<void, std::string> GzipFileSink::deflate_batch() {
  State& st = *state_;
  if (!st.header_written) {
    // zlib's own header for level 1: no flags, time 0, "fastest" extra flag, Unix.
    static constexpr std::uint8_t kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 4, 3};
    if (auto w = write_all(fd_, kHeader); !w) return w;
    st.header_written = true;
  }
  // Each task writes only its own piece and merely reads the input of the one before, so the tasks
  // need no lock. Piece 0 takes the dictionary kept from the previous batch; piece 3 takes the
  // last 32 KiB of piece 2.
  tbb::parallel_for(std::size_t{0}, st.batch.size(), [&](std::size_t i) {
    std::span<const std::uint8_t> dictionary = st.dictionary;
    if (i > 0) dictionary = std::span<const std::uint8_t>(st.batch[i - 1].input);
    if (dictionary.size() > State::kDictionaryBytes) dictionary = dictionary.last(State::kDictionaryBytes);
    deflate_piece(st.batch[i], dictionary);
  });
  for (DeflatePiece& piece : st.batch) {
    if (!piece.error.empty()) return std::unexpected(piece.error);
    if (auto w = write_all(fd_, piece.output); !w) return w;
    // Combining checksums depends on order and on the length of the second part, so this runs in
    // sequence, after the parallel step.
    st.crc = crc32_combine(st.crc, piece.crc, static_cast<z_off_t>(piece.input.size()));
    st.total += piece.input.size();
  }
  // The batch must not be empty here; both callers see to that. The tail is copied before the
  // batch is cleared, since clearing frees it.
  const std::vector<std::uint8_t>& last = st.batch.back().input;
  st.dictionary.assign(last.end() - static_cast<std::ptrdiff_t>(std::min(last.size(), State::kDictionaryBytes)), last.end());
  st.batch.clear();
  return {};
}

std::expected<void, std::string> GzipFileSink::write(std::span<const std::uint8_t> bytes) {
  State& st = *state_;
  while (!bytes.empty()) {
    if (st.batch.empty() || st.batch.back().input.size() == State::kPieceBytes) {
      // A full batch is deflated only when more data arrives. With 16 pieces, exactly 16 MiB stays
      // in memory until the next byte or finish().
      if (st.batch.size() == st.batch_pieces) {
        if (auto done = deflate_batch(); !done) return done;
      }
      st.batch.emplace_back().input.reserve(State::kPieceBytes);
    }
    std::vector<std::uint8_t>& input = st.batch.back().input;
    const std::size_t take = std::min(bytes.size(), State::kPieceBytes - input.size());
    input.insert(input.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
  }
  return {};
}

std::expected<void, std::string> GzipFileSink::finish() {
  State& st = *state_;
  if (!st.batch.empty() || !st.header_written) {
    // If nothing was ever written, one empty piece still goes through, so that the header comes
    // out and the member is complete.
    if (st.batch.empty()) st.batch.emplace_back();
    if (auto done = deflate_batch(); !done) return done;
  }
  // An empty final block with fixed codes, then the CRC-32 and the length modulo 2^32.
  std::uint8_t trailer[10] = {0x03, 0x00};
  const auto crc = static_cast<std::uint32_t>(st.crc);
  // Only the low 32 bits are kept, as the format requires: 5 GiB of input is recorded as 1 GiB.
  const auto length = static_cast<std::uint32_t>(st.total);
  std::memcpy(trailer + 2, &crc, 4);
  std::memcpy(trailer + 6, &length, 4);
  return write_all(fd_, trailer);
}

std::expected<void, std::string> LimitedWriter::write(std::span<const std::uint8_t> bytes) {
  const std::uint64_t after = count_ + bytes.size();  // both far below 2^64
  // A write is refused whole: at count 90 and limit 100, 10 bytes pass and 11 do not reach the
  // inner sink.
  if (after > limit_) {
    return std::unexpected("uncompressed mod snapshot exceeds the " + std::to_string(limit_) + " byte decode limit");
  }
  if (auto written = inner_.write(bytes); !written) return written;
  // The count moves only after the inner write succeeds.
  count_ = after;
  return {};
}

std::expected<void, std::string> read_gzip_member(int fd, std::uint64_t declared, platform::archive::AlignedBuffer& out) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib accept only a gzip wrapper and check its CRC and
  // length at the end.
  if (inflateInit2(&s, 15 + 16) != Z_OK) return std::unexpected(std::string("gzip stream could not be opened"));
  // Frees the inflate state on every return below.
  struct End {
    z_stream& s;
    ~End() { inflateEnd(&s); }
  } end{s};

  out.resize(0);
  // The declared length is not yet proven, so at most 1 MiB is reserved on its word.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, kInitialCapacity)));
  std::array<std::uint8_t, kReadChunk> input{};
  bool at_end = false;
  while (!at_end) {
    if (s.avail_in == 0) {
      const ssize_t n = ::read(fd, input.data(), input.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      if (n == 0) return std::unexpected(std::string("gzip stream error: unexpected end of file"));
      s.next_in = input.data();
      s.avail_in = static_cast<uInt>(n);
    }
    while (s.avail_in != 0 && !at_end) {
      const std::size_t before = out.size();
      // Growing may move the buffer, so the output pointer is set again each round. If 10000 of
      // the 65536 bytes are filled, the resize below keeps just those.
      out.resize(before + kInflateChunk);
      s.next_out = out.data() + before;
      s.avail_out = static_cast<uInt>(kInflateChunk);
      const int code = inflate(&s, Z_NO_FLUSH);
      const std::size_t produced = kInflateChunk - s.avail_out;
      out.resize(before + produced);
      if (code == Z_STREAM_END) {
        at_end = true;
      } else if (code != Z_OK && code != Z_BUF_ERROR) {
        return std::unexpected(zlib_text(s, code));
      }
      // Checked after every step, so the output passes the declared length by at most one 64 KiB
      // chunk before the read stops.
      if (out.size() > declared) return std::unexpected(std::string("decompressed mod snapshot exceeds its declared length"));
      if (code == Z_BUF_ERROR && produced == 0) break;  // needs more input
    }
  }
  if (out.size() != declared) {
    return std::unexpected("decompressed mod snapshot length mismatch: expected " + std::to_string(declared) + ", observed " +
                           std::to_string(out.size()));
  }
  // Extra data may already sit in the input buffer or still be in the file. This looks at the
  // first, the one-byte read below at the second.
  if (s.avail_in != 0) return std::unexpected(std::string("trailing bytes after mod snapshot gzip stream"));
  std::uint8_t extra = 0;
  while (true) {
    const ssize_t n = ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    if (n > 0) return std::unexpected(std::string("trailing bytes after mod snapshot gzip stream"));
    return {};
  }
}

}  // namespace kelm::input::mod_snapshot::store
