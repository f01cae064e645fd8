/*
 * Checks the BLAKE3 functions against fixed reference digests and against each other, and the hex
 * helpers against a few literals. Table inputs come from one generated byte pattern, so a row
 * needs just a length and the expected hex. The one-shot digest is compared with the tables first;
 * the batch and incremental tests reuse those rows, and the batch test also takes the one-shot
 * function as its reference for lengths without a row. Some tests pick rows of kVectors by index,
 * so the order of that table matters.
 */
#include "kelm/platform/hash/blake3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kelm/platform/hash/hex.h"

namespace kelm::platform::hash {
namespace {

// Digests below were produced with Debian's b3sum (plain and --keyed) over byte i = i % 251.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // 251 shares no factor with BLAKE3's 64-byte blocks or 1024-byte chunks, so neighbouring chunks
  // differ: chunk 0 starts with byte 0, chunk 1 with 1024 % 251 = 20. Chunks taken in the wrong
  // order would therefore change the digest.
  for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i % 251);
  return v;
}

Blake3Key test_key() {
  Blake3Key key;
  // The literal has exactly 32 characters, the key size of BLAKE3; the copy leaves out its
  // terminating null.
  std::memcpy(key.data(), "whats the Elvish word for friend", 32);
  return key;
}

struct Vector {
  std::size_t len;
  const char* plain;
  // Null in kEdgeVectors, whose rows are read for the plain digest only.
  const char* keyed;
};

// Rows 0, 3, 5 and 7 (lengths 0, 1024, 2048 and 102400) are used by index further down, so a new
// row belongs at the end.
const Vector kVectors[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
     "92b2b75604ed3c761f9d6f62392c8a9227ad0ea3f09573e783f1498a4ed60d26"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213",
     "6d7878dfff2f485635d39013278ae14f1454b8c0a3a2d34bc1ab38228a80c95b"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11",
     "c951ecdf03288d0fcc96ee3413563d8a6d3589547f2c2fb36d9786470f1b9d6e"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7",
     "75c46f6f3d9eb4f55ecaaee480db732e6c2105546f1e675003687c31719c7ba4"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444",
     "357dc55de0c7e382c900fd6e320acc04146be01db6a8ce7210b7189bd664ea69"},
    {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a",
     "879cf1fa2ea0e79126cb1063617a05b6ad9d0b696d0d757cf053439f60a99dd1"},
    {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47",
     "efa53b389ab67c593dba624d898d0f7353ab99e4ac9d42302ee64cbf9939a419"},
    {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085",
     "1c35d1a5811083fd7119f5d5d1ba027b4d01c0c6c49fb6ff2cf75393ea5db4a7"},
};

