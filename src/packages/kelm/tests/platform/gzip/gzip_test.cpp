#include "platform/gzip/gzip.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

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

}  // namespace
}  // namespace kelm::platform::gzip
