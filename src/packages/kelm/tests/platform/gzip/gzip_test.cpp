#include "platform/gzip/gzip.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <numeric>
#include <vector>

#include "platform/gzip/parallel_deflate.h"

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
Bytes many_pieces() {
  Bytes out;
  std::uint32_t state = 12345;
  while (out.size() < (std::size_t{7} << 19)) {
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

TEST(Gzip, PiecesJoinIntoOneMemberWhateverTheThreadsOrWrites) {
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

  // Written in uneven parts, the member is the same bytes as from the whole buffer.
  const GzipMemberOptions options{.level = 1, .os = 3};
  Bytes streamed;
  GzipMemberWriter writer(options, [&](ByteView bytes) -> std::expected<void, std::string> {
    streamed.insert(streamed.end(), bytes.begin(), bytes.end());
    return {};
  });
  for (std::size_t at = 0; at < input.size(); at += 77777) {
    ASSERT_TRUE(writer.write(ByteView(input).subspan(at, std::min<std::size_t>(77777, input.size() - at))));
  }
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(streamed, deflate_member(input, options).value());
  EXPECT_EQ(inflate_with_zlib(streamed, input.size()), input);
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

}  // namespace
}  // namespace kelm::platform::gzip
