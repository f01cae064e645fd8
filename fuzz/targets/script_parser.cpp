// The script tokeniser and statement parser, recovery included, in both syntaxes, and the direct
// parser with the byte masks and the structural positions it reads through.

#include "kelm/game/eu4/script/parser/block_scanner.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/plain_parser.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_check.h"

namespace parser = kelm::game::eu4::script::parser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const parser::TokenizeResult tokens = parser::tokenize(text, parser::ScriptSyntax::Clausewitz);
  (void)parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, text);
  (void)parser::parse_clausewitz_statements(parser::ScriptSyntax::Lua, text);

  // The direct parser builds its nested nodes in the file's arena: where it reads the text, it
  // reads it as the token parser does, and a copy taken from its tree outlives the tree.
  if (auto plain = parser::parse_plain_clausewitz(text)) {
    const std::vector<parser::AstStatement> copy = *plain;
    plain.reset();
    kelm::fuzz::check(copy == parser::parse_token_stream(tokens.tokens).statements,
                      "the direct parser's tree is the token parser's");
  }
  // The direct parser reads words and blanks through 64-byte masks made by the widest vector
  // form this processor runs; every form gives the byte-at-a-time masks on every block.
  static const std::vector<parser::MaskForm> forms = parser::runnable_mask_forms();
  for (std::size_t at = 0; at < size; at += 64) {
    unsigned char block[64] = {};
    std::memcpy(block, data + at, size - at < 64 ? size - at : 64);
    const parser::BlockMasks want = parser::block_masks(parser::MaskForm::Portable, block);
    for (const parser::MaskForm form : forms) {
      const parser::BlockMasks got = parser::block_masks(form, block);
      kelm::fuzz::check(got.stops == want.stops && got.blanks == want.blanks,
                        "every mask form classifies bytes as the byte-at-a-time form");
    }
  }
  // It walks the structural positions listed from those masks, a set bit at a time or packed by a
  // vector compress; every form lists the same positions.
  static const std::vector<parser::ListForm> list_forms = parser::runnable_list_forms();
  const std::size_t blocks = (size + 63) / 64;
  std::vector<unsigned char> padded(blocks * 64);
  if (size != 0) std::memcpy(padded.data(), data, size);
  std::vector<std::uint32_t> want(padded.size() + 64);
  bool want_after_stop = true;
  want.resize(parser::list_positions(parser::ListForm::Bits, padded.data(), blocks, 0, want_after_stop, want.data()));
  for (const parser::ListForm form : list_forms) {
    std::vector<std::uint32_t> got(padded.size() + 64);
    bool after_stop = true;
    got.resize(parser::list_positions(form, padded.data(), blocks, 0, after_stop, got.data()));
    kelm::fuzz::check(got == want && after_stop == want_after_stop, "every list form gives the same positions");
  }
  return 0;
}
