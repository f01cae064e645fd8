#include "kelm/platform/gzip/gzip.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <numeric>
#include <vector>

#include "kelm/platform/gzip/parallel_deflate.h"
#include "kelm/platform/gzip/parallel_inflate.h"

namespace kelm::platform::gzip {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Gzip, FixedHeaderAndRoundTrip) {
  Bytes input(100000);
  std::iota(input.begin(), input.end(), 0);
  for (const Bytes& data : {Bytes{}, Bytes{'a'}, input}) {
    const Bytes packed = gzip_compress(data, 6).value();
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 10), (Bytes{0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xFF}));
    for (const std::uint64_t hint : {std::uint64_t{0}, std::uint64_t{data.size()}, std::uint64_t{1} << 40}) {
      auto out = gzip_decompress(packed, hint, 1 << 20).value();
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out.data()) % 16, 0u);
      EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), data);
    }
  }
}

TEST(Gzip, DamageAndLimits) {
  const Bytes packed = gzip_compress(Bytes(1 << 20, 7), 6).value();
  EXPECT_EQ(gzip_decompress(packed, 0, 1000).error(), "gzip data inflates past its limit");
  Bytes corrupt = packed;
  corrupt[corrupt.size() - 6] ^= 0xFF;  // the CRC
  EXPECT_FALSE(gzip_decompress(corrupt, 1 << 20, 1 << 21));
  EXPECT_FALSE(gzip_decompress(Bytes{1, 2, 3}, 10, 100));
  EXPECT_FALSE(gzip_decompress(Bytes(packed.begin(), packed.begin() + 20), 1 << 20, 1 << 21));
  Bytes trailing = packed;
  trailing.push_back(9);
  EXPECT_EQ(gzip_decompress(trailing, 1 << 20, 1 << 21).value().size(), std::size_t{1} << 20);
}

// Several megabytes of text with repeats that cross the 1 MiB piece borders.
Bytes many_pieces(std::size_t size = std::size_t{7} << 19) {
  Bytes out;
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    const std::string word = "word" + std::to_string(state % 5000) + (state % 7 == 0 ? "\n" : " ");
    out.insert(out.end(), word.begin(), word.end());
  }
  return out;
}

