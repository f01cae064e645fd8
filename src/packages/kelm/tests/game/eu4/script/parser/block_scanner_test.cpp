// The 64-byte masks and the structural positions the direct parser walks: every vector form this
// processor runs classifies bytes as the byte-at-a-time form does, every form of listing gives
// the positions their definition gives, and text whose quotes, comments, braces, line ends or
// multi-byte characters straddle a block edge, or the edge of the text listed at once, reads as
// the token parser reads it.

#include "kelm/game/eu4/script/parser/block_scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/plain_parser.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser {
namespace {

TEST(BlockScannerTest, EveryFormClassifiesEveryByteInEveryLaneAsTheByteAtATimeForm) {
  // Block b holds byte (b + k) mod 256 in lane k: each of the 256 blocks puts every byte value in
  // some lane, and each lane sees every byte value once.
  for (const MaskForm form : runnable_mask_forms()) {
    SCOPED_TRACE(static_cast<int>(form));
    for (unsigned b = 0; b < 256; ++b) {
      std::array<unsigned char, 64> block{};
      for (unsigned k = 0; k < 64; ++k) block[k] = static_cast<unsigned char>(b + k);
      const BlockMasks want = block_masks(MaskForm::Portable, block.data());
      const BlockMasks got = block_masks(form, block.data());
      ASSERT_EQ(got.stops, want.stops) << "block " << b;
      ASSERT_EQ(got.blanks, want.blanks) << "block " << b;
    }
  }
}

// The structural positions by their definition, a byte at a time: signs, word starts and the
// blanks that end a word.
std::vector<std::uint32_t> positions_by_bytes(const std::string& text) {
  const auto stop = [](char c) { return std::string_view(" \t\r\n#={}").find(c) != std::string_view::npos; };
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool after_stop = i == 0 || stop(text[i - 1]);
    if ((stop(text[i]) && !blank(text[i])) || (!stop(text[i]) && after_stop) || (blank(text[i]) && !after_stop))
      out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

TEST(BlockScannerTest, EveryListFormGivesThePositionsOfTheirDefinition) {
  // Blocks with no position, with every byte one, and with the mixes script text has, over
  // several blocks so that words and blank runs cross block edges.
  const std::string line = "\tkey = { value_1 \"quoted text\" } # note\r\n";
  const std::string cases[] = {
      std::string(192, 'w'),
      std::string(192, '='),
      std::string(192, ' '),
      std::string(63, 'w') + std::string(65, ' ') + std::string(64, 'w'),
      [&] {
        std::string text;
        while (text.size() < 256) text += line;
        return text.substr(0, 256);
      }(),
      [] {
        std::string text;
        for (unsigned k = 0; k < 256; ++k) text += static_cast<char>(k * 37 % 256);
        return text;
      }(),
  };
  for (const ListForm form : runnable_list_forms()) {
    for (const std::string& text : cases) {
      SCOPED_TRACE(static_cast<int>(form));
      ASSERT_EQ(text.size() % 64, 0u);
      std::vector<std::uint32_t> got(text.size() + 64);
      bool after_stop = true;
      got.resize(list_positions(form, reinterpret_cast<const unsigned char*>(text.data()), text.size() / 64, 0,
                                after_stop, got.data()));
      EXPECT_EQ(got, positions_by_bytes(text)) << text;
      const char last = text.back();
      EXPECT_EQ(after_stop, std::string_view(" \t\r\n#={}").find(last) != std::string_view::npos);
    }
  }
}

TEST(BlockScannerTest, FeaturesStraddlingABlockEdgeReadAsTheTokenParserReadsThem) {
  // Each feature is placed so that its byte at `mark` falls on each byte from four before to four
  // after the block edges at 64 and 128 and the listing edges at 2048 and 4096, behind a run of
  // blanks or behind a word and a line end.
  struct Case {
    const char* name;
    std::string feature;
    std::size_t mark;
    bool gives_up;
  };
  const Case cases[] = {
      {"quote opening at the edge", "a = \"quoted text\"\n", 4, false},
      {"quote closing at the edge", "a = \"quoted text\"\n", 16, false},
      {"escaped quote across the edge", "a = \"x \\\" y\" b = c\n", 7, false},
      {"braces and = inside a quote", "a = \"{ = } #\"\n", 5, false},
      {"word right after a closing quote", "a = \"q\"word b\n", 6, false},
      {"blank right after a closing quote", "a = \"q\" b\n", 6, false},
      {"line end inside a quote", "a = \"first\nsecond\" b = c\n", 10, false},
      {"comment starting at the edge", "# a comment { = \"\nx = y\n", 0, false},
      {"comment with a quote ending at the edge", "a = b # \" } {\nc = d\n", 13, false},
      {"opening brace at the edge", "key={inner=value}\n", 4, false},
      {"closing brace at the edge", "key={inner=value}\n", 16, false},
      {"= at the edge", "key=value\n", 3, false},
      {"carriage return before the edge, line feed after", "a = b\r\nc = d\r\n", 5, false},
      {"tab run across the edge", "a\t\t\t\t\t\t= b\n", 3, false},
      {"two-byte character across the edge", "a = caf\xC3\xA9_au_lait\n", 7, false},
      {"three-byte character across the edge", "a = \"\xE2\x82\xAC 5\"\n", 5, false},
      {"no-break space at a word's edge across the edge", "a = \xC2\xA0yes\n", 4, false},
      {"long word across the edge", "a = word_longer_than_a_few_bytes_and_still_going\n", 20, false},
      {"text ending in a word", "a = b", 4, false},
      {"text ending in a blank run", "a = b    ", 6, false},
      {"stray closing brace at the edge", "a = b }\n", 6, true},
      {"missing value before a closing brace at the edge", "x = { a = }\n", 10, true},
      {"quote left open at the edge", "a = \"never closed\n", 4, true},
      {"block left open at the edge", "a = {\n", 4, true},
  };
  for (const Case& c : cases) {
    for (const std::size_t edge : {std::size_t{64}, std::size_t{128}, std::size_t{2048}, std::size_t{4096}}) {
      for (std::size_t at = edge - 4; at <= edge + 4; ++at) {
        for (const bool word_padding : {false, true}) {
          const std::size_t pad = at - c.mark;
          const std::string padding =
              word_padding ? std::string(pad - 1, 'w') + "\n" : std::string(pad, ' ');
          const std::string text = padding + c.feature;
          SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at) + (word_padding ? " after a word" : ""));
          const TokenizeResult tokens = tokenize(text, ScriptSyntax::Clausewitz);
          const ParsedStatements full = parse_token_stream(tokens.tokens);
          ASSERT_EQ(!full.diagnostics.empty() || !tokens.diagnostics.empty(), c.gives_up);
          const auto plain = parse_plain_clausewitz(text);
          ASSERT_EQ(!plain.has_value(), c.gives_up);
          if (plain) {
            EXPECT_EQ(*plain, full.statements);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
