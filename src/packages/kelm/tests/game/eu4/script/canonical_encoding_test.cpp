/*
 * Pins the byte encoding of script statements and values, and the BLAKE3 text computed from it.
 * Two helpers parse a short script and encode its first statement or that statement's value. The
 * tests compare the result with literal bytes, then check that pairs of scripts agree or differ in
 * both bytes and digest. A change of the encoding changes every digest made from it.
 */
#include "kelm/game/eu4/script/canonical_encoding.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/platform/hash/hex.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge {
namespace {

namespace ast = kernel::tree::ast;
using Bytes = std::vector<std::uint8_t>;

Bytes statement_bytes(std::string_view script) {
  const auto file = kernel::testing::parse_script(script);
  EXPECT_EQ(file.statements.size(), 1u) << script;
  Bytes out;
  encode_statement(file.statements.at(0), out);
  return out;
}

// Encodes just the right-hand side, so the script must start with an assignment.
Bytes value_bytes(std::string_view script) {
  const auto file = kernel::testing::parse_script(script);
  Bytes out;
  encode_value(ast::value(file.statements.at(0)), out);
  return out;
}

TEST(CanonicalEncodingTest, WritesTheDocumentedBytes) {
  // A block's statement count takes eight bytes, so an empty block is its leading byte followed by
  // eight zeros.
  const Bytes zero8(8, 0);
  Bytes empty_block{0x02};
  empty_block.insert(empty_block.end(), zero8.begin(), zero8.end());
  EXPECT_EQ(value_bytes("a = { }"), empty_block);
  EXPECT_EQ(statement_bytes("yes"), (Bytes{0x21, 0x01, 0x13, 0x01}));
  EXPECT_EQ(statement_bytes("no"), (Bytes{0x21, 0x01, 0x13, 0x00}));
  // Each text is preceded by its length in eight bytes, highest first: "a" gives seven zeros, a 1
  // and then the letter.
  EXPECT_EQ(statement_bytes("a = 1"),
            (Bytes{0x20, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 0x01, 0x12, 0, 0, 0, 0, 0, 0, 0, 1, '1'}));
  // The marker and the blank after it are not part of the text, which leaves four characters.
  EXPECT_EQ(statement_bytes("# note"), (Bytes{0x22, 0, 0, 0, 0, 0, 0, 0, 4, 'n', 'o', 't', 'e'}));
  EXPECT_EQ(statement_bytes("\"x\""), (Bytes{0x21, 0x01, 0x11, 0, 0, 0, 0, 0, 0, 0, 1, 'x'}));
  // A block counts and writes only its statements that are not comments.
  EXPECT_EQ(value_bytes("a = { # c\n b }"),
            (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 1, 0x21, 0x01, 0x10, 0, 0, 0, 0, 0, 0, 0, 1, 'b'}));
}

TEST(CanonicalEncodingTest, TellsApartWhatReadsDifferently) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Scalars are compared as written, so 1 and 1.0 differ, and quoting counts. Order inside a block
  // counts too, while a comment there does not.
  const Case cases[] = {
      {"x = a", "x = \"a\"", false},
      {"x = 1", "x = 1.0", false},
      {"x = { a = 1 # c\n }", "x = { a = 1 }", true},
      {"x = { a b }", "x = { b a }", false},
      {"x = yes", "x = \"yes\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statement_bytes(c.a) == statement_bytes(c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(blake3_hex(statement_bytes(c.a)) == blake3_hex(statement_bytes(c.b)), c.equal) << c.a;
  }
}

TEST(CanonicalEncodingTest, DigestTextOfNothing) {
  const std::string hex = blake3_hex(Bytes{});
  // This is BLAKE3's known digest of empty input; its 32 bytes make 64 hex digits.
  EXPECT_EQ(hex, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_TRUE(platform::hash::is_lower_hex(hex, 64));
}

}  // namespace
}  // namespace kelm::merge
