/*
 * Compares SHA-256 digests with known values, for whole inputs and for one fed in pieces to a
 * hasher that is then moved.
 */
#include "kelm/platform/hash/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::platform::hash {
namespace {

TEST(Sha256, KnownDigestsAndIncremental) {
  EXPECT_EQ(sha256_hex(std::string_view{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  EXPECT_EQ(sha256_hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  Sha256Hasher h;
  // 777 is no multiple of the 64-byte block, so pieces straddle blocks; after 1287 of them one
  // byte is left, and substr shortens the last piece to it.
  for (std::size_t off = 0; off < million.size(); off += 777)
    h.update(std::string_view(million).substr(off, 777));
  EXPECT_EQ(h.finalize_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Finalising does not consume the state.
  EXPECT_EQ(h.finalize_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  Sha256Hasher moved = std::move(h);
  moved.update("");
  EXPECT_EQ(moved.finalize_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace kelm::platform::hash