// zlib as an independent reader: the joined pieces must be one complete member.
Bytes inflate_with_zlib(const Bytes& packed, std::size_t expected) {
  Bytes out(expected + 1);
  z_stream s{};
  inflateInit2(&s, 15 + 16);
  s.next_in = const_cast<Bytef*>(packed.data());
  s.avail_in = static_cast<uInt>(packed.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(s.avail_in, 0u);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

TEST(Gzip, PiecesJoinIntoOneMemberWhateverTheThreads) {
  const Bytes input = many_pieces();
  Bytes by_threads[2];
  for (int i = 0; i < 2; ++i) {
    tbb::task_arena arena(i == 0 ? 1 : 4);
    arena.execute([&] { by_threads[i] = gzip_compress(input, 6).value(); });
  }
  EXPECT_EQ(by_threads[0], by_threads[1]);
  EXPECT_EQ(inflate_with_zlib(by_threads[0], input.size()), input);
  const auto inflated = gzip_decompress(by_threads[0], input.size(), 1u << 30).value();
  EXPECT_EQ(Bytes(inflated.view().begin(), inflated.view().end()), input);

}

// Written in uneven parts, the member is the same bytes as from the whole buffer, primed or not.
// On one thread a batch holds four pieces, so this input fills several batches in flight.
TEST(Gzip, StreamedMemberEqualsTheWholeBuffers) {
  const Bytes input = many_pieces(std::size_t{27} << 19);
  for (const bool independent : {false, true}) {
    const GzipMemberOptions options{.level = 1, .os = 3, .independent_pieces = independent};
    Bytes streamed;
    tbb::task_arena(1).execute([&] {
      GzipMemberWriter writer(options, [&](ByteView bytes) -> std::expected<void, std::string> {
        streamed.insert(streamed.end(), bytes.begin(), bytes.end());
        return {};
      });
      for (std::size_t at = 0; at < input.size(); at += 77777) {
        ASSERT_TRUE(writer.write(ByteView(input).subspan(at, std::min<std::size_t>(77777, input.size() - at))));
      }
      ASSERT_TRUE(writer.finish());
    });
    EXPECT_EQ(streamed, deflate_member(input, options).value()) << independent;
    EXPECT_EQ(inflate_with_zlib(streamed, input.size()), input) << independent;
  }
}

Bytes bytes_of(const AlignedBytes& bytes) { return Bytes(bytes.view().begin(), bytes.view().end()); }

// One deflate stream without sync flushes, as a writer other than ours may make it.
Bytes one_zlib_stream(const Bytes& input) {
  Bytes out(compressBound(static_cast<uLong>(input.size())) + 64);
  z_stream s{};
  deflateInit2(&s, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  s.next_in = const_cast<Bytef*>(input.data());
  s.avail_in = static_cast<uInt>(input.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

constexpr GzipMemberOptions kIndependent{.level = 1, .os = 3, .independent_pieces = true};

TEST(Gzip, IndependentPiecesInflateSideBySide) {
  const Bytes input = many_pieces();
  const Bytes packed = deflate_member(input, kIndependent).value();
  EXPECT_EQ(inflate_with_zlib(packed, input.size()), input);
  Bytes followed = packed;
  followed.push_back(7);  // what follows the member is the caller's to judge
  auto pieces = inflate_independent_pieces(followed, input.size());
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(bytes_of(pieces->bytes), input);
  EXPECT_EQ(pieces->input_used, packed.size());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pieces->bytes.data()) % 16, 0u);

  // Members the pieces do not fit are left to a whole inflate.
  Bytes wrong_crc = packed;
  wrong_crc[packed.size() - 8] ^= 1;
  Bytes wrong_length = packed;
  wrong_length[packed.size() - 4] ^= 1;
  const Bytes small(input.begin(), input.begin() + 1000);
  struct Case {
    const char* what;
    Bytes member;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"primed pieces", deflate_member(input, {.level = 1, .os = 3}).value(), input.size()},
      {"one stream", one_zlib_stream(input), input.size()},
      {"size one short", packed, input.size() - 1},
      {"size one over", packed, input.size() + 1},
      {"CRC", wrong_crc, input.size()},
      {"length", wrong_length, input.size()},
      {"cut short", Bytes(packed.begin(), packed.end() - 9), input.size()},
      {"a single piece", deflate_member(small, kIndependent).value(), small.size()},
  };
  for (const Case& c : cases) EXPECT_FALSE(inflate_independent_pieces(c.member, c.size).has_value()) << c.what;
}

// A member inflates piece by piece only to exactly what inflating it whole gives: checked for
// byte changes in the header, around every piece's end and in the trailer, and here and there
// in between.
TEST(Gzip, ChangedPiecesAgreeWithAWholeInflate) {
  const Bytes input = many_pieces();
  const Bytes packed = deflate_member(input, kIndependent).value();
  std::vector<std::size_t> positions = {3, 4, 8, 9};
  for (std::size_t at = 4; at + 4 <= packed.size(); ++at) {
    if (packed[at] == 0 && packed[at + 1] == 0 && packed[at + 2] == 0xFF && packed[at + 3] == 0xFF) {
      for (std::size_t near = at - 4; near < at + 6; ++near) positions.push_back(near);
    }
  }
  for (std::size_t at = 10; at < packed.size(); at += 65537) positions.push_back(at);
  for (std::size_t at = packed.size() - 12; at < packed.size(); ++at) positions.push_back(at);
  std::size_t agreed = 0;
  for (const std::size_t at : positions) {
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(packed[at] ^ 0x10)}) {
      Bytes changed = packed;
      changed[at] = value;
      const auto pieces = inflate_independent_pieces(changed, input.size());
      if (!pieces) continue;
      const auto whole = gzip_inflate_member(changed, input.size(), input.size());
      ASSERT_TRUE(whole.has_value()) << at;
      EXPECT_EQ(bytes_of(pieces->bytes), bytes_of(whole->bytes)) << at;
      EXPECT_EQ(pieces->input_used, whole->input_used) << at;
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 0u);  // a change of the header's time or system byte changes no data
}

// Stored blocks carry the data as it is, so sync-flush bytes in the data look like piece ends:
// the inflate must not cut there.
TEST(Gzip, SyncBytesInsideThePiecesAreNoEnds) {
  Bytes input = many_pieces();
  for (std::size_t at = 1000; at + 4 < input.size(); at += 300000) {
    const std::uint8_t sync[] = {0x00, 0x00, 0xFF, 0xFF};
    std::copy(std::begin(sync), std::end(sync), input.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const Bytes stored = deflate_member(input, {.level = 0, .os = 3, .independent_pieces = true}).value();
  EXPECT_EQ(inflate_with_zlib(stored, input.size()), input);
  if (const auto pieces = inflate_independent_pieces(stored, input.size())) EXPECT_EQ(bytes_of(pieces->bytes), input);
}

TEST(Gzip, HeaderFollowsLevelAndSystem) {
  struct Case {
    GzipMemberOptions options;
    std::uint8_t extra_flags;
  };
  for (const Case& c : {Case{{.level = 6, .os = 0xFF}, 0}, Case{{.level = 1, .os = 3}, 4}, Case{{.level = 9, .os = 3}, 2}}) {
    const Bytes packed = deflate_member(Bytes{'a', 'b'}, c.options).value();
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 10),
              (Bytes{0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, c.extra_flags, c.options.os}));
    EXPECT_EQ(inflate_with_zlib(packed, 2), (Bytes{'a', 'b'}));
  }
}

TEST(Gzip, WriterStopsAtTheFirstOutputError) {
  int calls = 0;
  GzipMemberWriter writer({}, [&](ByteView) -> std::expected<void, std::string> {
    ++calls;
    return std::unexpected(std::string("disk full"));
  });
  const Bytes input = many_pieces();
  auto written = writer.write(input);
  auto finished = written ? writer.finish() : std::expected<void, std::string>(std::unexpected(written.error()));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "disk full");
  EXPECT_EQ(calls, 1);
}

