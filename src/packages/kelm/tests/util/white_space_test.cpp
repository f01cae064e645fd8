/*
 * Checks that trimming removes multi-byte Unicode spaces as well as ASCII ones, and keeps inner
 * spaces.
 */
#include "kelm/util/white_space.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelm::util {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_white_space(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");
  // Shares its lead byte C2 with the no-break space C2 A0.
  EXPECT_EQ(trim_unicode_white_space("\xC2\xA9"), "\xC2\xA9");  // a non-space two-byte character
  EXPECT_EQ(trim_unicode_white_space("   "), "");
  EXPECT_EQ(trim_unicode_white_space_end("  a  "), "  a");
}

}  // namespace
}  // namespace kelm::util
