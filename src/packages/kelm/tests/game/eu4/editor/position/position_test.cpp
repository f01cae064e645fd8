/*
 * Checks the conversions between byte offsets in a text and line and character positions, with
 * characters counted either in UTF-16 units or in UTF-8 bytes. Tables of edge cases fix the
 * results of each direction separately, and a round trip over whole texts then ties the two
 * directions together. Offsets and positions that fall inside a character, between CR and LF or
 * past the end give no result there. The byte column at the end is the lenient counterpart: in its
 * cases it gives a number even where no such position exists.
 */
#include "kelm/game/eu4/editor/position/position.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::position::position_tests {
namespace {

using script::parser::Span;
using script::parser::SpanRange;

constexpr auto U16 = PositionEncoding::Utf16;
constexpr auto U8 = PositionEncoding::Utf8;

// The literal is split before "b" because b is a hexadecimal digit and would otherwise be read as
// part of the escape. The middle character takes four bytes and two UTF-16 units, so "b" is at
// byte 5 but at UTF-16 character 3.
const std::string kAstral = "a\xF0\x9F\x98\x80" "b";  // "a", U+1F600, "b"
// Split for the same reason. The middle character takes three bytes but a single UTF-16 unit, so
// "b" is at byte 4 and at UTF-16 character 2.
const std::string kBmp3 = "a\xE2\x82\xAC" "b";        // "a", U+20AC (3 bytes), "b"

struct OffsetCase {
  const char* name;
  std::string text;
  std::uint32_t line;
  std::uint32_t character;
  // Empty when the position does not exist in that encoding.
  std::optional<std::size_t> utf16;
  std::optional<std::size_t> utf8;
};

TEST(PositionConversion, ByteOffsetOfEdgeCasesInBothEncodings) {
  // The same character number can be valid in one encoding only. In the astral text, character 3
  // is byte 5 in UTF-16, but counted in bytes it falls inside the sequence at bytes 1 to 4 and is
  // refused. The CR of a CRLF belongs to the line ending, so the last position of "ab" is 2,
  // whereas a lone CR counts as a character.
  const std::vector<OffsetCase> cases = {
      {"empty text, origin", "", 0, 0, 0, 0},
      {"empty text, second line", "", 1, 0, std::nullopt, std::nullopt},
      {"end of a line without LF", "abc", 0, 3, 3, 3},
      {"past the end of a line", "abc", 0, 4, std::nullopt, std::nullopt},
      {"line past the last", "abc", 1, 0, std::nullopt, std::nullopt},
      {"empty last line after LF", "abc\n", 1, 0, 4, 4},
      {"before the CR of CRLF", "ab\r\ncd", 0, 2, 2, 2},
      {"on the CR of CRLF", "ab\r\ncd", 0, 3, std::nullopt, std::nullopt},
      {"line after CRLF", "ab\r\ncd", 1, 0, 4, 4},
      {"lone CR is a character", "a\rb", 0, 2, 2, 2},
      {"CR at the very end is content", "a\r", 0, 2, 2, 2},
      {"before an astral character", kAstral, 0, 1, 1, 1},
      {"inside an astral character", kAstral, 0, 2, std::nullopt, std::nullopt},
      {"after an astral character", kAstral, 0, 3, 5, std::nullopt},
      {"after an astral character in bytes", kAstral, 0, 5, std::nullopt, 5},
      {"after a 3-byte character", kBmp3, 0, 2, 4, std::nullopt},
      {"after a 3-byte character in bytes", kBmp3, 0, 4, std::nullopt, 4},
      {"end of a 3-byte line", kBmp3, 0, 3, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byte_offset(c.text, c.line, c.character, U16), c.utf16) << c.name;
    EXPECT_EQ(byte_offset(c.text, c.line, c.character, U8), c.utf8) << c.name;
  }
}

struct PositionCase {
  const char* name;
  std::string text;
  std::size_t offset;
  std::optional<Position> utf16;
  std::optional<Position> utf8;
};

TEST(PositionConversion, PositionAtEdgeCasesInBothEncodings) {
  const std::vector<PositionCase> cases = {
      {"empty text", "", 0, Position{0, 0}, Position{0, 0}},
      {"past the text", "abc", 4, std::nullopt, std::nullopt},
      {"start of the empty last line", "abc\n", 4, Position{1, 0}, Position{1, 0}},
      {"on the final LF", "abc\n", 3, Position{0, 3}, Position{0, 3}},
      {"on the CR of CRLF", "ab\r\ncd", 2, Position{0, 2}, Position{0, 2}},
      {"between CR and LF", "ab\r\ncd", 3, std::nullopt, std::nullopt},
      {"after CRLF", "ab\r\ncd", 4, Position{1, 0}, Position{1, 0}},
      {"inside an astral character", kAstral, 2, std::nullopt, std::nullopt},
      {"after an astral character", kAstral, 5, Position{0, 3}, Position{0, 5}},
      {"after a 3-byte character", kBmp3, 4, Position{0, 2}, Position{0, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(position_at(c.text, c.offset, U16), c.utf16) << c.name;
    EXPECT_EQ(position_at(c.text, c.offset, U8), c.utf8) << c.name;
  }
}

TEST(PositionConversion, RangeFromSpanReadsOnlyOffsets) {
  const std::string text = "ab\ncd";
  auto span = [](std::uint32_t start, std::uint32_t end) {
    // Lines and columns deliberately wrong: only offsets count.
    return SpanRange{Span{9, 9, start}, Span{9, 9, end}};
  };
  for (auto encoding : {U16, U8}) {
    EXPECT_EQ(range_from_span(text, span(4, 4), encoding), (Range{{1, 1}, {1, 1}}));
    EXPECT_EQ(range_from_span(text, span(1, 4), encoding), (Range{{0, 1}, {1, 1}}));
    // A reversed span is refused, not swapped.
    EXPECT_EQ(range_from_span(text, span(4, 1), encoding), std::nullopt);
    // The text has 5 bytes, so an end of 6 is past it; one bad end refuses the whole range.
    EXPECT_EQ(range_from_span(text, span(0, 6), encoding), std::nullopt);
  }
  // Byte 2 lies inside the four-byte sequence, so the end has no position.
  EXPECT_EQ(range_from_span(kAstral, span(0, 2)), std::nullopt);
}

// Every accepted offset maps to a position that maps back, and every existing position maps to
// an offset that maps back; in both encodings.
TEST(PositionConversion, RoundTripOverWholeTexts) {
  const std::vector<std::string> texts = {
      "", "abc", "ab\r\ncd\r\n", "a\rb\rc\n\n", "x\xE2\x82\xAC\n\xF0\x9F\x98\x80y\r\nz", "last\n",
  };
  for (const auto& text : texts) {
    for (auto encoding : {U16, U8}) {
      std::size_t accepted = 0;
      // Goes one past the size so that an offset outside the text is tried as well.
      for (std::size_t offset = 0; offset <= text.size() + 1; ++offset) {
        const auto position = position_at(text, offset, encoding);
        if (!position) continue;
        ++accepted;
        EXPECT_EQ(byte_offset(text, position->line, position->character, encoding), offset)
            << "text " << ::testing::PrintToString(text) << " offset " << offset;
      }
      // Offset 0 exists even in the empty text. Without this check, a conversion that refused
      // everything would pass the loop.
      EXPECT_GT(accepted, 0u);
      // The bounds exceed the line count and line length of every text above, so positions past
      // both ends are tried too.
      for (std::uint32_t line = 0; line < 6; ++line) {
        for (std::uint32_t character = 0; character < 12; ++character) {
          const auto offset = byte_offset(text, line, character, encoding);
          if (!offset) continue;
          EXPECT_EQ(position_at(text, *offset, encoding), (Position{line, character}))
              << "text " << ::testing::PrintToString(text) << " " << line << ":" << character;
        }
      }
    }
  }
}

// The result counts from the start of the line, not of the text: character 2 on the empty last
// line of "ab\n" gives 2. Characters past the end of a line count one byte each.
TEST(PositionConversion, ByteColumnPastLineAndText) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t line;
    std::uint32_t character;
    std::size_t utf16;
    std::size_t utf8;
  };
  // In the three-byte text, UTF-16 character 5 is two past the line's three units, so the result
  // is its 5 bytes plus 2, which is 7. A byte count that ends inside a sequence stops before it: 3
  // bytes into the astral text leave 2 after the "a", too few for four, so the result is 1.
  const std::vector<Case> cases = {
      {"inside a line", "abc\nde", 0, 2, 2, 2},
      {"after a 3-byte character", kBmp3 + "\n", 0, 2, 4, 1 /* stops before the sequence */},
      {"after an astral character", kAstral, 0, 3, 5, 1},
      {"past a line's end", "ab\r\ncd", 0, 5, 5, 5},
      {"past a multi-byte line's end", kBmp3, 0, 5, 7, 5},
      {"on a line past the text", "ab\n", 3, 7, 7, 7},
      {"the empty last line", "ab\n", 1, 2, 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byte_column(c.text, c.line, c.character, U16), c.utf16) << c.name;
    EXPECT_EQ(byte_column(c.text, c.line, c.character, U8), c.utf8) << c.name;
  }
}

}  // namespace
}  // namespace kelm::game::eu4::editor::position::position_tests