// Large buffers are mappings of their own, on a large-page boundary, that later writes fill like
// heap memory; moving one hands its mapping over rather than copying.
TEST(Gzip, LargeBuffersHoldTheirOwnMapping) {
  struct Case {
    std::size_t capacity;
    bool own_mapping;
  };
  for (const Case c : {Case{0, false}, Case{100, false}, Case{AlignedBytes::kOwnMappingBytes - 1, false},
                       Case{AlignedBytes::kOwnMappingBytes, true}, Case{(std::size_t{5} << 20) + 3, true}}) {
    SCOPED_TRACE(c.capacity);
    AlignedBytes bytes(c.capacity);
    EXPECT_EQ(bytes.own_mapping(), c.own_mapping);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % (c.own_mapping ? std::size_t{2} << 20 : 16), 0u);
    for (std::size_t i = 0; i < c.capacity; i += 4093) bytes.data()[i] = static_cast<std::uint8_t>(i);
    bytes.set_size(c.capacity);
    AlignedBytes moved = std::move(bytes);
    EXPECT_EQ(moved.own_mapping(), c.own_mapping);
    for (std::size_t i = 0; i < c.capacity; i += 4093) ASSERT_EQ(moved.data()[i], static_cast<std::uint8_t>(i));
  }
}


}  // namespace
}  // namespace kelm::platform::gzip
