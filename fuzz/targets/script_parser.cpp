// The script tokeniser and statement parser, recovery included, in both syntaxes.

#include "game/eu4/script/parser/parser.h"
#include "game/eu4/script/parser/tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parser = kelm::game::eu4::script::parser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parser::tokenize(text, parser::ScriptSyntax::Clausewitz);
  (void)parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, text);
  (void)parser::parse_clausewitz_statements(parser::ScriptSyntax::Lua, text);
  return 0;
}