// Extra lengths around block and chunk edges and an odd tree shape (plain mode only).
const Vector kEdgeVectors[] = {
    {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b", nullptr},
    {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98", nullptr},
    {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee", nullptr},
    {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030", nullptr},
    {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2", nullptr},
    {1048583, "89541f1047f7a56806fe16efda4c2cdc45f141c838e413019f0124189fa55232", nullptr},
};

TEST(Blake3, PlainAndKeyedDigestsMatchReference) {
  for (const auto& v : kVectors) {
    const auto data = pattern(v.len);
    EXPECT_EQ(blake3_hex(std::span<const std::uint8_t>(data)), v.plain) << "length " << v.len;
    const auto keyed = blake3_keyed(test_key(), data);
    EXPECT_EQ(to_hex(std::span<const std::uint8_t>(keyed)), v.keyed) << "length " << v.len;
  }
  for (const auto& v : kEdgeVectors) {
    const auto data = pattern(v.len);
    EXPECT_EQ(blake3_hex(std::span<const std::uint8_t>(data)), v.plain) << "length " << v.len;
  }
}

TEST(Blake3, StringDigestsMatchReference) {
  // The two-null case needs its explicit length: built from the bare pointer, the view would stop
  // at the first null and be empty.
  const std::pair<std::string_view, const char*> cases[] = {
      {"abc", "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"},
      {"hello world", "d74981efa70a0c880b8d8c1985d075dbcbf679b99a5f9914e5aaf96b831a9e24"},
      {"The quick brown fox jumps over the lazy dog",
       "2f1514181aadccd913abd94cfa592701a5686ab23f8df1dff1b74710febc6d4a"},
      {std::string_view("\0\0", 2), "1ad48f49627079d806b802c74f40c39d55fe1d78b3faf0f8017aec62cec42122"},
      {"kelm-normalized-tree-v1", "d1f699cb872bba452e7b0535cfaf2ecc63d97cc455a902cb98d60944b106d102"},
  };
  for (const auto& [text, hex] : cases) EXPECT_EQ(blake3_hex(text), hex) << text;
}

// Hashed together, inputs of different block counts share lane groups (lanes of shorter inputs
// stop early) and inputs over one chunk take the single path; every digest must still be its own.
TEST(Blake3, ManyDigestsAgreeWithOneAtATime) {
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<const char*> expected;
  for (std::span<const Vector> table : {std::span<const Vector>(kVectors), std::span<const Vector>(kEdgeVectors)})
    for (const auto& v : table) {
      data.push_back(pattern(v.len));
      expected.push_back(v.plain);
    }
  // More inputs than one lane group holds, lengths interleaved across block counts.
  for (std::size_t len = 0; len <= 1024; len += 29) data.push_back(pattern(len));
  std::vector<std::string_view> inputs;
  // The views point into the buffers held by data, which must stay alive and unchanged until the
  // last comparison below.
  for (const auto& d : data) inputs.emplace_back(reinterpret_cast<const char*>(d.data()), d.size());
  // Sized up front, one slot per input; out[i] is the digest of inputs[i].
  std::vector<Blake3Digest> out(inputs.size());
  blake3_many(inputs, out);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string hex = to_hex(std::span<const std::uint8_t>(out[i]));
    // The first 14 inputs have a table digest. The other 36 (lengths 0, 29, ... 1015) are compared
    // with the one-shot result instead.
    if (i < expected.size())
      EXPECT_EQ(hex, expected[i]) << "length " << inputs[i].size();
    else
      EXPECT_EQ(hex, blake3_hex(inputs[i])) << "length " << inputs[i].size();
  }
}

// Any split of the input into update calls gives the one-shot digest, keyed or not.
TEST(Blake3, IncrementalUpdatesAgreeWithOneShot) {
  const auto data = pattern(102400);
  // Sizes just below, at and just above a block (64) and a chunk (1024), so updates end both on
  // and across those edges.
  for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u, 1024u, 1025u, 4096u, 33333u}) {
    Blake3Hasher plain;
    auto keyed = Blake3Hasher::keyed(test_key());
    for (std::size_t off = 0; off < data.size(); off += piece) {
      // The last piece is usually shorter: with 33333 the fourth update gets 102400 - 99999 = 2401
      // bytes.
      const std::size_t n = std::min(piece, data.size() - off);
      plain.update(std::span<const std::uint8_t>(data.data() + off, n));
      keyed.update(std::span<const std::uint8_t>(data.data() + off, n));
    }
    EXPECT_EQ(plain.finalize_hex(), kVectors[7].plain) << "piece " << piece;
    EXPECT_EQ(keyed.finalize_hex(), kVectors[7].keyed) << "piece " << piece;
  }
}

TEST(Blake3, FinalizeKeepsStateAndResetStartsOver) {
  const auto data = pattern(2048);
  Blake3Hasher h;
  h.update(std::span<const std::uint8_t>(data.data(), 1024));
  // After 1024 bytes the single chunk is the root of the tree; once more input follows, it is just
  // the left child. Finalizing must therefore leave no root marking in the state, or the 2048-byte
  // digest below would be wrong.
  EXPECT_EQ(h.finalize_hex(), kVectors[3].plain);
  h.update(std::span<const std::uint8_t>(data.data() + 1024, 1024));
  EXPECT_EQ(h.finalize_hex(), kVectors[5].plain);
  h.reset();
  EXPECT_EQ(h.finalize_hex(), kVectors[0].plain);
  // An empty update, here with a null data pointer, must leave the fresh state as it is.
  h.update(std::string_view{});
  EXPECT_EQ(h.finalize_hex(), kVectors[0].plain);
}

TEST(Hex, RoundTripAndRejects) {
  // 0x00 and 0x0f show that leading zeros are kept, 0xa5 that the high half of a byte comes first.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>(bytes)), "000fa5ff");
  // Decoding takes both letter cases, unlike is_lower_hex below.
  EXPECT_EQ(from_hex("000FA5ff"), (std::vector<std::uint8_t>{0x00, 0x0f, 0xa5, 0xff}));
  // An odd number of digits is refused, as are characters that are not hex digits.
  EXPECT_FALSE(from_hex("abc").has_value());
  EXPECT_FALSE(from_hex("zz").has_value());
  // The second argument is the exact length in characters, so a well-formed string of 4 fails when
  // 6 are asked for.
  EXPECT_TRUE(is_lower_hex("00ff", 4));
  EXPECT_FALSE(is_lower_hex("00FF", 4));
  EXPECT_FALSE(is_lower_hex("00ff", 6));
}

}  // namespace
}  // namespace kelm::platform::hash
