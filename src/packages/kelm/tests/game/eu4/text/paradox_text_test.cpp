#include "kelm/game/eu4/text/paradox_text.h"

#include <gtest/gtest.h>

#include "kelm/util/utf8_validate.h"
#include "kelm/util/windows1252.h"

namespace kelm::game::eu4::text {
namespace {

using script::parser::RepairTextEdit;
using util::append_utf8;
using util::decode_windows1252;
using util::windows1252_to_unicode;
using namespace std::string_literals;

TEST(ParadoxTextDecodeTest, MarksAndFallbacks) {
  struct Case {
    std::string bytes;
    std::string text;
    bool borrowed;
  };
  const Case cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"\xEF\xBB\xBF" "a", "a", false},
      {"\xEF\xBB\xBF", "", false},
      {"\xEF\xBB\xBF" "a\xFF", "a\xEF\xBF\xBD", false},
      {"\xFF\xFE" "a\0"s, "a", false},
      {"\xFE\xFF\0a"s, "a", false},
      {"\xFF\xFE" "a", "\xEF\xBF\xBD", false},
      {"\xFF\xFE\xEF\xBB\xBF" "a", "a", false},
      {"\xFE\xFF\xFF\xFE" "a\0"s, "a", false},
      {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", false},  // surrogate pair
      {"\xFF\xFE\x00\xD8" "a\0"s, "\xEF\xBF\xBD" "a", false},      // unpaired lead surrogate
      {"\xE9", "\xC3\xA9", false},
      {"\x80", "\xE2\x82\xAC", false},
      {"\x81\x8D\x9F", "\xC2\x81\xC2\x8D\xC5\xB8", false},
      {"caf\xC3\xA9 \xE9", "caf\xC3\x83\xC2\xA9 \xC3\xA9", false},  // one stray byte: the whole file is windows-1252
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    const auto d = decode_paradox_bytes(c.bytes);
    EXPECT_EQ(d.view(), c.text);
    EXPECT_EQ(d.is_borrowed(), c.borrowed);
    if (c.borrowed) {
      EXPECT_EQ(d.view().data(), c.bytes.data()) << "valid UTF-8 is not copied";
    }
  }
}

TEST(ParadoxTextDecodeTest, Windows1252HighRangeRoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const auto decoded = decode_paradox_bytes(byte);
    const auto encoded = util::encode_windows1252(decoded.view());
    ASSERT_TRUE(encoded) << b;
    EXPECT_EQ(*encoded, byte) << b;
  }
}

// Long ASCII runs are copied whole and the rest is looked up: every byte, between runs of every
// length around the machine word, after text already in the output, reads as byte by byte.
TEST(ParadoxTextDecodeTest, Windows1252MatchesByteByByteDecoding) {
  std::string bytes;
  for (int b = 1; b <= 0xFF; ++b) {
    bytes.append(static_cast<std::size_t>(b % 19), 'x');
    bytes.push_back(static_cast<char>(b));
  }
  std::string expected = "kept";
  for (char c : bytes) append_utf8(expected, windows1252_to_unicode(static_cast<unsigned char>(c)));
  std::string out = "kept";
  decode_windows1252(bytes, out);
  EXPECT_EQ(out, expected);
}

TEST(ParadoxTextEncodeTest, NewFiles) {
  EXPECT_EQ(encode_paradox_text("\xC3\xA9").view(), "\xE9");
  EXPECT_EQ(encode_paradox_text("\xE2\x82\xAC").view(), "\x80");
  EXPECT_EQ(encode_paradox_text("\xC5\x82").view(), "\xC5\x82");  // ł has no windows-1252 byte
  const std::string abc = "abc";
  const auto e = encode_paradox_text(abc);
  EXPECT_TRUE(e.is_borrowed());
  EXPECT_EQ(e.view(), "abc");
}

TEST(ParadoxTextEncodeTest, ReencodeKeepsTheFileEncoding) {
  EXPECT_EQ(reencode_paradox_bytes("caf\xE9", "th\xC3\xA9"), "th\xE9");
  EXPECT_EQ(reencode_paradox_bytes("caf\xE9", "\xC5\x82"), std::nullopt);
  EXPECT_EQ(reencode_paradox_bytes("\xEF\xBB\xBF" "a", "b"), "\xEF\xBB\xBF" "b");
  EXPECT_EQ(reencode_paradox_bytes("\xEF\xBB\xBF" "a\xFF", "b"), std::nullopt);
  EXPECT_EQ(reencode_paradox_bytes("caf\xC3\xA9", "plain"), "plain");
  EXPECT_EQ(reencode_paradox_bytes("caf\xC3\xA9", "\xC5\x82"), "\xC5\x82");
  EXPECT_EQ(reencode_paradox_bytes("\xFF\xFE" "a\0"s, "a"), std::nullopt);
}

TEST(ParadoxTextEditTest, EditsInTheFileEncoding) {
  EXPECT_EQ(edit_paradox_bytes("\xFF\xFE" "a\0"s, {}), std::nullopt);
  EXPECT_EQ(edit_paradox_bytes("caf\xE9 x", {}), "caf\xE9 x");
  EXPECT_EQ(edit_paradox_bytes("a = {", {}), "a = {");
  // Edits apply from the highest start down, on the decoded text.
  const std::vector<RepairTextEdit> edits = {{"}\n", 6, 0}, {"", 0, 1}};
  EXPECT_EQ(edit_paradox_bytes("}a = {\xE9", edits), "a = {}\n\xE9");
  // An edit ending exactly at the end is applied; one starting inside a character is refused.
  EXPECT_EQ(edit_paradox_bytes("ab", {{"\n}\n", 2, 0}}), "ab\n}\n");
  EXPECT_EQ(edit_paradox_bytes("\xC3\xA9x", {{"", 1, 1}}), std::nullopt);
  EXPECT_EQ(edit_paradox_bytes("ab", {{"", 1, 5}}), std::nullopt);
  EXPECT_EQ(edit_paradox_bytes("ab", {{"", UINT64_MAX, 2}}), std::nullopt);
  // Two insertions at one offset end up in reverse order.
  EXPECT_EQ(edit_paradox_bytes("ab", {{"1", 1, 0}, {"2", 1, 0}}), "a21b");
}

}  // namespace
}  // namespace kelm::game::eu4::text
