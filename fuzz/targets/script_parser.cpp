// The script tokeniser and statement parser, recovery included, in both syntaxes.

#include "game/eu4/script/parser/parser.h"
#include "game/eu4/script/parser/plain_parser.h"
#include "game/eu4/script/parser/tokenizer.h"

#include <cstddef>
#include <cstdint>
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
  return 0;
}
